// What the Local AI page finds on this computer, and the short test of a chosen tool.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../native';
import { updateSettings, type LocalCliProvider } from '../../stores/settings';
import { detectLocalClis, runLocalCli, type LocalCli } from '../../writing/ai';

export interface WhisperStatus {
  runtimePath: string | null;
  modelPath: string | null;
  ready: boolean;
  installHint: string;
}

/** The local speech runtime's status; the command's error is raised unchanged. */
export const detectLocalWhisper = () => invoke<WhisperStatus>('detect_local_whisper');

export const TEST_PROMPT = 'Reply with exactly: Lettrick local connection OK';
export const TESTING = 'Testing…';
export const CONNECTED = 'Connected locally.';

export interface LocalScan {
  tools: LocalCli[];
  whisper: WhisperStatus | null;
  scanning: boolean;
  scan: () => Promise<void>;
}

/** Scans at mount and on demand; a failure of either detection empties both results. */
export function useLocalScan(): LocalScan {
  const [tools, setTools] = useState<LocalCli[]>([]);
  const [whisper, setWhisper] = useState<WhisperStatus | null>(null);
  const [scanning, setScanning] = useState(false);
  const live = useRef(true);

  const scan = useCallback(async () => {
    setScanning(true);
    let found: LocalCli[] = [];
    let status: WhisperStatus | null = null;
    try {
      found = await detectLocalClis();
      status = await detectLocalWhisper();
    } catch {
      found = [];
      status = null;
    }
    if (!live.current) return;
    setTools(Array.isArray(found) ? found : []);
    setWhisper(status);
    setScanning(false);
  }, []);

  useEffect(() => {
    live.current = true;
    void scan();
    return () => {
      live.current = false;
    };
  }, [scan]);

  return { tools, whisper, scanning, scan };
}

export const isFound = (tool: LocalCli | undefined): tool is LocalCli => !!tool && typeof tool.path === 'string';

/** Stores a found tool as the provider and switches to local mode in one update. */
export function chooseLocalCli(id: string, tools: readonly LocalCli[]): void {
  if (id === '' || !isFound(tools.find((t) => t.id === id))) return;
  updateSettings({ localCliProvider: id as LocalCliProvider, aiMode: 'local-cli' });
}

/** The test message for one run of the short prompt through `provider`. */
export async function testLocalCli(provider: string): Promise<string> {
  try {
    await runLocalCli(provider, TEST_PROMPT);
    return CONNECTED;
  } catch (e) {
    return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
  }
}
