import { PageHeader, Select, SettingsGroup, SettingsRow, type Option } from '../../components/primitives';
import { useSettings } from '../../stores/settings';
import { actionLabel, languages, tones, writingActions, type WritingActionKey } from '../../writing/tables';
import { MemberSwitches } from './MemberSwitches';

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
        <MemberSwitches items={writingActions} list={shown} onChange={(next) => update({ shownActions: next })} />
      </SettingsGroup>
    </>
  );
}
