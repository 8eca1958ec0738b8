import { describe, expect, it } from 'vitest';
import { parseICalendarEvents, syncWindow } from './ical';

const at = (iso: string) => Date.parse(iso);
const stamp = (iso: string) => iso.replace(/[-:]/g, '').replace('.000', '');
const feed = (...events: string[]) => `BEGIN:VCALENDAR\r\nVERSION:2.0\r\n${events.join('')}END:VCALENDAR\r\n`;
const vevent = (uid: string, start: string, end: string, more = '') =>
  `BEGIN:VEVENT\r\nUID:${uid}\r\nSUMMARY:${uid}\r\nDTSTART:${stamp(start)}\r\nDTEND:${stamp(end)}\r\n${more}END:VEVENT\r\n`;

describe('the sync window', () => {
  // The window opens at 2027-03-09T00:00Z (12 hours before noon).
  const window = syncWindow(at('2027-03-09T12:00:00Z'));

  it('keeps an event that began before it and is still running, and drops one that ended before it', () => {
    const events = parseICalendarEvents(
      feed(
        vevent('conference', '2027-03-07T09:00:00Z', '2027-03-10T17:00:00Z'),
        vevent('overnight', '2027-03-08T22:00:00Z', '2027-03-09T02:00:00Z'),
        vevent('ended', '2027-03-08T20:00:00Z', '2027-03-08T23:00:00Z'),
        // a daily series: the occurrence from 22:00 the day before runs into the window
        vevent('late-shift', '2027-03-01T22:00:00Z', '2027-03-02T03:00:00Z', 'RRULE:FREQ=DAILY;COUNT=30\r\n'),
      ),
      'cal-w',
      window,
    );
    const found = events.map((e) => [e.title, new Date(e.start).toISOString()]);
    expect(found).toContainEqual(['conference', '2027-03-07T09:00:00.000Z']);
    expect(found).toContainEqual(['overnight', '2027-03-08T22:00:00.000Z']);
    expect(found).toContainEqual(['late-shift', '2027-03-08T22:00:00.000Z']);
    expect(found.filter(([t]) => t === 'ended')).toEqual([]);
    expect(found.filter(([t]) => t === 'late-shift').map(([, s]) => s)).not.toContain('2027-03-07T22:00:00.000Z');
  });

  // [what, the events' lines, [start, end] of every occurrence kept]
  const lines = (uid: string, ...more: string[]) => `BEGIN:VEVENT\r\nUID:${uid}\r\nSUMMARY:${uid}\r\n${more.map((l) => l + '\r\n').join('')}END:VEVENT\r\n`;
  it.each<[string, string, [string, string][]]>([
    ['a DURATION of 90 days begun 67 days before', lines('a', 'DTSTART:20270101T100000Z', 'DURATION:P90D'),
      [['2027-01-01T10:00:00.000Z', '2027-04-01T10:00:00.000Z']]],
    ['a DURATION in weeks', lines('a', 'DTSTART:20261215T100000Z', 'DURATION:P13W'), [['2026-12-15T10:00:00.000Z', '2027-03-16T10:00:00.000Z']]],
    ['a DURATION of days and hours', lines('a', 'DTSTART:20270120T000000Z', 'DURATION:P48DT12H'), [['2027-01-20T00:00:00.000Z', '2027-03-09T12:00:00.000Z']]],
    ['a DURATION that ends half a day before', lines('a', 'DTSTART:20270120T000000Z', 'DURATION:P47DT12H'), []],
    ['an hour long, 67 days before', lines('a', 'DTSTART:20270101T100000Z', 'DURATION:PT1H'), []],
    ['a DTEND before its DTSTART, inside the window', lines('a', 'DTSTART:20270310T100000Z', 'DTEND:20260310T100000Z'),
      [['2027-03-10T10:00:00.000Z', '2027-03-10T10:00:00.000Z']]],
    ['a yearly series 90 days long', lines('a', 'DTSTART:20200101T100000Z', 'DURATION:P90D', 'RRULE:FREQ=YEARLY'),
      [['2027-01-01T10:00:00.000Z', '2027-04-01T10:00:00.000Z']]],
    ['a monthly series of three, 80 days each', lines('a', 'DTSTART:20261220T100000Z', 'DURATION:P80D', 'RRULE:FREQ=MONTHLY;COUNT=3'), [
      ['2026-12-20T10:00:00.000Z', '2027-03-10T10:00:00.000Z'],
      ['2027-01-20T10:00:00.000Z', '2027-04-10T10:00:00.000Z'],
      ['2027-02-20T10:00:00.000Z', '2027-05-11T10:00:00.000Z'],
    ]],
    // ended by its UNTIL six weeks before the window, its last occurrences still run into it
    ['a daily series ended before the window, 45 days each', lines('a', 'DTSTART:20200101T100000Z', 'DURATION:P45D', 'RRULE:FREQ=DAILY;UNTIL=20270125T100000Z'),
      [23, 24, 25].map((d): [string, string] => [`2027-01-${d}T10:00:00.000Z`, new Date(Date.UTC(2027, 0, d + 45, 10)).toISOString()])],
    ['a daily series ended before the window', lines('a', 'DTSTART:20200101T100000Z', 'DURATION:PT1H', 'RRULE:FREQ=DAILY;UNTIL=20270125T100000Z'), []],
    ['a series whose UNTIL comes before its own start', lines('a', 'DTSTART:20270310T100000Z', 'DURATION:PT1H', 'RRULE:FREQ=DAILY;UNTIL=20200101T000000Z'),
      [['2027-03-10T10:00:00.000Z', '2027-03-10T11:00:00.000Z']]],
    ['an occurrence moved 67 days before and made 90 days long',
      lines('a', 'DTSTART:20200101T100000Z', 'DURATION:PT1H', 'RRULE:FREQ=YEARLY')
        + lines('a', 'RECURRENCE-ID:20270101T100000Z', 'DTSTART:20270101T120000Z', 'DTEND:20270401T120000Z'),
      [['2027-01-01T12:00:00.000Z', '2027-04-01T12:00:00.000Z']]],
  ])('%s', (_what, events, want) => {
    const found = parseICalendarEvents(feed(events), 'cal-w', window).map((e) => [new Date(e.start).toISOString(), new Date(e.end).toISOString()]);
    expect(found).toEqual(want);
  });
});
