// The calendar connections and the local copy of their events, shared by every window.
import { calendarsStore, eventsStore } from '../stores/keys';
import type { Store } from '../stores/store';

export type CalendarKind = 'link' | 'google' | 'microsoft' | 'mac';

export interface CalendarConnection {
  id: string;
  /** Absent counts as "link". */
  kind?: CalendarKind;
  name: string;
  /** A link's address while the credential store cannot take it (and as older versions kept it). */
  url?: string;
  account?: string;
  lastSynced?: number;
  error?: string;
  /** The last read had more events in the window than are kept. */
  leftOut?: boolean;
}

export interface CalendarEvent {
  id: string;
  calendarId: string;
  title: string;
  start: number;
  end: number;
  allDay: boolean;
  location?: string;
  joinUrl?: string;
  attendees: string[];
  calendarName?: string;
}

export const kindOf = (c: CalendarConnection): CalendarKind => c.kind ?? 'link';

export const calendars = calendarsStore as unknown as Store<CalendarConnection[]>;
export const events = eventsStore as unknown as Store<CalendarEvent[]>;

export const loadCalendars = (): CalendarConnection[] => calendars.load();
export const loadEvents = (): CalendarEvent[] => events.load();
export const useCalendars = (): CalendarConnection[] => calendars.use();
export const useEvents = (): CalendarEvent[] => events.use();

/** Sorted by start, earliest first (stable for equal starts). */
export const byStart = (list: CalendarEvent[]): CalendarEvent[] => [...list].sort((a, b) => a.start - b.start);

export const saveEvents = (list: CalendarEvent[]): boolean => events.save(byStart(list));

/** Lead time before a start within which an event already counts as current. */
export const CURRENT_LEAD_MS = 5 * 60 * 1000;

/**
 * The timed event in progress at `now`: started (or starting within five minutes) and not yet
 * ended; of several, the one that starts last.
 */
export function currentEvent(now: number = Date.now(), list: CalendarEvent[] = loadEvents()): CalendarEvent | null {
  let best: CalendarEvent | null = null;
  for (const e of list) {
    if (e.allDay) continue;
    if (e.start - CURRENT_LEAD_MS <= now && e.end >= now && (!best || e.start > best.start)) best = e;
  }
  return best;
}

/** The first `count` timed events, in store order, that have not ended at `now`. */
export function upcomingEvents(list: CalendarEvent[], now: number = Date.now(), count = 6): CalendarEvent[] {
  const out: CalendarEvent[] = [];
  for (const e of list) {
    if (out.length >= count) break;
    if (!e.allDay && e.end >= now) out.push(e);
  }
  return out;
}
