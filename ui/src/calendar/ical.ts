// Reading iCalendar feeds: links, join addresses and the occurrences inside the sync window.
import ICAL from 'ical.js';
import type { CalendarEvent } from './events';

export const MAX_ATTENDEES = 30;
export const MAX_STEPS = 2000;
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

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

function attendeesOf(item: ICAL.Event): string[] {
  return firstAttendees(
    item.attendees.map((p) => {
      const cn = p.getParameter('cn');
      const name = typeof cn === 'string' && cn.trim() !== '' ? cn : String(p.getFirstValue() ?? '');
      return name.replace(/^mailto:/i, '');
    }),
  );
}

/** The occurrences of a feed's events inside `window`, as event records of `calendarId`. */
export function parseICalendarEvents(body: string, calendarId: string, window: SyncWindow = syncWindow()): CalendarEvent[] {
  const root = new ICAL.Component(ICAL.parse(body));
  const calendars = root.name === 'vcalendar' ? [root] : root.getAllSubcomponents('vcalendar');
  const vevents: ICAL.Component[] = [];
  for (const cal of calendars) {
    for (const tz of cal.getAllSubcomponents('vtimezone')) {
      try {
        ICAL.TimezoneService.register(tz);
      } catch {
        // a zone without TZID: its references stay floating
      }
    }
    vevents.push(...cal.getAllSubcomponents('vevent'));
  }

  // Exceptions belong to the series with their UID.
  const exceptions = new Map<string, ICAL.Component[]>();
  const masters: ICAL.Component[] = [];
  for (const v of vevents) {
    if (v.hasProperty('recurrence-id')) {
      const uid = String(v.getFirstPropertyValue('uid') ?? '');
      exceptions.set(uid, [...(exceptions.get(uid) ?? []), v]);
    } else {
      masters.push(v);
    }
  }
  const masterUids = new Set(masters.map((m) => String(m.getFirstPropertyValue('uid') ?? '')));

  const out: CalendarEvent[] = [];
  const keep = (item: ICAL.Event, master: ICAL.Event, start: ICAL.Time, end: ICAL.Time | null) => {
    const s = start.toJSDate().getTime();
    const e = (end ?? start).toJSDate().getTime();
    if (e < window.from || s > window.until) return;
    const url = master.component.getFirstPropertyValue('url');
    out.push({
      id: `${calendarId}:${item.uid}:${s}`,
      calendarId,
      title: text(item.summary) ?? 'Untitled event',
      start: s,
      end: e,
      allDay: start.isDate,
      ...(text(item.location) ? { location: item.location } : {}),
      ...optionalJoin(findJoinLink(item.location, item.description, typeof url === 'string' ? url : undefined)),
      attendees: attendeesOf(item),
    });
  };

  for (const component of masters) {
    const uid = String(component.getFirstPropertyValue('uid') ?? '');
    let event: ICAL.Event;
    try {
      event = new ICAL.Event(component, { strictExceptions: true, exceptions: exceptions.get(uid) ?? [] });
    } catch {
      continue;
    }
    if (String(component.getFirstPropertyValue('status') ?? '').toUpperCase() === 'CANCELLED') continue;
    if (!event.startDate) continue;
    if (event.isRecurring()) {
      const it = event.iterator();
      for (let step = 0; step < MAX_STEPS; step++) {
        const next = it.next();
        if (!next) break;
        if (next.toJSDate().getTime() > window.until) break;
        const d = event.getOccurrenceDetails(next);
        keep(d.item, event, d.startDate, d.endDate);
      }
    } else {
      keep(event, event, event.startDate, event.endDate);
    }
  }

  // An exception whose series is not in the feed stands on its own.
  for (const [uid, list] of exceptions) {
    if (masterUids.has(uid)) continue;
    for (const component of list) {
      if (String(component.getFirstPropertyValue('status') ?? '').toUpperCase() === 'CANCELLED') continue;
      const event = new ICAL.Event(component);
      if (event.startDate) keep(event, event, event.startDate, event.endDate);
    }
  }
  return out;
}

const optionalJoin = (joinUrl: string | undefined) => (joinUrl ? { joinUrl } : {});
