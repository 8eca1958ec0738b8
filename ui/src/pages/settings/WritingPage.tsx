import { PageHeader, Select, SettingsGroup, SettingsRow, Switch, type Option } from '../../components/primitives';
import { useSettings } from '../../stores/settings';
import { actionLabel, languages, tones, writingActionKeys, writingActions, type WritingActionKey } from '../../writing/tables';
import { isLastMember, toggleListMember } from './lists';

const plain = (values: readonly string[]): Option<string>[] => values.map((v) => ({ value: v, label: v }));

/** The shown actions; a stored first action that is turned off stays visible, but cannot be picked again. */
export function firstActionOptions(shown: readonly WritingActionKey[], current: string): Option<WritingActionKey>[] {
  const options: Option<WritingActionKey>[] = shown.map((k) => ({ value: k, label: actionLabel(k) }));
  if (!shown.includes(current as WritingActionKey)) {
    options.push({ value: current as WritingActionKey, label: `${actionLabel(current)} (turned off)`, disabled: true });
  }
  return options;
}

export function WritingPage() {
  const [settings, update] = useSettings();
  const shown = settings.shownActions;
  return (
    <>
      <PageHeader title="Writing" lede="What the panel starts with, and which actions it shows." />
      <SettingsGroup title="Defaults">
        <SettingsRow title="First action" detail="Selected when the panel opens">
          <Select
            label="First action"
            value={settings.defaultAction}
            options={firstActionOptions(shown, settings.defaultAction)}
            onChange={(v) => update({ defaultAction: v })}
          />
        </SettingsRow>
        <SettingsRow title="Tone" detail="For improve, rewrite, shorten, expand and reply">
          <Select label="Tone" value={settings.tone} options={plain(tones)} onChange={(v) => update({ tone: v })} />
        </SettingsRow>
        <SettingsRow title="Translate to">
          <Select label="Translate to" value={settings.translateTo} options={plain(languages)} onChange={(v) => update({ translateTo: v })} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Actions in the panel" note="Turn off the ones you never use. At least one stays on.">
        {writingActions.map((a) => (
          <SettingsRow key={a.key} title={a.label}>
            <Switch
              label={a.label}
              on={shown.includes(a.key)}
              disabled={isLastMember(shown, a.key)}
              onChange={(on) => {
                const next = toggleListMember(writingActionKeys, shown, a.key, on);
                if (next) update({ shownActions: next });
              }}
            />
          </SettingsRow>
        ))}
      </SettingsGroup>
    </>
  );
}
