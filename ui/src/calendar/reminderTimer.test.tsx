import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installFetch } from '../test/fetchStandIn';
import { defaultSettings, saveSettings } from '../stores/settings';
import { saveEvents, type CalendarEvent } from './events';
import { useCalendarReminders } from './reminders';

// The synchronisation schedule is not under test here.
vi.mock('./sync', () => ({ useCalendarSync: () => {} }));

const NOW = Date.UTC(2027, 2, 10, 14, 0, 0);
const MIN = 60_000;
const ev = (id: string, start: number): CalendarEvent => ({
  id, calendarId: 'cal-1', title: `Meeting ${id}`, start, end: start + 30 * MIN, allDay: false, attendees: [],
});

let bridge: ReturnType<typeof installFetch>;
const notified = () => bridge.to('/__plugin/notification/notify').map((r) => (r.body as { title: string }).title);

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  bridge = installFetch({ '/__plugin/notification/is_permission_granted': () => ({ json: true }) });
});
afterEach(() => vi.useRealTimers());

it('checks the reminders every 15 s while the main page runs', async () => {
  saveSettings({ ...defaultSettings, notifyBefore: 5, alarmBefore: -1 });
  saveEvents([ev('a', NOW + 3 * MIN)]);
  const Reminders = () => {
    useCalendarReminders();
    return null;
  };
  const root = createRoot(document.createElement('div'));
  await act(async () => root.render(<Reminders />));

  await act(() => vi.advanceTimersByTimeAsync(14_900));
  expect(notified()).toEqual([]);
  await act(() => vi.advanceTimersByTimeAsync(100));
  expect(notified()).toEqual(['Meeting a']);

  // An event stored meanwhile is seen at the next check, 15 s on, and not before.
  saveEvents([ev('a', NOW + 3 * MIN), ev('b', NOW + 4 * MIN)]);
  await act(() => vi.advanceTimersByTimeAsync(14_900));
  expect(notified()).toEqual(['Meeting a']);
  await act(() => vi.advanceTimersByTimeAsync(100));
  expect(notified()).toEqual(['Meeting a', 'Meeting b']);

  // Unmounted, it checks no more.
  await act(async () => root.unmount());
  saveEvents([ev('c', NOW + 4 * MIN)]);
  await act(() => vi.advanceTimersByTimeAsync(60_000));
  expect(notified()).toEqual(['Meeting a', 'Meeting b']);
});
