// Feeds with more occurrences in the window than are kept: read whole or in shares, they keep the
// same first occurrences, in start order and, where starts are equal, in feed order.
import { describe, expect, it } from 'vitest';
import ancientDaily from './fixtures/ancient-daily.ics?raw';
import davx5 from './fixtures/davx5-bad-line.ics?raw';
import google from './fixtures/google-export.ics?raw';
import multiObject from './fixtures/multi-object.ics?raw';
import outlook from './fixtures/outlook-windows-zones.ics?raw';
import rfcCorners from './fixtures/rfc-corners.ics?raw';
import series from './fixtures/series.ics?raw';
import { joinShares, MAX_EVENTS, readFeedShare, readICalendar, syncWindow, type FeedResult } from './ical';

// From 2027-03-09T00:00Z to 2027-03-23T12:00Z.
const window = syncWindow(Date.parse('2027-03-09T12:00:00Z'));
const MIN = 60_000;
const p2 = (n: number) => String(n).padStart(2, '0');

// A zone of the feed's own that moves from +01:00 to +02:00 inside the window.
const SHIFT = ['BEGIN:VTIMEZONE', 'TZID:Shift',
  'BEGIN:STANDARD', 'DTSTART:19700101T000000', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0100', 'END:STANDARD',
  'BEGIN:DAYLIGHT', 'DTSTART:20270314T020000', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'END:DAYLIGHT',
  'END:VTIMEZONE'];
type Kind = 'utc' | 'floating' | 'shift';
const KINDS: Kind[] = ['utc', 'floating', 'shift'];
const SERIES = 1200;

/** The instant of a wall-clock time on a March 2027 day. */
function instant(kind: Kind, day: number, minutes: number): number {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (kind === 'floating') return new Date(2027, 2, day, h, m).getTime();
  const wall = Date.UTC(2027, 2, day, h, m);
  if (kind === 'utc') return wall;
  return wall - (wall < Date.UTC(2027, 2, 14, 2) ? 60 : 120) * MIN;
}

// Daily half-hour series begun in January at times spread over the day (none in the changing
// hour), every seventh at 09:00; one occurrence of series 3 moved to the window's first minutes;
// two exceptions without their series at 09:00 UTC on the first day.
const seriesKind = (i: number) => KINDS[i % 3];
const seriesTime = (i: number) => {
  const t = i % 7 === 0 ? 540 : (i * 37) % 1440;
  return Math.floor(t / 60) === 2 ? t + 60 : t;
};
function crowdedFeed(): string {
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', ...SHIFT];
  for (let i = 0; i < SERIES; i++) {
    const t = seriesTime(i);
    const wall = `202701${p2(1 + (i % 28))}T${p2(Math.floor(t / 60))}${p2(t % 60)}00`;
    const start = { utc: `DTSTART:${wall}Z`, floating: `DTSTART:${wall}`, shift: `DTSTART;TZID=Shift:${wall}` }[seriesKind(i)];
    lines.push('BEGIN:VEVENT', `UID:s${i}`, `SUMMARY:s${i}`, start, 'DURATION:PT30M', 'RRULE:FREQ=DAILY', 'END:VEVENT');
  }
  const t3 = seriesTime(3);
  lines.push('BEGIN:VEVENT', 'UID:s3', 'SUMMARY:s3 moved', `RECURRENCE-ID:20270310T${p2(Math.floor(t3 / 60))}${p2(t3 % 60)}00Z`,
    'DTSTART:20270309T001000Z', 'DURATION:PT30M', 'END:VEVENT');
  for (const o of ['o1', 'o2']) {
    lines.push('BEGIN:VEVENT', `UID:${o}`, `SUMMARY:${o}`, 'RECURRENCE-ID:20270301T090000Z', 'DTSTART:20270309T090000Z',
      'DURATION:PT30M', 'END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return lines.join('\r\n');
}

/** The ids the reading must keep, worked out occurrence by occurrence. */
function expectedIds(): string[] {
  const all: { id: string; start: number; rank: number; index: number }[] = [];
  const add = (uid: string, start: number, rank: number, index: number) => {
    if (start + 30 * MIN >= window.from && start <= window.until) all.push({ id: `cal-c:${uid}:${start}`, start, rank, index });
  };
  for (let i = 0; i < SERIES; i++) {
    for (let day = 8; day <= 24; day++) {
      if (i === 3 && day === 10) continue;
      add(`s${i}`, instant(seriesKind(i), day, seriesTime(i)), 0, i);
    }
  }
  add('s3', Date.UTC(2027, 2, 9, 0, 10), 0, 3);
  add('o1', Date.UTC(2027, 2, 9, 9), 1, SERIES + 1);
  add('o2', Date.UTC(2027, 2, 9, 9), 1, SERIES + 2);
  all.sort((a, b) => a.start - b.start || a.rank - b.rank || a.index - b.index);
  return all.slice(0, MAX_EVENTS).map((o) => o.id);
}

const inShares = (body: string, parts: number, id = 'cal-c'): FeedResult =>
  joinShares(Array.from({ length: parts }, (_, part) => readFeedShare(body, id, window, 60_000, part, parts)));

describe('a feed with more occurrences than are kept', () => {
  const body = crowdedFeed();
  const want = expectedIds();

  it.each([1, 2, 3, 4])('keeps the first ones of the window, read in %i share(s)', (parts) => {
    const { events, leftOut } = parts === 1 ? readICalendar(body, 'cal-c', window, 60_000) : inShares(body, parts);
    expect(leftOut).toBe(true);
    expect(events.map((e) => e.id)).toEqual(want);
    expect(events.find((e) => e.id.startsWith('cal-c:s3:' + Date.UTC(2027, 2, 9, 0, 10)))!.title).toBe('s3 moved');
  }, 60_000);
});

describe('reading in shares', () => {
  it.each<[string, string]>([
    ['series and exceptions', series], ['a series since 2021', ancientDaily], ['a Google export', google],
    ['several objects', multiObject], ['Windows zone names', outlook], ['bad lines', davx5], ['RFC corners', rfcCorners],
    ['all of them at once', [series, google, multiObject, rfcCorners, outlook].join('\r\n')],
  ])('gives what one reading gives: %s', (_what, body) => {
    const whole = readICalendar(body, 'cal-s', window);
    for (const parts of [2, 3]) expect(inShares(body, parts, 'cal-s')).toEqual(whole);
  });

  it('says that nothing could be read only when no share could read anything', () => {
    const unreadable = ['BEGIN:VCALENDAR', ...['a', 'b', 'c', 'd'].flatMap((u) => ['BEGIN:VEVENT', `UID:${u}`, 'DTSTART:2021', 'END:VEVENT']),
      'END:VCALENDAR'].join('\r\n');
    expect(() => inShares(unreadable, 3)).toThrow(/could be read/);
    const oneGood = unreadable.replace('END:VCALENDAR', 'BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20270310T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR');
    expect(inShares(oneGood, 3).events.map((e) => e.id)).toEqual([`cal-c:e:${Date.UTC(2027, 2, 10, 10)}`]);
  });
});
