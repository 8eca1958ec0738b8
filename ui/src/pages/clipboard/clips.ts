// What both clipboard views share: reading the list, the search and the history switch.
import { commands, type ClipItem } from '../../native/commands';

export type { ClipItem };

/** The history, newest first; empty when it cannot be read. */
export async function readClips(): Promise<ClipItem[]> {
  return (await clipPoller()()) ?? [];
}

/**
 * Polls the history: the items when they changed since the revision of the last answer, null
 * when they did not (nothing is sent then, however large the history). An unreadable list is
 * empty, and the next poll asks for it whole.
 */
export function clipPoller(): () => Promise<ClipItem[] | null> {
  let revision: number | null = null;
  return async () => {
    try {
      const got = await commands.clipboardListSince(revision);
      if (Array.isArray(got)) {
        revision = null;
        return got;
      }
      if (!got || typeof got !== 'object' || typeof got.revision !== 'number') throw new Error('no list');
      if (got.revision === revision && got.items === undefined) return null;
      revision = got.revision;
      return Array.isArray(got.items) ? got.items : [];
    } catch {
      revision = null;
      return [];
    }
  };
}

const PREVIEW_LINES = 8;
const PREVIEW_CHARS = 1200;

/**
 * The start of a text, enough for the few lines an item shows (the style sheet cuts them with an
 * ellipsis), so a long text is never laid out whole.
 */
export function clipPreview(text: string): string {
  let cut = Math.min(text.length, PREVIEW_CHARS);
  let at = -1;
  for (let line = 0; line < PREVIEW_LINES && at < cut; line++) {
    at = text.indexOf('\n', at + 1);
    if (at < 0) break;
  }
  if (at >= 0 && at < cut) cut = at;
  return text.slice(0, cut);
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
