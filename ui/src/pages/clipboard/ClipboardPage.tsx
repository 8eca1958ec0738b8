import { useCallback, useEffect, useState } from 'react';
import { Copy, Pin, ShieldCheck, Trash2 } from 'lucide-react';
import { PageHeader, SettingsGroup, SettingsRow, Switch } from '../../components/primitives';
import { commands } from '../../native/commands';
import { readClips, recordingPosition, rememberRecording, searchClips, type ClipItem } from './clips';
import './clipboard.css';

const POLL_MS = 1500;

export function ClipboardPage() {
  const [items, setItems] = useState<ClipItem[]>([]);
  const [search, setSearch] = useState('');
  const [recording, setRecording] = useState(recordingPosition);

  const reload = useCallback(async () => setItems(await readClips()), []);

  useEffect(() => {
    let live = true;
    const read = () => void readClips().then((list) => live && setItems(list));
    read();
    const timer = window.setInterval(read, POLL_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, []);

  // Each action calls its command, then reads the list again; a failure shows nothing.
  const act = (work: () => Promise<unknown>) => async () => {
    try {
      await work();
    } catch {
      // nothing to show
    }
    await reload();
  };

  const switchRecording = async (on: boolean) => {
    setRecording(on);
    try {
      await commands.clipboardSetEnabled(on);
      rememberRecording(on);
    } catch {
      setRecording(!on);
    }
  };

  const shown = searchClips(items, search);

  return (
    <>
      <PageHeader title="Clipboard" lede="Your copied text, saved locally on this computer." />
      <SettingsGroup
        title="History"
        note="Lettrick stores up to 100 text clips locally. Pinned clips stay when you clear history. Nothing is uploaded."
      >
        <SettingsRow title="Record copied text" detail="Pause this any time">
          <Switch on={recording} onChange={(on) => void switchRecording(on)} label="Record copied text" />
        </SettingsRow>
      </SettingsGroup>

      <section className="clips" aria-label="Copied text">
        <div className="clips-tools">
          <input
            type="search"
            className="clips-search"
            placeholder="Search clipboard"
            aria-label="Search clipboard"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <button type="button" className="btn" onClick={act(() => commands.clipboardClear())}>
            <Trash2 size={14} aria-hidden="true" /> Clear unpinned
          </button>
        </div>
        {shown.length === 0 ? (
          <p className="clips-empty">No copied text yet.</p>
        ) : (
          <ul className="plain-list clips-list">
            {shown.map((item) => (
              <li key={item.id} className={item.pinned ? 'panel clip pinned' : 'panel clip'}>
                <p className="clip-text clip-text-page selectable">{item.text}</p>
                <div className="clip-actions">
                  <button type="button" className="btn btn-sm" onClick={act(() => commands.clipboardCopy(item.id))}>
                    <Copy size={13} aria-hidden="true" />
                    Copy again
                  </button>
                  <button
                    type="button"
                    className={item.pinned ? 'btn btn-sm on' : 'btn btn-sm'}
                    aria-pressed={item.pinned}
                    onClick={act(() => commands.clipboardPin(item.id, !item.pinned))}
                  >
                    <Pin size={13} aria-hidden="true" />
                    Pin
                  </button>
                  <button type="button" className="btn btn-sm" onClick={act(() => commands.clipboardRemove(item.id))}>
                    <Trash2 size={13} aria-hidden="true" />
                    Delete
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>

      <SettingsGroup title="Privacy">
        <p className="clips-privacy">
          <ShieldCheck size={16} aria-hidden="true" /> Clipboard history is local-only. Avoid copying passwords or secrets
          while history is enabled.
        </p>
      </SettingsGroup>
    </>
  );
}
