import { PageHeader, Segmented, Select, SettingsGroup, SettingsRow, Switch, type Option } from '../../components/primitives';
import { commands } from '../../native';
import { useSettings, type Settings } from '../../stores/settings';
import { spokenLanguageOptions } from '../../writing/tables';

const sizes: Option<Settings['micSize']>[] = [
  { value: 'small', label: 'Small' },
  { value: 'medium', label: 'Medium' },
  { value: 'large', label: 'Large' },
];

const modes: Option<Settings['micMode']>[] = [
  { value: 'toggle', label: 'Press to start and stop' },
  { value: 'hold', label: 'Hold while speaking' },
];

const afterOptions: Option<Settings['afterDictation']>[] = [
  { value: 'copy', label: 'Copy the text' },
  { value: 'insert', label: 'Insert into the focused field' },
  { value: 'assistant', label: 'Open it in the panel' },
];

export function DictationPage() {
  const [settings, update] = useSettings();
  const showMic = (visible: boolean) => {
    update({ showMic: visible });
    void commands.setMicVisible(visible).catch(() => {});
  };
  return (
    <>
      <PageHeader title="Dictation" lede="Speak instead of typing. The text appears when you stop." />
      <SettingsGroup title="Floating mic">
        <SettingsRow title="Show the mic" detail="Stays above other windows; drag it anywhere">
          <Switch label="Show the mic" on={settings.showMic} onChange={showMic} />
        </SettingsRow>
        <SettingsRow title="Size">
          <Segmented label="Mic size" value={settings.micSize} options={sizes} onChange={(v) => update({ micSize: v })} />
        </SettingsRow>
        <SettingsRow title="Position" detail="Drag the mic to move it">
          <button type="button" className="btn" disabled={settings.micPosition === null} onClick={() => update({ micPosition: null })}>
            Reset
          </button>
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="How it works">
        <SettingsRow title="Shortcut" detail="What the dictation shortcut does">
          <Segmented label="Shortcut behaviour" value={settings.micMode} options={modes} onChange={(v) => update({ micMode: v })} />
        </SettingsRow>
        <SettingsRow title="When you stop">
          <Select label="When you stop" value={settings.afterDictation} options={afterOptions} onChange={(v) => update({ afterDictation: v })} />
        </SettingsRow>
        <SettingsRow title="Language you speak">
          <Select
            label="Language you speak"
            value={settings.dictationLanguage}
            options={spokenLanguageOptions}
            onChange={(v) => update({ dictationLanguage: v })}
          />
        </SettingsRow>
        <SettingsRow title="Start and stop sounds">
          <Switch label="Start and stop sounds" on={settings.micSounds} onChange={(on) => update({ micSounds: on })} />
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
