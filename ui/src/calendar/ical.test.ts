// Run under several time zones (see vitest.config.ts): zoned times are fixed instants, floating
// times and all-day dates follow the machine's zone.
import { describe, expect, it } from 'vitest';
import ancientDaily from './fixtures/ancient-daily.ics?raw';
import davx5 from './fixtures/davx5-bad-line.ics?raw';
import google from './fixtures/google-export.ics?raw';
import moreShapes from './fixtures/more-shapes.ics?raw';
import multiObject from './fixtures/multi-object.ics?raw';
import outlook from './fixtures/outlook-windows-zones.ics?raw';
import rfcCorners from './fixtures/rfc-corners.ics?raw';
import series from './fixtures/series.ics?raw';
import { findJoinLink, normaliseCalendarLink, NOTHING_READABLE, parseICalendarEvents, readICalendar, syncWindow } from './ical';
import { ianaZoneOf } from './zones';

const at = (iso: string) => Date.parse(iso);
const local = (...parts: [number, number, number, number?]) => new Date(parts[0], parts[1] - 1, parts[2], parts[3] ?? 0).getTime();
const window = syncWindow(at('2027-03-09T12:00:00Z'));

describe('iCalendar feed', () => {
  const events = parseICalendarEvents(series, 'cal-x', window);
  const summary = events
    .map((e) => ({ id: e.id, title: e.title, start: e.start, end: e.end, allDay: e.allDay }))
    .sort((a, b) => a.start - b.start || a.title.localeCompare(b.title));

  it('expands every series inside the window with its own exceptions', () => {
    const expected = [
      { id: 'cal-x:planning@example.com:' + at('2027-03-11T14:00:00Z'), title: 'Planning', start: at('2027-03-11T14:00:00Z'), end: at('2027-03-11T15:00:00Z'), allDay: false },
      { id: 'cal-x:standup@example.com:' + at('2027-03-11T14:00:00Z'), title: 'Stand-up', start: at('2027-03-11T14:00:00Z'), end: at('2027-03-11T14:15:00Z'), allDay: false },
      { id: 'cal-x:floating@example.com:' + local(2027, 3, 12, 15), title: 'Lunch', start: local(2027, 3, 12, 15), end: local(2027, 3, 12, 16), allDay: false },
      { id: 'cal-x:orphan@example.com:' + at('2027-03-13T15:00:00Z'), title: 'Orphan', start: at('2027-03-13T15:00:00Z'), end: at('2027-03-13T15:30:00Z'), allDay: false },
      { id: 'cal-x:holiday@example.com:' + local(2027, 3, 16), title: 'Holiday', start: local(2027, 3, 16), end: local(2027, 3, 17), allDay: true },
      // after the change to daylight saving time, 09:00 in New York is 13:00 UTC
      { id: 'cal-x:standup@example.com:' + at('2027-03-18T13:00:00Z'), title: 'Stand-up (demo day)', start: at('2027-03-18T13:00:00Z'), end: at('2027-03-18T13:30:00Z'), allDay: false },
      { id: 'cal-x:planning@example.com:' + at('2027-03-19T15:00:00Z'), title: 'Planning (moved)', start: at('2027-03-19T15:00:00Z'), end: at('2027-03-19T16:00:00Z'), allDay: false },
      { id: 'cal-x:planning@example.com:' + at('2027-03-22T13:00:00Z'), title: 'Planning', start: at('2027-03-22T13:00:00Z'), end: at('2027-03-22T14:00:00Z'), allDay: false },
    ].sort((a, b) => a.start - b.start || a.title.localeCompare(b.title));
    expect(summary).toEqual(expected);
  });

  it('takes join links and attendees from the occurrence, the master giving the address', () => {
    const moved = events.find((e) => e.title === 'Planning (moved)')!;
    expect(moved.joinUrl).toBe('https://us02web.zoom.us/j/123?pwd=x');
    expect(moved.location).toBe('Room 4 https://us02web.zoom.us/j/123?pwd=x)');
    expect(moved.attendees).toEqual(['Ana Lima', 'bo@example.com']);
    const plain = events.find((e) => e.title === 'Planning')!;
    expect(plain.joinUrl).toBe('https://meet.google.com/abc-defg-hij');
    expect(plain.attendees).toEqual(['Ana Lima']);
    expect(events.find((e) => e.title === 'Stand-up')!.joinUrl).toBeUndefined();
  });

  it('reaches the window of a series that began thousands of steps before it', () => {
    const titles = parseICalendarEvents(ancientDaily, 'cal-y', window).map((e) => e.title);
    expect(titles.filter((t) => t === 'Daily since 2021')).toHaveLength(15);
    expect(titles.filter((t) => t === 'Daily since March')).toHaveLength(15);
  });
});

// [title, start, end] of every occurrence in the window, in start order.
type Row = [string, number, number];
const rows = (body: string, id = 'cal-t'): Row[] =>
  parseICalendarEvents(body, id, window)
    .map((e): Row => [e.title, e.start, e.end])
    .sort((a, b) => a[1] - b[1] || a[0].localeCompare(b[0]));
const sorted = (list: Row[]) => [...list].sort((a, b) => a[1] - b[1] || a[0].localeCompare(b[0]));
const utc = (title: string, from: string, to: string): Row => [title, at(from), at(to)];

describe('feeds as they come', () => {
  const standup = (day: number, hour: string, title = 'Stand-up'): Row => {
    const [h, m] = hour.split(':').map(Number);
    const s = Date.UTC(2027, 2, day, h, m);
    return [title, s, s + (title === 'Stand-up' ? 15 : 15) * 60_000];
  };
  it.each<[string, string, () => Row[]]>([
    // A weekday stand-up since 2016: occurrence 2,900 or so falls in the window; one day off, one moved.
    ['a Google export', google, () => [
      standup(9, '14:30'), standup(11, '14:30'), standup(12, '16:00', 'Stand-up (late)'),
      standup(15, '13:30'), standup(16, '13:30'), standup(17, '13:30'), standup(18, '13:30'), standup(19, '13:30'),
      standup(22, '13:30'), ['Offsite', local(2027, 3, 15), local(2027, 3, 16)],
    ]],
    // No VTIMEZONE: Windows and IANA names are the platform's zones; an unknown one stays floating.
    ['Outlook with Windows zone names', outlook, () => [
      utc('Budget review', '2027-03-10T18:49:00Z', '2027-03-10T19:49:00Z'),
      utc('Jour fixe', '2027-03-15T09:00:00Z', '2027-03-15T10:00:00Z'),
      utc('Review', '2027-03-16T10:00:00Z', '2027-03-16T10:30:00Z'),
      utc('Vienna call', '2027-03-17T08:00:00Z', '2027-03-17T09:00:00Z'),
      ['Somewhere', local(2027, 3, 18, 9), local(2027, 3, 18, 10)],
      utc('Jour fixe', '2027-03-22T09:00:00Z', '2027-03-22T10:00:00Z'),
    ]],
    // Three VCALENDARs, each with its own zone "Office" (the third has none).
    ['several objects in one stream', multiObject, () => [
      utc('First object', '2027-03-10T08:00:00Z', '2027-03-10T09:00:00Z'),
      utc('Second object', '2027-03-11T03:30:00Z', '2027-03-11T04:30:00Z'),
      ['Third object', local(2027, 3, 12, 9), local(2027, 3, 12, 10)],
    ]],
    // A start that cannot be read loses its event; a property that cannot be read loses its line,
    // a rule part that cannot be read that part (BYDAY=XX,MO is read as BYDAY=MO).
    ['a DAVx5 export with bad lines', davx5, () => [
      utc('Dentist', '2027-03-10T08:00:00Z', '2027-03-10T09:00:00Z'),
      utc('Gym', '2027-03-15T17:00:00Z', '2027-03-15T18:00:00Z'),
      utc('Gym', '2027-03-22T17:00:00Z', '2027-03-22T18:00:00Z'),
      utc('Book club', '2027-03-15T18:00:00Z', '2027-03-15T19:00:00Z'),
      utc('Piano', '2027-03-17T16:00:00Z', '2027-03-17T16:45:00Z'),
    ]],
    ['RFC corners', rfcCorners, () => [
      // DTSTART off the rule is the first occurrence and the first of the COUNT
      utc('Kick-off on a Wednesday', '2027-03-10T15:00:00Z', '2027-03-10T16:00:00Z'),
      utc('No UID, series', '2027-03-11T10:00:00Z', '2027-03-11T10:30:00Z'),
      utc('Kick-off on a Wednesday', '2027-03-12T15:00:00Z', '2027-03-12T16:00:00Z'),
      utc('No UID, series', '2027-03-12T10:00:00Z', '2027-03-12T10:30:00Z'),
      // events without a UID are series of their own, not one another's exceptions
      utc('No UID, moved', '2027-03-13T10:00:00Z', '2027-03-13T10:30:00Z'),
      // before a zone's first observance its TZOFFSETFROM holds
      utc("Before the zone's first observance", '2027-03-14T10:00:00Z', '2027-03-14T11:00:00Z'),
    ]],
    // iCloud (a zone of its own, dates, a birthday since 1990), Thunderbird (EXDATE in a zone),
    // Exchange (a quoted zone name of its own), RDATEs, a dated series ended by a date.
    ['shapes of several exporters', moreShapes, () => [
      utc('Call with the west coast', '2027-03-15T16:00:00Z', '2027-03-15T17:00:00Z'),
      ['Trip', local(2027, 3, 12), local(2027, 3, 15)],
      ['Birthday', local(2027, 3, 14), local(2027, 3, 15)],
      utc('Team', '2027-03-10T08:00:00Z', '2027-03-10T09:00:00Z'),
      utc('Team', '2027-03-15T08:00:00Z', '2027-03-15T09:00:00Z'),
      utc('Team', '2027-03-22T08:00:00Z', '2027-03-22T09:00:00Z'),
      utc('Steering group', '2027-03-22T13:00:00Z', '2027-03-22T14:00:00Z'),
      utc('Workshop', '2027-03-10T08:00:00Z', '2027-03-10T08:30:00Z'),
      utc('Workshop', '2027-03-12T08:00:00Z', '2027-03-12T08:30:00Z'),
      utc('Workshop', '2027-03-19T08:00:00Z', '2027-03-19T08:30:00Z'),
      // the day that ends at local midnight of 9 March reaches the window only west of UTC
      ...(local(2027, 3, 9) >= window.from ? [['Bins', local(2027, 3, 8), local(2027, 3, 9)] as Row] : []),
      ['Bins', local(2027, 3, 15), local(2027, 3, 16)],
    ]],
  ])('%s', (_name, body, expected) => {
    expect(rows(body)).toEqual(sorted(expected()));
  });

  it('keeps the attendees that can be read and ids apart for events without a UID', () => {
    const events = parseICalendarEvents(outlook + rfcCorners, 'cal-t', window);
    expect(events.find((e) => e.title === 'Review')!.attendees).toEqual(['Ana Lima']);
    const ids = events.filter((e) => e.title.startsWith('No UID')).map((e) => e.id);
    expect(new Set(ids).size).toBe(3);
    expect(ids.every((id) => /^cal-t:~[0-9a-z]+:\d+$/.test(id))).toBe(true);
  });

  it('reads a feed the same alone and after a feed with a conflicting zone', () => {
    const berlinAsPlus3 = multiObject.replace(/TZID:Office/g, 'TZID:Europe/Berlin').replace(/TZID=Office/g, 'TZID=Europe/Berlin').replace(/\+0100/g, '+0300');
    const alone = rows(outlook);
    const conflict = rows(berlinAsPlus3);
    expect(conflict[0]).toEqual(utc('First object', '2027-03-10T06:00:00Z', '2027-03-10T07:00:00Z'));
    expect(rows(outlook)).toEqual(alone);
    expect(rows(berlinAsPlus3)).toEqual(conflict);
  });

  it('says so in its own words when nothing can be read', () => {
    expect(() => readICalendar('BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:2021\r\nEND:VEVENT\r\nEND:VCALENDAR', 'c', window)).toThrow(NOTHING_READABLE);
    expect(readICalendar('BEGIN:VCALENDAR\r\nEND:VCALENDAR', 'c', window)).toEqual({ events: [], leftOut: false });
  });

  it.each([
    ['Eastern Standard Time', 'America/New_York'],
    ['w. europe standard time', 'Europe/Berlin'],
    ['/freeassociation.sourceforge.net/Tzfile/Asia/Kolkata', 'Asia/Kolkata'],
    ['America/Argentina/Buenos_Aires', 'America/Argentina/Buenos_Aires'],
    ['EST', null],
    ['Mars Standard Time', null],
    ['+05:30', null],
  ])('the zone %j is %j', (tzid, want) => {
    expect(ianaZoneOf(tzid)).toBe(want);
  });
});

describe('recurrence rules with parts that cannot be read', () => {
  // The event starts on Wednesday 10 March 2027 at 10:00 UTC; the window runs to 23 March noon.
  const days = (rule: string) =>
    rows(`BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:r\r\nSUMMARY:r\r\nDTSTART:20270310T100000Z\r\nDURATION:PT1H\r\nRRULE:${rule}\r\nEND:VEVENT\r\nEND:VCALENDAR`)
      .map(([, start]) => new Date(start).toISOString().slice(5, 10));
  it.each<[string, string[]]>([
    // a part that cannot be read is left out and the rest of the rule stands
    ['FREQ=WEEKLY;BYDAY=XX', ['03-10', '03-17']],
    ['FREQ=WEEKLY;BYDAY=MO,XX', ['03-10', '03-15', '03-22']],
    ['FREQ=WEEKLY;BYDAY=MO,WE;BYMONTH=3,13', ['03-10', '03-15', '03-17', '03-22']],
    ['FREQ=DAILY;BYHOUR=25;COUNT=2', ['03-10', '03-11']],
    ['FREQ=DAILY;INTERVAL=x;COUNT=3', ['03-10', '03-11', '03-12']],
    ['FREQ=DAILY;WKST=XX;COUNT=2', ['03-10', '03-11']],
    ['FREQ=DAILY;BYMONTH=3,,4;COUNT=2', ['03-10', '03-11']],
    // names and values in any case; extensions and unknown names are passed over
    ['freq=weekly;byday=mo,we;count=3', ['03-10', '03-15', '03-17']],
    ['FREQ=WEEKLY;X-NAME=foo;COUNT=2', ['03-10', '03-17']],
    ['FREQ=WEEKLY;RSCALE=GREGORIAN;BYDAY=XX;COUNT=2', ['03-10', '03-17']],
    // no readable FREQ, or an end that cannot be read: the event is a single one
    ['FREQ=FOO;BYDAY=MO', ['03-10']],
    ['BYDAY=MO', ['03-10']],
    ['FREQ=DAILY;COUNT=abc', ['03-10']],
    ['FREQ=DAILY;UNTIL=2021', ['03-10']],
    // a count of none is the start alone, not a series without end
    ['FREQ=DAILY;COUNT=0', ['03-10']],
  ])('%s', (rule, want) => {
    expect(days(rule)).toEqual(want);
  });
});

describe('links and join addresses', () => {
  it.each([
    ['  webcal://example.com/a.ics ', 'https://example.com/a.ics'],
    ['WEBCAL://example.com/b.ics', 'https://example.com/b.ics'],
    ['HTTP://example.com/c.ics', 'HTTP://example.com/c.ics'],
    ['ftp://example.com/d.ics', ''],
    ['example.com/e.ics', ''],
    ['   ', ''],
  ])('%j becomes %j', (given, want) => {
    expect(normaliseCalendarLink(given)).toBe(want);
  });

  it.each([
    [['Join: https://teams.microsoft.com/l/meetup-join/19%3a<br>'], 'https://teams.microsoft.com/l/meetup-join/19%3a'],
    [[undefined, 'see "https://acme.webex.com/meet/bo" now'], 'https://acme.webex.com/meet/bo'],
    [['https://zoom.us/'], undefined],
    [['https://example.com/j/1', 'HTTPS://MEET.JIT.SI/Room]'], 'HTTPS://MEET.JIT.SI/Room'],
    [['https://whereby.com/team', 'https://meet.google.com/x'], 'https://whereby.com/team'],
  ])('findJoinLink(%j) is %j', (texts, want) => {
    expect(findJoinLink(...texts)).toBe(want);
  });
});
