import { beforeEach, describe, expect, it } from 'vitest';
import { currentEvent, loadEvents, saveEvents, upcomingEvents, type CalendarEvent } from './events';

const min = 60_000;
const ev = (id: string, start: number, end: number, allDay = false): CalendarEvent => ({
  id, calendarId: 'cal-1', title: id, start: start * min, end: end * min, allDay, attendees: [],
});

beforeEach(() => localStorage.clear());

describe('event queries', () => {
  const list = [ev('all-day', 0, 1440, true), ev('a', 10, 40), ev('b', 30, 60), ev('c', 62, 90), ev('d', 120, 150)];

  it.each([
    [4.9, null], // all-day events never count
    [5, 'a'], // five minutes before the start
    [35, 'b'], // both run: the later start wins
    [57, 'c'], // "c" is five minutes away while "b" still runs
    [90, 'c'], // the end itself is still inside
    [91, null],
  ])('at minute %s the current event is %s', (at, want) => {
    expect(currentEvent(at * min, list)?.id ?? null).toBe(want);
  });

  it('lists the next timed events in store order, not ended, up to the count', () => {
    expect(upcomingEvents(list, 45 * min).map((e) => e.id)).toEqual(['b', 'c', 'd']);
    expect(upcomingEvents(list, 0, 2).map((e) => e.id)).toEqual(['a', 'b']);
    expect(upcomingEvents(list, 200 * min)).toEqual([]);
  });

  it('stores events sorted by start and reads them back', () => {
    saveEvents([ev('late', 50, 60), ev('early', 1, 2)]);
    expect(loadEvents().map((e) => e.id)).toEqual(['early', 'late']);
    expect(currentEvent(1.5 * min)?.id).toBe('early');
  });
});
