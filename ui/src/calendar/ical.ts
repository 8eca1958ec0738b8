// Reading iCalendar feeds: the occurrences inside the sync window. Loaded only where a feed is read.
import ICAL from 'ical.js';
import { FeedZones, tzidsOf } from './zones';
import type { CalendarEvent } from './events';
import { firstAttendees, findJoinLink, MAX_EVENTS, syncWindow, type SyncWindow } from './links';

export { MAX_ATTENDEES, MAX_EVENTS, syncWindow, normaliseCalendarLink, findJoinLink, firstAttendees, type SyncWindow } from './links';

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

// ---- reading a feed ---------------------------------------------------------------------------
//
// A feed is cut into its VCALENDAR objects and those into VTIMEZONE and VEVENT blocks by lines;
// each event is parsed on its own, so a line that cannot be read costs that line (or that event)
// and no more, and nothing holds the whole feed's parse tree. Expansion is bounded in work: a
// series starts near the window when its rule allows, every step of the library's recurrence
// iterator is counted (a rule that can never match would otherwise never return), and the feed
// as a whole has a step and a time budget.

/** Recurrence steps one series may take. */
export const SERIES_STEPS = 20_000;
/** Recurrence steps one feed may take. */
export const FEED_STEPS = 2_000_000;
/** Time one feed's expansion may take before the rest is left out. */
export const FEED_TIME_MS = 4_000;
/** Lines of one event beyond which only the lines that place it are kept. */
const EVENT_LINES = 5_000;
/** Component nesting inside an event (VEVENT > VALARM is 2). */
const EVENT_DEPTH = 8;

export const NOTHING_READABLE = 'Nothing in this calendar could be read.';

export interface FeedResult {
  events: CalendarEvent[];
  /** Whether occurrences of the window were left out to keep the calendar within bounds. */
  leftOut: boolean;
}

interface Block {
  /** Where the block lies in the feed's text. */
  from: number;
  to: number;
  uid: string;
  exception: boolean;
  /** YYYYMMDD of DTSTART and of RECURRENCE-ID as written, when they could be seen. */
  startDay?: string;
  recurrenceDay?: string;
  endDay?: string;
  recurring?: boolean;
}
interface FeedObject {
  zones: FeedZones;
  tzids: Set<string>;
  events: Block[];
}

const ESSENTIAL = /^(UID|DTSTART|DTEND|DURATION|RRULE|RDATE|EXDATE|RECURRENCE-ID|SUMMARY|STATUS|BEGIN|END)[;:]/i;

/**
 * Calls `line` with each unfolded line of `text` between `from` and `to` and the offset just past
 * it (a line that begins with a space or a tab continues the one before).
 */
function eachLine(text: string, from: number, to: number, line: (l: string, end: number) => void): void {
  let current: string | null = null;
  let currentEnd = from;
  while (from < to) {
    let next = text.indexOf('\n', from);
    if (next < 0 || next >= to) next = to;
    let raw = text.slice(from, next);
    if (raw.endsWith('\r')) raw = raw.slice(0, -1);
    from = next + 1;
    if (current !== null && (raw.startsWith(' ') || raw.startsWith('\t'))) {
      current += raw.slice(1);
    } else {
      if (current !== null) line(current, currentEnd);
      current = raw;
    }
    currentEnd = Math.min(from, to);
  }
  if (current !== null) line(current, currentEnd);
}

/** An event block's unfolded lines; beyond EVENT_LINES only those that place the event. */
function linesOf(body: string, b: Block): string[] {
  const lines: string[] = [];
  eachLine(body, b.from, b.to, (l) => {
    if (l !== '' && (lines.length < EVENT_LINES || ESSENTIAL.test(l))) lines.push(l);
  });
  return lines;
}

/** The VCALENDAR objects of a text, with their zones and the places of their events. */
function splitFeed(body: string): FeedObject[] {
  const out: FeedObject[] = [];
  let cal: FeedObject | null = null;
  let zoneLines: string[] | null = null;
  let inBlock = false;
  let blockFrom = 0;
  let kind = '';
  let depth = 0;
  let broken = false;
  let uid = '';
  let exception = false;
  let startDay: string | undefined;
  let recurrenceDay: string | undefined;
  let endDay: string | undefined;
  let recurring = false;
  let lineStart = 0;
  const dayOf = (l: string) => /:(\d{8})/.exec(l)?.[1];

  eachLine(body, 0, body.length, (l, end) => {
    const start = lineStart;
    lineStart = end;
    if (l === '') return;
    if (!cal) {
      if (/^BEGIN:VCALENDAR\s*$/i.test(l)) cal = { zones: new FeedZones(), tzids: new Set(), events: [] };
      return;
    }
    if (inBlock) {
      const begin = /^BEGIN:/i.test(l);
      const finish = !begin && /^END:/i.test(l);
      if (begin && ++depth > EVENT_DEPTH) broken = true;
      if (finish) depth--;
      if (kind === 'vevent') {
        if (depth === 1) {
          if (/^UID[;:]/i.test(l)) uid = l.slice(l.indexOf(':') + 1).trim();
          else if (/^DTSTART[;:]/i.test(l)) startDay = dayOf(l);
          else if (/^DTEND[;:]/i.test(l)) endDay = dayOf(l);
          else if (/^(RRULE|RDATE)[;:]/i.test(l)) recurring = true;
          else if (/^RECURRENCE-ID[;:]/i.test(l)) {
            exception = true;
            recurrenceDay = dayOf(l);
          }
        }
        if (!broken) tzidsOf([l], cal.tzids);
      } else if (zoneLines && !broken && zoneLines.length < EVENT_LINES) {
        zoneLines.push(l);
      }
      if (depth === 0) {
        if (!broken && kind === 'vevent') cal.events.push({ from: blockFrom, to: end, uid, exception, startDay, recurrenceDay, endDay, recurring });
        else if (!broken && zoneLines) cal.zones.define(zoneLines);
        inBlock = false;
        zoneLines = null;
      }
      return;
    }
    if (/^END:VCALENDAR\s*$/i.test(l)) {
      out.push(cal);
      cal = null;
      return;
    }
    const m = /^BEGIN:(\S+)\s*$/i.exec(l);
    if (!m) return;
    kind = /^vevent$/i.test(m[1]) ? 'vevent' : /^vtimezone$/i.test(m[1]) ? 'vtimezone' : 'other';
    inBlock = true;
    blockFrom = start;
    zoneLines = kind === 'vtimezone' ? [l] : null;
    depth = 1;
    broken = false;
    uid = '';
    exception = false;
    startDay = undefined;
    recurrenceDay = undefined;
    endDay = undefined;
    recurring = false;
  });
  // A feed cut short keeps what was complete.
  if (cal) out.push(cal);
  return out;
}

const parsesAlone = (line: string): boolean => {
  try {
    ICAL.parse(`BEGIN:VEVENT\r\n${line}\r\nEND:VEVENT`);
    return true;
  } catch {
    return false;
  }
};

/** The properties the reading uses; values of others are never looked at. */
const USED = new Set(['dtstart', 'dtend', 'duration', 'rrule', 'rdate', 'exdate', 'recurrence-id', 'summary', 'location',
  'description', 'url', 'attendee', 'status', 'uid']);

/** An event block as a component, leaving out the lines and values that cannot be read. */
function readEvent(lines: string[]): ICAL.Component | null {
  let component: ICAL.Component;
  try {
    component = new ICAL.Component(ICAL.parse(lines.join('\r\n')) as unknown[]);
  } catch {
    try {
      const kept = lines.filter((l) => /^(BEGIN|END):/i.test(l) || parsesAlone(l));
      component = new ICAL.Component(ICAL.parse(kept.join('\r\n')) as unknown[]);
    } catch {
      return null;
    }
  }
  if (component.name !== 'vevent') return null;
  for (const p of component.getAllProperties()) {
    if (!USED.has(p.name)) continue;
    try {
      p.getValues();
    } catch {
      component.removeProperty(p);
    }
  }
  return component;
}

class OutOfSteps extends Error {}
class OutOfTime extends Error {}

// The budget of the expansion running now; every step of the recurrence iterator spends one.
const budget = { steps: Infinity, feedSteps: Infinity, deadline: Infinity };
const spend = () => {
  if (--budget.steps < 0) throw new OutOfSteps();
  if ((--budget.feedSteps & 1023) === 0 && Date.now() > budget.deadline) throw new OutOfTime();
  if (budget.feedSteps < 0) throw new OutOfTime();
};
const iteratorProto = ICAL.RecurIterator.prototype as unknown as Record<string, (...a: unknown[]) => unknown>;
for (const name of ['check_contracting_rules', 'expand_year_days', 'next_month', 'next_year']) {
  const original = iteratorProto[name];
  iteratorProto[name] = function counted(this: unknown, ...args: unknown[]) {
    spend();
    return original.apply(this, args);
  };
}

/** How long before the window an exception may start or have been and still matter. */
const NEAR_MS = 40 * DAY;

const cancelled = (c: ICAL.Component) => String(c.getFirstPropertyValue('status') ?? '').toUpperCase() === 'CANCELLED';

/** A 32-bit FNV-1a hash in base 36: an id for events that carry no UID. */
function hashOf(lines: string[]): string {
  let h = 0x811c9dc5;
  for (const l of lines) {
    for (let i = 0; i < l.length; i++) h = Math.imul(h ^ l.charCodeAt(i), 0x01000193);
    h = Math.imul(h ^ 10, 0x01000193);
  }
  return (h >>> 0).toString(36);
}

const PERIOD_MS: Record<string, number> = {
  SECONDLY: 1000, MINUTELY: 60_000, HOURLY: 3_600_000, DAILY: DAY, WEEKLY: 7 * DAY, MONTHLY: 31 * DAY, YEARLY: 366 * DAY,
};

/**
 * A start for the expansion shortly before `before`, a whole number of the rule's intervals after
 * the series' own start, so the occurrences from there on are those of the series. A rule with a
 * COUNT moves only when every interval holds exactly one occurrence (no BY parts), and its count
 * shrinks by the intervals skipped. Null: start at the series' start.
 */
function startNear(event: ICAL.Event, before: number): ICAL.Time | null {
  const rules = event.component.getAllProperties('rrule');
  if (rules.length !== 1) return null;
  const rule = rules[0].getFirstValue() as ICAL.Recur;
  const s = event.startDate;
  const n = Math.max(1, rule.interval || 1);
  const period = PERIOD_MS[rule.freq] * n;
  if (!period || (rule.count && Object.keys(rule.parts).length > 0)) return null;
  // the series' occurrence at the new start (or the start itself, where the library gives it
  // although the rule would not) ends before the window either way
  const target = before - 1000;
  const calendarMonths = rule.freq === 'MONTHLY' ? n : rule.freq === 'YEARLY' ? 12 * n : 0;

  const shiftedBy = (k: number): ICAL.Time | null => {
    if (calendarMonths) {
      // a day that the target month lacks (the 31st, 29 February) moves the start further back
      for (let tries = 0; tries < 12 && k > 0; tries++, k--) {
        const total = s.year * 12 + (s.month - 1) + k * calendarMonths;
        const year = Math.floor(total / 12);
        const month = (total % 12) + 1;
        if (ICAL.Time.daysInMonth(month, year) >= s.day) {
          const t = ICAL.Time.fromData({ year, month, day: s.day, hour: s.hour, minute: s.minute, second: s.second, isDate: s.isDate }, s.zone);
          return Object.assign(t, { skipped: k });
        }
      }
      return null;
    }
    const t = s.clone();
    const steps = k * n;
    if (rule.freq === 'SECONDLY') t.adjust(0, 0, 0, steps);
    else if (rule.freq === 'MINUTELY') t.adjust(0, 0, steps, 0);
    else if (rule.freq === 'HOURLY') t.adjust(0, steps, 0, 0);
    else t.adjust(rule.freq === 'WEEKLY' ? 7 * steps : steps, 0, 0, 0);
    return Object.assign(t, { skipped: k });
  };

  let k = Math.floor((target - s.toJSDate().getTime()) / period);
  if (!Number.isFinite(k) || k < 1) return null;
  // a COUNT keeps at least one occurrence (a count of 0 would mean none at all)
  if (rule.count) k = Math.min(k, rule.count - 1);
  if (k < 1) return null;
  // Whole intervals in wall-clock time drift from the same in elapsed time by the zone's
  // changes of offset: correct by the difference until the start lies just before the target.
  let shifted = shiftedBy(k);
  for (let round = 0; shifted && round < 4; round++) {
    const off = Math.floor((target - shifted.toJSDate().getTime()) / period);
    if (off === 0) break;
    k += off;
    if (k < 1) return null;
    if (rule.count) k = Math.min(k, rule.count - 1);
    shifted = shiftedBy(k);
  }
  if (!shifted || shifted.toJSDate().getTime() > target) return null;
  const skipped = (shifted as ICAL.Time & { skipped: number }).skipped;
  if (rule.count) rule.count -= skipped;
  return shifted;
}

/** Whether an EXDATE of the component removes the occurrence at `t`. */
function excluded(component: ICAL.Component, t: ICAL.Time): boolean {
  for (const p of component.getAllProperties('exdate')) {
    for (const v of p.getValues() as ICAL.Time[]) {
      if (v.isDate ? v.year === t.year && v.month === t.month && v.day === t.day : v.compare(t) === 0) return true;
    }
  }
  return false;
}

interface Reading {
  calendarId: string;
  window: SyncWindow;
  out: CalendarEvent[];
  /** Starts after this are left out (the kept list is full up to it). */
  cutoff: number;
  leftOut: boolean;
  /** YYYYMMDD bounds of the exceptions that can matter. */
  early: string;
  late: string;
  /** YYYYMMDD two days before the window. */
  before: string;
}

const dayOfMs = (ms: number) => new Date(ms).toISOString().slice(0, 10).replace(/-/g, '');

/** Keeps the first MAX_EVENTS of what was collected; later starts are refused from then on. */
function trim(r: Reading): void {
  r.out.sort((a, b) => a.start - b.start);
  if (r.out.length > MAX_EVENTS) {
    r.out.length = MAX_EVENTS;
    r.cutoff = r.out[MAX_EVENTS - 1].start;
    r.leftOut = true;
  }
}

function keep(r: Reading, uid: string, item: ICAL.Event, master: ICAL.Event, start: ICAL.Time, end: ICAL.Time | null): void {
  const s = start.toJSDate().getTime();
  const e = Math.max(s, (end ?? start).toJSDate().getTime());
  if (!Number.isFinite(s) || e < r.window.from || s > r.window.until) return;
  if (s > r.cutoff) {
    r.leftOut = true;
    return;
  }
  const url = master.component.getFirstPropertyValue('url');
  r.out.push({
    id: `${r.calendarId}:${uid}:${s}`,
    calendarId: r.calendarId,
    title: text(item.summary) ?? 'Untitled event',
    start: s,
    end: e,
    allDay: start.isDate,
    ...(text(item.location) ? { location: item.location } : {}),
    ...optionalJoin(findJoinLink(text(item.location), text(item.description), typeof url === 'string' ? url : undefined)),
    attendees: attendeesOf(item),
  });
  if (r.out.length >= 2 * MAX_EVENTS) trim(r);
}

/** Keeps the occurrences of one series (or single event) inside the window; false when it cannot be read. */
function readSeries(r: Reading, body: string, master: Block, exceptions: Block[]): boolean {
  // A single event whose dates, as written, lie well outside the window needs no parsing.
  if (!master.recurring && !master.exception && master.startDay) {
    if (master.startDay > r.late) return true;
    if (master.endDay ? master.endDay < r.before : master.startDay < r.early) return true;
  }
  const lines = linesOf(body, master);
  const component = readEvent(lines);
  if (!component) return false;
  if (cancelled(component)) return true;
  const uid = master.uid || `~${hashOf(lines)}`;
  // Only exceptions near the window can change it; a series may carry thousands.
  const nearWindow = (d: string | undefined) => d === undefined || (d >= r.early && d <= r.late);
  const own = exceptions
    .filter((b) => nearWindow(b.startDay) || nearWindow(b.recurrenceDay))
    .map((b) => readEvent(linesOf(body, b))).filter((c): c is ICAL.Component => c !== null && c.hasProperty('recurrence-id'));
  let event: ICAL.Event;
  try {
    event = new ICAL.Event(component, { strictExceptions: true, exceptions: own });
  } catch {
    event = new ICAL.Event(component);
  }
  const start = event.startDate;
  if (!start) return false;
  if (!event.isRecurring()) {
    keep(r, uid, event, event, start, event.endDate);
    return true;
  }

  budget.steps = SERIES_STEPS;
  const seen = new Set<string>();
  const visit = (t: ICAL.Time) => {
    const d = event.getOccurrenceDetails(t);
    seen.add(t.toString());
    keep(r, uid, d.item, event, d.startDate, d.endDate);
  };
  // The series' own start is its first occurrence even where the rule would not give it, and
  // then counts as the first of a COUNT.
  let startDue = false;
  const end = event.endDate;
  const length = end ? Math.max(0, end.toJSDate().getTime() - start.toJSDate().getTime()) : 0;
  try {
    const near = startNear(event, r.window.from - length);
    startDue = !near && !excluded(component, start);
    const it = event.iterator(near ?? undefined);
    const count = (component.getFirstPropertyValue('rrule') as ICAL.Recur | null)?.count ?? 0;
    let fromRule = 0;
    for (let next = it.next(); next; next = it.next()) {
      if (startDue && next.compare(start) >= 0) {
        startDue = false;
        if (next.compare(start) !== 0) {
          visit(start);
          fromRule++;
        }
      }
      if (count && !near && ++fromRule > count) break;
      const ms = next.toJSDate().getTime();
      if (ms > r.window.until) break;
      if (ms > r.cutoff) {
        r.leftOut = true;
        break;
      }
      // ended before the window (an exception moved from here is looked at below)
      if (ms + length < r.window.from) continue;
      visit(next);
    }
  } catch (e) {
    if (e instanceof OutOfTime) throw e;
    // out of steps, or a rule the library cannot follow: what was found stands
  }
  if (startDue) visit(start);
  // Exceptions moved into the window from occurrences that were not walked.
  for (const exc of own) {
    const key = exc.getFirstPropertyValue('recurrence-id')?.toString();
    if (key && !seen.has(key)) {
      const moved = new ICAL.Event(exc);
      if (moved.startDate) keep(r, uid, moved, event, moved.startDate, moved.endDate);
    }
  }
  return true;
}

/** The occurrences of a feed's events inside `window`, at most MAX_EVENTS, in start order. */
export function readICalendar(body: string, calendarId: string, window: SyncWindow = syncWindow(), timeMs: number = FEED_TIME_MS): FeedResult {
  const r: Reading = {
    calendarId, window, out: [], cutoff: Infinity, leftOut: false,
    early: dayOfMs(window.from - NEAR_MS), late: dayOfMs(window.until + 2 * DAY), before: dayOfMs(window.from - 2 * DAY),
  };
  budget.feedSteps = FEED_STEPS;
  budget.deadline = Date.now() + timeMs;
  let blocks = 0;
  let readable = 0;
  try {
    for (const cal of splitFeed(body)) {
      blocks += cal.events.length;
      cal.zones.within(cal.tzids, () => {
        // Exceptions belong to the series with their UID; events without a UID stand alone.
        const exceptions = new Map<string, Block[]>();
        const masters: Block[] = [];
        for (const b of cal.events) {
          if (b.exception && b.uid !== '') {
            const list = exceptions.get(b.uid);
            if (list) list.push(b);
            else exceptions.set(b.uid, [b]);
          } else {
            masters.push(b);
          }
        }
        const masterUids = new Set(masters.map((m) => m.uid));
        const lone = [...masters, ...[...exceptions].filter(([uid]) => !masterUids.has(uid)).flatMap(([, list]) => list)];
        let count = 0;
        for (const b of lone) {
          if ((++count & 63) === 0 && Date.now() > budget.deadline) throw new OutOfTime();
          try {
            if (readSeries(r, body, b, masterUids.has(b.uid) && !b.exception ? exceptions.get(b.uid) ?? [] : [])) readable++;
          } catch (e) {
            if (e instanceof OutOfTime) throw e;
            // an event the library cannot follow: the others stand
          }
        }
      });
    }
  } catch (e) {
    if (!(e instanceof OutOfTime)) throw e;
    r.leftOut = true;
  } finally {
    budget.steps = Infinity;
    budget.feedSteps = Infinity;
    budget.deadline = Infinity;
  }
  if (blocks > 0 && readable === 0 && !r.leftOut) throw new Error(NOTHING_READABLE);
  trim(r);
  return { events: r.out, leftOut: r.leftOut };
}

/** The occurrences of a feed's events inside `window`, as event records of `calendarId`. */
export function parseICalendarEvents(body: string, calendarId: string, window: SyncWindow = syncWindow()): CalendarEvent[] {
  return readICalendar(body, calendarId, window).events;
}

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

const optionalJoin = (joinUrl: string | undefined) => (joinUrl ? { joinUrl } : {});
