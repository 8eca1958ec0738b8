// Reading iCalendar feeds: the occurrences inside the sync window. Loaded only where a feed is read.
import ICAL from 'ical.js';
import { FeedZones, offsetRange, tzidsOf } from './zones';
import type { CalendarEvent } from './events';
import { firstAttendees, findJoinLink, MAX_EVENTS, syncWindow, type SyncWindow } from './links';
import { byPlace, joinShares, type FeedResult, type FeedShare, type Place } from './shares';

export { MAX_ATTENDEES, MAX_EVENTS, syncWindow, normaliseCalendarLink, findJoinLink, firstAttendees, type SyncWindow } from './links';
export { joinShares, NOTHING_READABLE, type FeedResult, type FeedShare } from './shares';

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
/** YYYYMMDD of an instant, in UTC. */
const dayOfMs = (ms: number) => new Date(ms).toISOString().slice(0, 10).replace(/-/g, '');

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



interface Block {
  /** Where the block lies in the feed's text. */
  from: number;
  to: number;
  /** Its place among the feed's event blocks. */
  index: number;
  uid: string;
  exception: boolean;
  /** YYYYMMDD of DTSTART and of RECURRENCE-ID as written, when they could be seen. */
  startDay?: string;
  recurrenceDay?: string;
  /** The last day the event covers as written (DTEND, or DTSTART plus DURATION); absent when unknown. */
  lastDay?: string;
  recurring?: boolean;
  /** The UNTIL day of its one RRULE, when it has one and no RDATE. */
  untilDay?: string;
}
interface FeedObject {
  zones: FeedZones;
  tzids: Set<string>;
  events: Block[];
}

const ESSENTIAL = /^(UID|DTSTART|DTEND|DURATION|RRULE|RDATE|EXDATE|RECURRENCE-ID|SUMMARY|STATUS|BEGIN|END)[;:]/i;
/** The properties that place an event in time (with UID, which ties exceptions to their series). */
const PLACING = /^(UID|DTSTART|DTEND|DURATION|RRULE|RDATE|EXDATE|RECURRENCE-ID|STATUS)[;:]/i;

const plusDays = (day: string, days: number): string =>
  dayOfMs(Date.UTC(Number(day.slice(0, 4)), Number(day.slice(4, 6)) - 1, Number(day.slice(6, 8))) + days * DAY);

/** Whole days (rounded up) of a DURATION value; 0 for a negative one; NaN when it cannot be read. */
function durationDays(value: string): number {
  const m = /^([+-])?P(?:(\d+)W)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?$/i.exec(value.trim());
  if (!m || value.trim().length < 3) return NaN;
  if (m[1] === '-') return 0;
  const seconds = ((Number(m[2] ?? 0) * 7 + Number(m[3] ?? 0)) * 24 + Number(m[4] ?? 0)) * 3600 + Number(m[5] ?? 0) * 60 + Number(m[6] ?? 0);
  return Math.ceil(seconds / 86_400);
}

const CR = 13;
const SPACE = 32;
const TAB = 9;

/**
 * Calls `line` with each unfolded line of `text` between `from` and `to`, where it begins and the
 * offset just past it (a line that begins with a space or a tab continues the one before). With
 * `wanted`, a line whose first character (in lower case) it refuses is passed over unread.
 */
function eachLine(
  text: string,
  from: number,
  to: number,
  line: (l: string, start: number, end: number) => void,
  wanted?: (first: number) => boolean,
): void {
  let current: string | null = null;
  let currentStart = from;
  let currentEnd = from;
  let skipping = false;
  while (from < to) {
    let next = text.indexOf('\n', from);
    if (next < 0 || next >= to) next = to;
    const cut = next > from && text.charCodeAt(next - 1) === CR ? next - 1 : next;
    const first = text.charCodeAt(from);
    if ((first === SPACE || first === TAB) && (current !== null || skipping)) {
      if (!skipping) current += text.slice(from + 1, cut);
    } else {
      if (current !== null) line(current, currentStart, currentEnd);
      current = null;
      skipping = wanted !== undefined && cut > from && !wanted(first | 0x20);
      if (!skipping) {
        current = text.slice(from, cut);
        currentStart = from;
      }
    }
    from = next + 1;
    currentEnd = Math.min(from, to);
  }
  if (current !== null) line(current, currentStart, currentEnd);
}

/** An event block's unfolded lines; beyond EVENT_LINES only those that place the event. */
function linesOf(body: string, b: Block): string[] {
  const lines: string[] = [];
  eachLine(body, b.from, b.to, (l) => {
    if (l !== '' && (lines.length < EVENT_LINES || ESSENTIAL.test(l))) lines.push(l);
  });
  return lines;
}

/** The last day an event covers, from its days as written and its DURATION in days (NaN: unreadable). */
function lastDayOf(startDay?: string, endDay?: string, duration?: number): string | undefined {
  if (!startDay) return undefined;
  if (endDay) return endDay > startDay ? endDay : startDay;
  if (duration === undefined) return startDay;
  return Number.isNaN(duration) ? undefined : plusDays(startDay, duration);
}

/** The VCALENDAR objects of a text, with their zones and the places of those events whose key (UID, else place) is `mine`. */
function splitFeed(body: string, mine: (key: string) => boolean): { cals: FeedObject[]; blocks: number } {
  const out: FeedObject[] = [];
  let cal: FeedObject | null = null;
  let zoneLines: string[] | null = null;
  let inBlock = false;
  let blockFrom = 0;
  let blocks = 0;
  let kind = '';
  let depth = 0;
  let broken = false;
  let uid = '';
  let exception = false;
  let startDay: string | undefined;
  let recurrenceDay: string | undefined;
  let endDay: string | undefined;
  let duration: number | undefined;
  let rules = 0;
  let dated = false;
  let untilDay: string | undefined;
  const tzids = new Set<string>();
  const dayOf = (l: string) => /:(\d{8})/.exec(l)?.[1];
  // Lines that matter by their first letter: BEGIN and END; in an event the names that place it
  // (UID, D..., R..., E...); in a zone every line.
  const wanted = (first: number) =>
    first === 0x62 || first === 0x65 || (inBlock && (kind === 'vtimezone' || (kind === 'vevent' && (first === 0x75 || first === 0x64 || first === 0x72))));

  eachLine(body, 0, body.length, (l, start, end) => {
    if (l === '') return;
    if (!cal) {
      if (/^BEGIN:VCALENDAR\s*$/i.test(l)) cal = { zones: new FeedZones(), tzids: new Set(), events: [] };
      return;
    }
    if (inBlock) {
      // the first letter, in lower case, decides which names a line can have
      const first = l.charCodeAt(0) | 0x20;
      const begin = first === 0x62 && /^BEGIN:/i.test(l);
      const finish = first === 0x65 && /^END:/i.test(l);
      if (begin && ++depth > EVENT_DEPTH) broken = true;
      if (finish) depth--;
      if (kind === 'vevent') {
        if (depth === 1 && (first === 0x75 || first === 0x64 || first === 0x72 || first === 0x65)) {
          // the zones named where the event is placed
          if (!broken && first !== 0x75) tzidsOf([l], tzids);
          if (/^UID[;:]/i.test(l)) uid = l.slice(l.indexOf(':') + 1).trim();
          else if (/^DTSTART[;:]/i.test(l)) startDay = dayOf(l);
          else if (/^DTEND[;:]/i.test(l)) endDay = dayOf(l);
          else if (/^DURATION[;:]/i.test(l)) duration = durationDays(l.slice(l.indexOf(':') + 1));
          else if (/^RRULE[;:]/i.test(l)) {
            rules++;
            untilDay = /[:;]UNTIL=(\d{8})/i.exec(l)?.[1];
          } else if (/^RDATE[;:]/i.test(l)) dated = true;
          else if (/^RECURRENCE-ID[;:]/i.test(l)) {
            exception = true;
            recurrenceDay = dayOf(l);
          }
        }
      } else if (zoneLines && !broken && zoneLines.length < EVENT_LINES) {
        zoneLines.push(l);
      }
      if (depth === 0) {
        if (!broken && kind === 'vevent') {
          const index = blocks++;
          if (mine(uid || `#${index}`)) {
            cal.events.push({
              from: blockFrom, to: end, index, uid, exception, startDay, recurrenceDay,
              lastDay: lastDayOf(startDay, endDay, duration),
              recurring: rules > 0 || dated,
              untilDay: rules === 1 && !dated ? untilDay : undefined,
            });
            for (const id of tzids) cal.tzids.add(id);
          }
        } else if (!broken && zoneLines) cal.zones.define(zoneLines);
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
    duration = undefined;
    rules = 0;
    dated = false;
    untilDay = undefined;
    tzids.clear();
  }, wanted);
  // A feed cut short keeps what was complete.
  if (cal) out.push(cal);
  return { cals: out, blocks };
}

const parsesAlone = (line: string): boolean => {
  try {
    ICAL.parse(`BEGIN:VEVENT\r\n${line}\r\nEND:VEVENT`);
    return true;
  } catch {
    return false;
  }
};

/** The properties the reading uses to place an event, and those it shows; values of others are never looked at. */
const PLACES = new Set(['dtstart', 'dtend', 'duration', 'rrule', 'rdate', 'exdate', 'recurrence-id', 'status', 'uid']);
const SHOWN = new Set(['summary', 'location', 'description', 'url', 'attendee']);
const USED = new Set([...PLACES, ...SHOWN]);

/**
 * An event's lines that place it: its own placing properties, with every BEGIN and END so that a
 * block whose components do not nest fails here as it would whole.
 */
function placingLines(lines: string[]): string[] {
  const out: string[] = [];
  let depth = 0;
  for (const l of lines) {
    if (/^BEGIN:/i.test(l)) depth++;
    else if (/^END:/i.test(l)) depth--;
    else if (depth !== 1 || !PLACING.test(l)) continue;
    out.push(l);
  }
  return out;
}

const RECUR_LISTS = new Set(['BYSECOND', 'BYMINUTE', 'BYHOUR', 'BYDAY', 'BYMONTHDAY', 'BYYEARDAY', 'BYWEEKNO', 'BYMONTH', 'BYSETPOS']);

const recurReads = (rule: string): boolean => {
  try {
    ICAL.Recur.fromString(rule);
    return true;
  } catch {
    return false;
  }
};

/**
 * A recurrence rule that the library refuses, as the rule it still means: values of a BY part that
 * cannot be read are left out (the part too when none is left), as is an unreadable INTERVAL or
 * WKST; names are read without regard to case. Null when no rule is left: no readable FREQ, or an
 * end (COUNT, UNTIL) that cannot be read, whose series could not be ended where it was meant to.
 */
function repairedRule(rule: string): string | null {
  const parts = rule.split(';').filter((p) => p.trim() !== '').map((p) => {
    const eq = p.indexOf('=');
    return eq < 0 ? { name: p.trim().toUpperCase(), value: '' } : { name: p.slice(0, eq).trim().toUpperCase(), value: p.slice(eq + 1).trim() };
  });
  const freq = parts.find((p) => p.name === 'FREQ')?.value.toUpperCase() ?? '';
  if (!/^[A-Z]+$/.test(freq) || !recurReads(`FREQ=${freq}`)) return null;
  const kept = [`FREQ=${freq}`];
  for (const { name, value } of parts) {
    if (name === 'FREQ') continue;
    if (RECUR_LISTS.has(name)) {
      const values = value.toUpperCase().split(',').map((v) => v.trim()).filter((v) => v !== '' && recurReads(`FREQ=${freq};${name}=${v}`));
      if (values.length > 0) kept.push(`${name}=${values.join(',')}`);
    } else if (name === 'COUNT' || name === 'UNTIL') {
      if (!/^[0-9TZ]+$/i.test(value) || !recurReads(`FREQ=${freq};${name}=${value.toUpperCase()}`)) return null;
      kept.push(`${name}=${value.toUpperCase()}`);
    } else if (name === 'INTERVAL' || name === 'WKST') {
      if (recurReads(`FREQ=${freq};${name}=${value.toUpperCase()}`)) kept.push(`${name}=${value.toUpperCase()}`);
    }
    // any other part (an extension of the rule, or an unknown name) is passed over, as the library does
  }
  const repaired = kept.join(';');
  return recurReads(repaired) ? repaired : null;
}

/** An event block as a component, leaving out the lines and values that cannot be read. */
function readEvent(lines: string[], used: Set<string> = USED): ICAL.Component | null {
  let component: ICAL.Component;
  try {
    component = new ICAL.Component(ICAL.parse(lines.join('\r\n')) as unknown[]);
  } catch {
    try {
      const kept: string[] = [];
      for (const l of lines) {
        if (/^(BEGIN|END):/i.test(l) || parsesAlone(l)) kept.push(l);
        else if (/^RRULE[;:]/i.test(l)) {
          const colon = l.indexOf(':');
          const rule = colon < 0 ? null : repairedRule(l.slice(colon + 1));
          if (rule && parsesAlone(`${l.slice(0, colon)}:${rule}`)) kept.push(`${l.slice(0, colon)}:${rule}`);
        }
      }
      component = new ICAL.Component(ICAL.parse(kept.join('\r\n')) as unknown[]);
    } catch {
      return null;
    }
  }
  if (component.name !== 'vevent') return null;
  for (const p of component.getAllProperties()) {
    if (!used.has(p.name)) continue;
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

// The library copies a time through its generic initialiser (an object's entries, one setter
// each); expansion copies times at every step. The same copy, field by field:
type TimeFields = { year: number; month: number; day: number; hour: number; minute: number; second: number; isDate: boolean };
interface RawTime {
  _time: TimeFields;
  _pendingNormalization: boolean;
  _cachedUnixTime: number | null;
  zone: ICAL.Timezone | null;
  adjust(days: number, hours: number, minutes: number, seconds: number): void;
}
const TimeClass = ICAL.Time as unknown as new () => RawTime;
ICAL.Time.prototype.clone = function clone(this: ICAL.Time): ICAL.Time {
  const copy = new TimeClass();
  const from = (this as unknown as RawTime)._time;
  const to = copy._time;
  to.year = from.year;
  to.month = from.month;
  to.day = from.day;
  to.hour = from.hour;
  to.minute = from.minute;
  to.second = from.second;
  // as the library's setter does, a time about to become a date is normalised first
  if (from.isDate) copy.adjust(0, 0, 0, 0);
  to.isDate = from.isDate;
  copy._pendingNormalization = true;
  copy._cachedUnixTime = null;
  copy.zone = this.zone || ICAL.Timezone.localTimezone;
  return copy as unknown as ICAL.Time;
};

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
  out: Found[];
  /** Starts after this are left out (the kept list is full up to it). */
  cutoff: number;
  leftOut: boolean;
  /** YYYYMMDD bounds of the exceptions that can matter. */
  early: string;
  late: string;
  /** YYYYMMDD two days before the window. */
  before: string;
  /** The offsets each zone takes over the window (see `offsetRange`). */
  offsets: Map<ICAL.Timezone | null, [number, number] | null>;
}

/** A series (or single event) being read: its lines, and its component parsed for placing only. */
interface Series {
  uid: string;
  /** The series' place in the feed: occurrences that start together keep its order. */
  place: Place;
  lines: string[];
  placing: ICAL.Component;
  /** The whole component, parsed when an occurrence is kept. */
  whole?: ICAL.Component;
}

/** An occurrence inside the window. */
interface Found {
  start: number;
  end: number;
  allDay: boolean;
  series: Series;
  /** The exception that describes this occurrence; null: the series itself. */
  item: ICAL.Component | null;
}

const byStart = (a: Found, b: Found) => a.start - b.start || byPlace(a.series.place, b.series.place);

/** Keeps the first MAX_EVENTS of what was collected; later starts are refused from then on. */
function trim(r: Reading): void {
  r.out.sort(byStart);
  if (r.out.length > MAX_EVENTS) {
    r.out.length = MAX_EVENTS;
    r.cutoff = r.out[MAX_EVENTS - 1].start;
    r.leftOut = true;
  }
}

function keep(r: Reading, series: Series, item: ICAL.Component | null, start: ICAL.Time, end: ICAL.Time | null): void {
  const s = start.toJSDate().getTime();
  const e = Math.max(s, (end ?? start).toJSDate().getTime());
  if (!Number.isFinite(s) || e < r.window.from || s > r.window.until) return;
  if (s > r.cutoff) {
    r.leftOut = true;
    return;
  }
  r.out.push({ start: s, end: e, allDay: start.isDate, series, item });
  if (r.out.length >= 2 * MAX_EVENTS) trim(r);
}

/** The event record of a kept occurrence: its texts from the occurrence, the address also from the series. */
function recordOf(calendarId: string, f: Found): CalendarEvent {
  const series = f.series;
  series.whole ??= readEvent(series.lines, SHOWN) ?? series.placing;
  const item = f.item ?? series.whole;
  const url = series.whole.getFirstPropertyValue('url');
  const location = text(item.getFirstPropertyValue('location'));
  return {
    id: `${calendarId}:${series.uid}:${f.start}`,
    calendarId,
    title: text(item.getFirstPropertyValue('summary')) ?? 'Untitled event',
    start: f.start,
    end: f.end,
    allDay: f.allDay,
    ...(location ? { location } : {}),
    ...optionalJoin(findJoinLink(location, text(item.getFirstPropertyValue('description')), typeof url === 'string' ? url : undefined)),
    attendees: attendeesOf(item),
  };
}

/** Whether an exception can change the window: it starts, was due or runs near it. */
function matters(r: Reading, b: Block): boolean {
  const near = (d: string | undefined) => d === undefined || (d >= r.early && d <= r.late);
  return near(b.startDay) || near(b.recurrenceDay) || (b.startDay! <= r.late && (b.lastDay === undefined || b.lastDay >= r.before));
}

/**
 * Whether a block's dates as written keep all of it well outside the window, so that it needs no
 * parsing: a single event that starts after it or ends before it, or a series whose UNTIL ends it
 * before the window and that has no exception that matters.
 */
function outside(r: Reading, b: Block, exceptions: Block[]): boolean {
  if (b.exception || !b.startDay) return false;
  if (!b.recurring) return b.startDay > r.late || (b.lastDay !== undefined && b.lastDay < r.before);
  if (!b.untilDay || b.lastDay === undefined || exceptions.length > 0) return false;
  const span = Math.round((Date.parse(`${b.lastDay.slice(0, 4)}-${b.lastDay.slice(4, 6)}-${b.lastDay.slice(6)}`)
    - Date.parse(`${b.startDay.slice(0, 4)}-${b.startDay.slice(4, 6)}-${b.startDay.slice(6)}`)) / DAY);
  // its start is an occurrence too, even where it lies after the UNTIL
  return Number.isFinite(span) && plusDays(b.untilDay, span) < r.before && b.lastDay < r.before;
}

/** Rules whose every occurrence keeps the time of day of the series' start (in its zone). */
const DAYS_AND_LONGER = new Set(['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY']);

/**
 * Whether no occurrence of a series can be kept any more, once the kept list is full: each of its
 * occurrences starts at its start's time of day on some date, less an offset of its zone, so none
 * may lie between the window's start (less the series' length) and the last start kept.
 */
function outOfReach(r: Reading, event: ICAL.Event, component: ICAL.Component): boolean {
  if (r.cutoff === Infinity || component.hasProperty('rdate')) return false;
  const rules = component.getAllProperties('rrule');
  if (rules.length !== 1) return false;
  const rule = rules[0].getFirstValue() as ICAL.Recur;
  if (!DAYS_AND_LONGER.has(rule.freq) || ['BYHOUR', 'BYMINUTE', 'BYSECOND'].some((p) => p in rule.parts)) return false;
  const start = event.startDate;
  const end = event.endDate ?? start;
  if (end.zone !== start.zone) return false;
  const wall = (t: ICAL.Time) => Date.UTC(t.year, t.month - 1, t.day, t.hour, t.minute, t.second);
  const wallLength = wall(end) - wall(start);
  if (!(wallLength >= 0 && wallLength <= DAY)) return false;
  const zone = start.zone ?? null;
  if (!r.offsets.has(zone)) r.offsets.set(zone, offsetRange(zone, r.window.from - DAY, r.window.until + DAY));
  const range = r.offsets.get(zone);
  if (!range) return false;
  const least = range[0] * 1000;
  const most = range[1] * 1000;
  const timeOfDay = wall(start) - Date.UTC(start.year, start.month - 1, start.day);
  const earliest = r.window.from - (wallLength + most - least);
  // a start is a date's midnight plus the time of day less the offset: no midnight may fall in between
  return Math.floor((r.cutoff - timeOfDay + most) / DAY) < Math.ceil((earliest - timeOfDay + least) / DAY);
}

/** Rules that all say COUNT=0 and no RDATE: the start alone (the library reads a count of 0 as no count). */
function countsNone(component: ICAL.Component): boolean {
  return !component.hasProperty('rdate')
    && component.getAllProperties('rrule').every((p) => (p.getFirstValue() as ICAL.Recur).count === 0);
}

/** Keeps the occurrences of one series (or single event) inside the window; false when it cannot be read. */
function readSeries(r: Reading, body: string, master: Block, exceptions: Block[], place: Place): boolean {
  // Only exceptions near the window can change it; a series may carry thousands.
  const mattering = exceptions.filter((b) => matters(r, b));
  if (outside(r, master, mattering)) return true;
  const lines = linesOf(body, master);
  const component = readEvent(placingLines(lines), PLACES);
  if (!component) return false;
  if (cancelled(component)) return true;
  const series: Series = { uid: master.uid || `~${hashOf(lines)}`, place, lines, placing: component };
  const own = mattering
    .map((b) => readEvent(linesOf(body, b))).filter((c): c is ICAL.Component => c !== null && c.hasProperty('recurrence-id'));
  let event: ICAL.Event;
  try {
    event = new ICAL.Event(component, { strictExceptions: true, exceptions: own });
  } catch {
    event = new ICAL.Event(component);
  }
  const start = event.startDate;
  if (!start) return false;
  if (!event.isRecurring() || countsNone(component)) {
    keep(r, series, null, start, event.endDate);
    return true;
  }
  if (own.length === 0 && outOfReach(r, event, component)) return true;

  budget.steps = SERIES_STEPS;
  const seen = new Set<string>();
  const visit = (t: ICAL.Time) => {
    const d = event.getOccurrenceDetails(t);
    seen.add(t.toString());
    keep(r, series, d.item === event ? null : d.item.component, d.startDate, d.endDate);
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
      if (moved.startDate) keep(r, series, exc, moved.startDate, moved.endDate);
    }
  }
  return true;
}


/** The share, of `parts`, that reads the series with this key (its UID; else its block's place). */
const shareOf = (key: string, parts: number): number => {
  let h = 0x811c9dc5;
  for (let i = 0; i < key.length; i++) h = Math.imul(h ^ key.charCodeAt(i), 0x01000193);
  // mixed, so that the low bits depend on every character (keys often differ in one digit)
  h = Math.imul(h ^ (h >>> 16), 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  return ((h ^ (h >>> 16)) >>> 0) % parts;
};

/**
 * The occurrences inside `window` of one share of a feed's series: the series are dealt to `parts`
 * shares by their UID (a series and its exceptions go together), and this is share `part`.
 * `joinShares` of every share gives what one reading of the whole feed gives.
 */
export function readFeedShare(
  body: string,
  calendarId: string,
  window: SyncWindow = syncWindow(),
  timeMs: number = FEED_TIME_MS,
  part = 0,
  parts = 1,
): FeedShare {
  const r: Reading = {
    calendarId, window, out: [], cutoff: Infinity, leftOut: false,
    early: dayOfMs(window.from - NEAR_MS), late: dayOfMs(window.until + 2 * DAY), before: dayOfMs(window.from - 2 * DAY),
    offsets: new Map(),
  };
  budget.feedSteps = FEED_STEPS;
  budget.deadline = Date.now() + timeMs;
  let blocks = 0;
  let readable = 0;
  try {
    const feed = splitFeed(body, parts > 1 ? (key) => shareOf(key, parts) === part : () => true);
    blocks = feed.blocks;
    feed.cals.forEach((cal, position) => {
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
      const lone: [Block, Block[], Place][] = [
        ...masters.map((b): [Block, Block[], Place] => [b, b.exception ? [] : exceptions.get(b.uid) ?? [], [2 * position, b.index]]),
        ...[...exceptions].filter(([uid]) => !masterUids.has(uid))
          .flatMap(([, list]) => list.map((b): [Block, Block[], Place] => [b, [], [2 * position + 1, list[0].index]])),
      ];
      if (lone.length === 0) return;
      cal.zones.within(cal.tzids, () => {
        let count = 0;
        for (const [b, own, place] of lone) {
          if ((++count & 63) === 0 && Date.now() > budget.deadline) throw new OutOfTime();
          try {
            if (readSeries(r, body, b, own, place)) readable++;
          } catch (e) {
            if (e instanceof OutOfTime) throw e;
            // an event the library cannot follow: the others stand
          }
        }
      });
    });
  } catch (e) {
    if (!(e instanceof OutOfTime)) throw e;
    r.leftOut = true;
  } finally {
    budget.steps = Infinity;
    budget.feedSteps = Infinity;
    budget.deadline = Infinity;
  }
  trim(r);
  return {
    events: r.out.map((f) => recordOf(calendarId, f)),
    order: r.out.map((f) => f.series.place),
    leftOut: r.leftOut,
    blocks,
    readable,
  };
}


/** The occurrences of a feed's events inside `window`, at most MAX_EVENTS, in start order. */
export function readICalendar(body: string, calendarId: string, window: SyncWindow = syncWindow(), timeMs: number = FEED_TIME_MS): FeedResult {
  return joinShares([readFeedShare(body, calendarId, window, timeMs)]);
}

/** The occurrences of a feed's events inside `window`, as event records of `calendarId`. */
export function parseICalendarEvents(body: string, calendarId: string, window: SyncWindow = syncWindow()): CalendarEvent[] {
  return readICalendar(body, calendarId, window).events;
}

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

function attendeesOf(item: ICAL.Component): string[] {
  return firstAttendees(
    item.getAllProperties('attendee').map((p) => {
      const cn = p.getParameter('cn');
      const name = typeof cn === 'string' && cn.trim() !== '' ? cn : String(p.getFirstValue() ?? '');
      return name.replace(/^mailto:/i, '');
    }),
  );
}

const optionalJoin = (joinUrl: string | undefined) => (joinUrl ? { joinUrl } : {});
