// What both clipboard views share: reading the list, the search and the history switch.
import { commands, type ClipItem } from '../../native/commands';

export type { ClipItem };

/** The history, newest first; empty when it cannot be read. */
export async function readClips(): Promise<ClipItem[]> {
  try {
    const items = await commands.clipboardList();
    return Array.isArray(items) ? items : [];
  } catch {
    return [];
  }
}

/** The items whose text contains the search text, ignoring case. */
export function searchClips(items: ClipItem[], search: string): ClipItem[] {
  const needle = search.toLocaleLowerCase();
  if (needle === '') return items;
  return items.filter((i) => i.text.toLocaleLowerCase().includes(needle));
}

// The native switch starts on at every launch and cannot be read back. The main window's
// session storage lives exactly as long as the program's web view, so it holds the position the
// page last sent, and starts empty (on) with every launch.
const RECORDING_KEY = 'lettrick-clipboard-recording';

export function recordingPosition(): boolean {
  try {
    return sessionStorage.getItem(RECORDING_KEY) !== 'off';
  } catch {
    return true;
  }
}

export function rememberRecording(on: boolean): void {
  try {
    sessionStorage.setItem(RECORDING_KEY, on ? 'on' : 'off');
  } catch {
    // storage refused: the switch shows on again next time
  }
}
