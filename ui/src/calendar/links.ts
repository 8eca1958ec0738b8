// Calendar links, join addresses and the sync window: what the pages need without a feed reader.

export const MAX_ATTENDEES = 30;
/** Occurrences kept per calendar: the first ones of the window, in start order. */
export const MAX_EVENTS = 500;
const HOUR = 3_600_000;
const DAY = 24 * HOUR;

export interface SyncWindow {
  from: number;
  until: number;
}

/** From 12 hours ago to 14 days ahead. */
export const syncWindow = (now: number = Date.now()): SyncWindow => ({ from: now - 12 * HOUR, until: now + 14 * DAY });

/** A pasted link as an address ("webcal://" read as "https://"), or "" when it cannot be used. */
export function normaliseCalendarLink(text: string): string {
  const t = text.trim().replace(/^webcal:\/\//i, 'https://');
  return /^https?:\/\//i.test(t) ? t : '';
}

const JOIN_LINK =
  /https?:\/\/(?:meet\.google\.com|teams\.microsoft\.com|teams\.live\.com|whereby\.com|meet\.jit\.si|[\w.-]*zoom\.us|[\w.-]*webex\.com)\/[^\s<>"')\]]+/i;

/** The first meeting address in the first text that holds one. */
export function findJoinLink(...texts: (string | null | undefined)[]): string | undefined {
  for (const t of texts) {
    if (!t) continue;
    const m = JOIN_LINK.exec(t);
    if (m) return m[0];
  }
  return undefined;
}

/** The first 30 non-empty names. */
export const firstAttendees = (names: (string | null | undefined)[]): string[] =>
  names.map((n) => (n ?? '').trim()).filter((n) => n !== '').slice(0, MAX_ATTENDEES);
