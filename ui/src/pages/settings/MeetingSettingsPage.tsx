import { PageHeader, Segmented, Select, SettingsGroup, SettingsRow, Switch, type Option } from '../../components/primitives';
import { summarySections, useSettings, type Settings } from '../../stores/settings';
import { languages, spokenLanguageOptions } from '../../writing/tables';
import { MemberSwitches } from './MemberSwitches';

const lengths: Option<Settings['summaryLength']>[] = [
  { value: 'short', label: 'Short' },
  { value: 'detailed', label: 'Detailed' },
];

const summaryLanguages: Option<string>[] = [
  { value: 'same', label: 'The meeting’s language' },
  ...languages.map((l) => ({ value: l, label: l })),
];

export function MeetingSettingsPage() {
  const [settings, update] = useSettings();
  return (
    <>
      <PageHeader title="Meetings" lede="How recordings are written down and summed up." />
      <SettingsGroup title="Recording">
        <SettingsRow
          title="Language spoken"
          detail="The starting choice for new meetings; you can change it on the Meetings page. Other languages spoken are still written down."
        >
          <Select
            label="Language spoken"
            value={settings.meetingLanguage}
            options={spokenLanguageOptions}
            onChange={(v) => update({ meetingLanguage: v })}
          />
        </SettingsRow>
        <SettingsRow title="Tell speakers apart" detail="Labels Speaker 1, Speaker 2… and you, when computer audio is on too">
          <Switch label="Tell speakers apart" on={settings.meetingSpeakers} onChange={(on) => update({ meetingSpeakers: on })} />
        </SettingsRow>
        <SettingsRow title="Keep the audio" detail="Off: deleted once it is written down. The transcript always stays.">
          <Switch label="Keep the audio" on={settings.keepAudio} onChange={(on) => update({ keepAudio: on })} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Summary">
        <SettingsRow title="Summarise when finished">
          <Switch label="Summarise when finished" on={settings.autoSummary} onChange={(on) => update({ autoSummary: on })} />
        </SettingsRow>
        <SettingsRow title="Add action items to Tasks" detail="After the summary is made">
          <Switch label="Add action items to Tasks" on={settings.autoTasks} onChange={(on) => update({ autoTasks: on })} />
        </SettingsRow>
        <SettingsRow title="Length">
          <Segmented label="Summary length" value={settings.summaryLength} options={lengths} onChange={(v) => update({ summaryLength: v })} />
        </SettingsRow>
        <SettingsRow title="Write it in">
          <Select
            label="Summary language"
            value={settings.summaryLanguage}
            options={summaryLanguages}
            onChange={(v) => update({ summaryLanguage: v })}
          />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="What the summary includes" note="At least one stays on.">
        <MemberSwitches items={summarySections} list={settings.summarySections} onChange={(next) => update({ summarySections: next })} />
      </SettingsGroup>
    </>
  );
}
