// Feeds built to hold the reader: each ends with what it could read, within its bounds.
import { describe, expect, it } from 'vitest';
import { MAX_EVENTS, readICalendar, syncWindow } from './ical';

const window = syncWindow(Date.parse('2027-03-09T12:00:00Z'));
const cal = (...parts: (string | string[])[]) => ['BEGIN:VCALENDAR', ...parts.flat(), 'END:VCALENDAR'].join('\r\n');
const ev = (uid: string, ...lines: string[]) => ['BEGIN:VEVENT', `UID:${uid}`, `SUMMARY:${uid}`, ...lines, 'END:VEVENT'].join('\r\n');
const zone = (rule: string) =>
  ['BEGIN:VTIMEZONE', 'TZID:Bad', 'BEGIN:STANDARD', 'DTSTART:19700101T000000', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0100', rule,
    'END:STANDARD', 'END:VTIMEZONE'].join('\r\n');
const stamp = (ms: number) => new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
const h10 = Date.parse('2027-03-10T10:00:00Z');

describe('hostile feeds', () => {
  it.each<[string, () => string, number, boolean]>([
    // [what, feed, occurrences kept, some left out]
    ['a zone whose rule repeats every second', () => cal(zone('RRULE:FREQ=SECONDLY'), ev('z', 'DTSTART;TZID=Bad:20270310T110000')), 1, false],
    ['a zone whose rule repeats every hour', () => cal(zone('RRULE:FREQ=HOURLY;BYMINUTE=0,30'), ev('z', 'DTSTART;TZID=Bad:20270310T110000')), 1, false],
    // a rule that never matches still has its DTSTART
    ['31 February, daily', () => cal(ev('f', 'DTSTART:20270310T100000Z', 'RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=31')), 1, false],
    ['a fifth Monday of February on the 1st', () => cal(ev('f', 'DTSTART:20270310T100000Z', 'RRULE:FREQ=MONTHLY;BYMONTH=2;BYDAY=5MO;BYMONTHDAY=1')), 1, false],
    ['30 February, yearly', () => cal(ev('f', 'DTSTART:20000301T100000Z', 'RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30')), 0, false],
    ['every second since 2020', () => cal(ev('s', 'DTSTART:20200101T000000Z', 'RRULE:FREQ=SECONDLY')), MAX_EVENTS, true],
    ['every second, a billion times, since 2026', () => cal(ev('s', 'DTSTART:20260101T000000Z', 'RRULE:FREQ=SECONDLY;COUNT=1000000000')), MAX_EVENTS, true],
    ['a billion twice-a-minute steps since 1990', () => cal(ev('s', 'DTSTART:19900101T000000Z', 'RRULE:FREQ=SECONDLY;COUNT=1000000000;BYSECOND=1,2')), 0, false],
    ['1,000 series every second', () => cal(Array.from({ length: 1000 }, (_, i) => ev(`s${i}`, 'DTSTART:20270301T000000Z', 'RRULE:FREQ=SECONDLY'))), MAX_EVENTS, true],
    ['100,000 exceptions of one hourly series', () => cal(ev('x', 'DTSTART:20200101T100000Z', 'DURATION:PT30M', 'RRULE:FREQ=HOURLY'),
      Array.from({ length: 100_000 }, (_, i) => { const t = stamp(Date.UTC(2020, 0, 1, 10 + i)); return ev('x', `RECURRENCE-ID:${t}`, `DTSTART:${t}`, 'DURATION:PT30M'); })), 349, false],
    ['10,000 events in the window', () => cal(Array.from({ length: 10_000 }, (_, i) => ev(`d${i}`, `DTSTART:${stamp(h10 + (10_000 - i) * 60_000)}`, 'DURATION:PT1H'))), MAX_EVENTS, true],
    ['components nested 100,000 deep', () => cal(ev('n', 'DTSTART:20270310T100000Z', Array(100_000).fill('BEGIN:X').join('\r\n'), Array(100_000).fill('END:X').join('\r\n')),
      ev('ok', 'DTSTART:20270311T100000Z'), Array(100_000).fill('BEGIN:Y')), 1, false],
    ['text that is not UTF-8', () => cal(ev('u', 'DTSTART:20270310T100000Z', 'LOCATION:M\uFFFDnchen \uFFFD\uFFFD')), 1, false],
  ])('%s', (_what, feed, kept, leftOut) => {
    const r = readICalendar(feed(), 'c', window);
    expect(r.events.length).toBe(kept);
    expect(r.leftOut).toBe(leftOut);
    expect(r.events.map((e) => e.start)).toEqual([...r.events.map((e) => e.start)].sort((a, b) => a - b));
  }, 60_000);

  it('keeps the first occurrences of the window in start order when it must leave some out', () => {
    const feed = cal(Array.from({ length: 2_000 }, (_, i) => ev(`d${i}`, `DTSTART:${stamp(h10 + (2_000 - i) * 60_000)}`, 'DURATION:PT5M')));
    const { events } = readICalendar(feed, 'c', window);
    expect(events[0].start).toBe(h10 + 60_000);
    expect(events.at(-1)!.start).toBe(h10 + MAX_EVENTS * 60_000);
  });
});
