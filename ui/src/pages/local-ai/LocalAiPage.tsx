import { useEffect, useRef, useState } from 'react';
import { PageHeader, Segmented, Select, SettingsGroup, SettingsRow, StatusPill, type Option } from '../../components/primitives';
import { useSettings, type Settings } from '../../stores/settings';
import { localCliTools } from '../../writing/tables';
import { chooseLocalCli, isFound, testLocalCli, TESTING, useLocalScan } from './localAi';

const modes: Option<Settings['aiMode']>[] = [
  { value: 'lettrick', label: 'Lettrick AI' },
  { value: 'local-cli', label: 'Local CLI' },
];

const engines: Option<Settings['dictationProvider']>[] = [
  { value: 'auto', label: 'Automatic fallback' },
  { value: 'lettrick', label: 'Lettrick transcription' },
  { value: 'local-whisper', label: 'Local Whisper' },
];

const engineDetail: Record<Settings['dictationProvider'], string> = {
  auto: 'Use local Whisper when available, otherwise Lettrick',
  lettrick: 'Lettrick transcription',
  'local-whisper': 'Local Whisper (when installed)',
};

export function LocalAiPage() {
  const [settings, update] = useSettings();
  const { tools, whisper, scanning, scan } = useLocalScan();
  const [message, setMessage] = useState<string | null>(null);
  const [testing, setTesting] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const provider = settings.localCliProvider;
  const chosen = tools.find((t) => t.id === provider);
  const foundCount = tools.filter(isFound).length;

  const cliOptions: Option<string>[] = [
    { value: '', label: 'Choose a CLI' },
    ...localCliTools.map((t) => {
      const found = isFound(tools.find((d) => d.id === t.id));
      return { value: t.id, label: found ? t.name : `${t.name} — not found`, disabled: !found };
    }),
  ];

  const test = async () => {
    if (!isFound(chosen)) return;
    setTesting(true);
    setMessage(TESTING);
    const text = await testLocalCli(chosen.id);
    if (!live.current) return;
    setMessage(text);
    setTesting(false);
  };

  return (
    <>
      <PageHeader title="Local AI" lede="Use an AI CLI already installed on this computer." />
      <SettingsGroup
        title="Provider"
        note="Lettrick mode uses your Lettrick account and backend. Local mode invokes the selected CLI directly on this computer."
      >
        <SettingsRow title="AI mode" detail={settings.aiMode === 'local-cli' ? 'Local CLI selected' : 'Lettrick AI selected'}>
          <Segmented label="AI mode" value={settings.aiMode} options={modes} onChange={(v) => update({ aiMode: v })} />
        </SettingsRow>
        <SettingsRow title="Installed CLI" detail={chosen?.version ?? 'Choose a detected CLI below'}>
          <Select label="Installed CLI" value={provider ?? ''} options={cliOptions} onChange={(id) => chooseLocalCli(id, tools)} />
        </SettingsRow>
        <SettingsRow title="Scan this computer" detail={scanning ? 'Looking on PATH…' : `${foundCount} supported CLI(s) found`}>
          <button type="button" className="btn" disabled={scanning} onClick={() => void scan()}>
            {scanning ? 'Scanning…' : 'Scan again'}
          </button>
        </SettingsRow>
        <SettingsRow title="Test connection" detail={message ?? 'Runs a short local test prompt; it is not sent to Lettrick.'}>
          <button type="button" className="btn btn-primary" disabled={scanning || testing || !isFound(chosen)} onClick={() => void test()}>
            Test
          </button>
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title="Privacy and limits">
        <p className="group-text">
          In local mode your text goes straight to the chosen CLI’s process on this computer. Lettrick receives neither the
          prompt, the answer nor the CLI’s login token.
        </p>
        <p className="group-text">
          Writing actions and Chat use the selected CLI. Dictation audio and meeting transcription still use Lettrick’s
          transcription service.
        </p>
      </SettingsGroup>

      <SettingsGroup title="Local Dictation" note="The existing Lettrick transcription flow remains available and is never removed.">
        <SettingsRow title="Dictation engine" detail={engineDetail[settings.dictationProvider] ?? engineDetail.auto}>
          <Select
            label="Dictation engine"
            value={settings.dictationProvider}
            options={engines}
            onChange={(v) => update({ dictationProvider: v })}
          />
        </SettingsRow>
        <SettingsRow
          title="Local Whisper status"
          detail={whisper === null ? 'Checking local engine…' : whisper.ready ? 'Ready for local transcription' : whisper.installHint}
        >
          {whisper?.ready ? <StatusPill status="ok" label="Ready" /> : <StatusPill status="na" label="Not installed" />}
        </SettingsRow>
        <p className="group-text">
          When Local Whisper is not ready, Automatic fallback continues using Lettrick exactly as it does now. Selecting Local
          Whisper explicitly will never silently send audio to the backend.
        </p>
      </SettingsGroup>

      <SettingsGroup title="Detected commands">
        {tools.length === 0 ? (
          <p className="group-text">No commands to show.</p>
        ) : (
          tools.map((t) => (
            <SettingsRow key={t.id} title={t.name} detail={t.path ?? 'Not found'}>
              {isFound(t) ? <StatusPill status="ok" label="Installed" /> : <StatusPill status="na" label="Not found" />}
            </SettingsRow>
          ))
        )}
      </SettingsGroup>
    </>
  );
}
