// One feed read in several workers, its shares merged: what the page needs without the reader.
import type { CalendarEvent } from './events';
import { MAX_EVENTS } from './links';

export const NOTHING_READABLE = 'Nothing in this calendar could be read.';

export interface FeedResult {
  events: CalendarEvent[];
  /** Whether occurrences of the window were left out to keep the calendar within bounds. */
  leftOut: boolean;
}

/**
 * Where a series stands in a feed's reading: its VCALENDAR's position twice over, plus one when it
 * is only exceptions whose series is missing (these come after the object's series), and the place
 * of its first block.
 */
export type Place = [rank: number, index: number];
export const byPlace = (a: Place, b: Place) => a[0] - b[0] || a[1] - b[1];

/** One share of a feed's reading (see `readFeedShare`). */
export interface FeedShare extends FeedResult {
  /** Each event's series place in the feed, for merging shares into the order of one reading. */
  order: Place[];
  /** Event blocks in the whole feed, and those of this share that could be read. */
  blocks: number;
  readable: number;
}

/** The shares of one feed as one reading: the first MAX_EVENTS occurrences, in start order. */
export function joinShares(shares: FeedShare[]): FeedResult {
  const all = shares.flatMap((s) => s.events.map((event, i) => ({ event, place: s.order[i] })));
  all.sort((a, b) => a.event.start - b.event.start || byPlace(a.place, b.place));
  const leftOut = shares.some((s) => s.leftOut) || all.length > MAX_EVENTS;
  if (shares.some((s) => s.blocks > 0) && !leftOut && shares.every((s) => s.readable === 0)) throw new Error(NOTHING_READABLE);
  return { events: all.slice(0, MAX_EVENTS).map((a) => a.event), leftOut };
}
