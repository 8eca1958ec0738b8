import { Check } from 'lucide-react';
import { PageHeader, Segmented, SettingsGroup, SettingsRow, type Option } from '../../components/primitives';
import { accents, useSettings, type Accent, type Settings } from '../../stores/settings';

const themes: Option<Settings['theme']>[] = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

const textSizes: Option<Settings['textSize']>[] = [
  { value: 'small', label: 'Small' },
  { value: 'default', label: 'Default' },
  { value: 'large', label: 'Large' },
];

function Swatches({ value, onChange }: { value: Accent; onChange: (a: Accent) => void }) {
  return (
    <div role="radiogroup" aria-label="Accent colour" className="swatches">
      {accents.map((a) => (
        <button
          key={a.key}
          type="button"
          role="radio"
          aria-checked={a.key === value}
          aria-label={a.label}
          title={a.label}
          className="swatch"
          style={{ background: a.color }}
          onClick={() => onChange(a.key)}
        >
          {a.key === value && <Check size={14} strokeWidth={3} aria-hidden="true" />}
        </button>
      ))}
    </div>
  );
}

export function AppearancePage() {
  const [settings, update] = useSettings();
  const accent = accents.find((a) => a.key === settings.accent) ?? accents[0];
  return (
    <>
      <PageHeader title="Appearance" />
      <SettingsGroup>
        <SettingsRow title="Theme">
          <Segmented label="Theme" value={settings.theme} options={themes} onChange={(v) => update({ theme: v })} />
        </SettingsRow>
        <SettingsRow title="Accent colour" detail={accent.label}>
          <Swatches value={accent.key} onChange={(a) => update({ accent: a })} />
        </SettingsRow>
        <SettingsRow title="Text size" detail="In the panel and the chat">
          <Segmented label="Text size" value={settings.textSize} options={textSizes} onChange={(v) => update({ textSize: v })} />
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
