// Run under several time zones (see package.json): zoned times are fixed instants, floating
// times and all-day dates follow the machine's zone.
import { describe, expect, it } from 'vitest';
import ancientDaily from './fixtures/ancient-daily.ics?raw';
import series from './fixtures/series.ics?raw';
import { findJoinLink, normaliseCalendarLink, parseICalendarEvents, syncWindow } from './ical';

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
