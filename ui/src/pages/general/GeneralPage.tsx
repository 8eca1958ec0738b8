import { useEffect, useState } from 'react';
import { saveChat, useChatTurns } from '../../chat/store';
import { PageHeader, SettingsGroup, SettingsRow, Switch } from '../../components/primitives';
import { autostart } from '../../native';
import { defaultShortcuts, updateSettings, useSettings, type ShortcutKind } from '../../stores/settings';
import { ShortcutRecorder, shortcutTitles } from './ShortcutRecorder';
import { applyShortcuts } from './shortcuts';
import { isMac } from '../../platform';

const shortcutRows: { kind: ShortcutKind; title: string; detail: string }[] = [
  { kind: 'assistant', title: shortcutTitles.assistant, detail: 'Opens the panel' },
  { kind: 'dictation', title: shortcutTitles.dictation, detail: 'Starts the mic' },
  { kind: 'capture', title: shortcutTitles.capture, detail: 'Choose an area and copy it as an image' },
  { kind: 'clipboard', title: shortcutTitles.clipboard, detail: 'Open your local copied-text history' },
];

const STARTUP_FAILED = 'Could not change this. Try again, or add Lettrick to your login items yourself.';

function useOpenAtLogin() {
  const [enabled, setEnabled] = useState(false);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    autostart.isEnabled().then(
      (on) => live && setEnabled(on === true),
      () => live && setEnabled(false),
    );
    return () => {
      live = false;
    };
  }, []);
  const change = async (on: boolean) => {
    try {
      await (on ? autostart.enable() : autostart.disable());
      setEnabled((await autostart.isEnabled()) === true);
      setFailed(false);
    } catch {
      setFailed(true);
    }
  };
  return { enabled, failed, change };
}

export function GeneralPage() {
  const [settings, update] = useSettings();
  const turns = useChatTurns();
  const login = useOpenAtLogin();

  const restoreDefaults = async () => {
    await applyShortcuts(defaultShortcuts);
    updateSettings({ shortcuts: { ...defaultShortcuts } });
  };

  return (
    <>
      <PageHeader title="General" />
      <SettingsGroup
        title="Shortcuts"
        note={
          <>
            Click a shortcut, then press the new keys. {isMac() ? 'Use Cmd, Ctrl or Alt with a key.' : 'Use Ctrl or Alt with a key.'}{' '}
            <button type="button" className="link-btn" onClick={() => void restoreDefaults()}>
              Restore defaults
            </button>
          </>
        }
      >
        {shortcutRows.map((r) => (
          <SettingsRow key={r.kind} title={r.title} detail={r.detail}>
            <ShortcutRecorder kind={r.kind} />
          </SettingsRow>
        ))}
      </SettingsGroup>

      <SettingsGroup title="Startup" note={login.failed ? <span className="note-error">{STARTUP_FAILED}</span> : undefined}>
        <SettingsRow title="Open at login" detail={`Starts in the ${isMac() ? 'menu bar' : 'tray'}, ready for your shortcuts`}>
          <Switch on={login.enabled} onChange={(on) => void login.change(on)} label="Open at login" />
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title="News from Lettrick">
        <SettingsRow
          title="Announcements"
          detail="A notification when the Lettrick team posts news. It also stays on Home until you close it."
        >
          <Switch on={settings.announcementNotify} onChange={(on) => update({ announcementNotify: on })} label="Announcements" />
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title="Chat">
        <SettingsRow title="Keep my chat" detail="Saved on this computer only, never on our servers">
          <Switch on={settings.keepChat} onChange={(on) => update({ keepChat: on })} label="Keep my chat" />
        </SettingsRow>
        <SettingsRow title="Clear chat" detail={turns.length > 0 ? `${turns.length} messages` : 'Nothing saved'}>
          <button type="button" className="btn" disabled={turns.length === 0} onClick={() => saveChat([])}>
            Clear
          </button>
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
