import { beforeEach, describe, expect, it } from 'vitest';
import { installFetch } from '../test/fetchStandIn';
import { keys, remindersFiredStore, snoozesStore } from '../stores/keys';
import { saveSettings, defaultSettings, type Settings } from '../stores/settings';
import { saveEvents, type CalendarEvent } from './events';
import { alarmMark, checkReminders, eventWhenText, markFired, notifyMark, snoozeEvent, startsInText, testAlarm } from './reminders';

const MIN = 60_000;
const NOW = Date.UTC(2027, 2, 10, 14, 0, 0);

const ev = (id: string, startIn: number, more: Partial<CalendarEvent> = {}): CalendarEvent => ({
  id,
  calendarId: 'cal-1',
  title: `Meeting ${id}`,
  start: NOW + startIn,
  end: NOW + startIn + 30 * MIN,
  allDay: false,
  attendees: [],
  ...more,
});

let bridge: ReturnType<typeof installFetch>;
let granted: boolean;
let answer: 'granted' | 'denied';

beforeEach(() => {
  localStorage.clear();
  granted = true;
  answer = 'granted';
  bridge = installFetch({
    '/__plugin/notification/is_permission_granted': () => ({ json: granted }),
    '/__plugin/notification/request_permission': () => ({ json: answer }),
  });
});

const settle = () => new Promise((r) => setTimeout(r, 0));
const notified = () => bridge.to('/__plugin/notification/notify').map((r) => r.body as { title: string; body: string });
const rung = () => bridge.to('/__ipc/show_alarm').map((r) => (r.body as { payload: { event: CalendarEvent; sound: string; repeat: boolean } }).payload);
const setup = (events: CalendarEvent[], s: Partial<Settings> = {}) => {
  saveSettings({ ...defaultSettings, ...s });
  saveEvents(events);
};
const check = async (at: number) => {
  checkReminders(at);
  await settle();
  await settle();
};

describe('reminder check', () => {
  it('notifies once at the first check after the lead time, and rings the alarm at its own', async () => {
    setup([ev('e1', 6 * MIN, { joinUrl: 'https://v.example/1' })], { notifyBefore: 5, alarmBefore: 1, alarmSound: 'bell', alarmRepeat: false });
    await check(NOW + 59_000);
    expect(notified()).toEqual([]);
    await check(NOW + MIN + 10_000);
    expect(notified()).toEqual([{ title: 'Meeting e1', body: 'Starts in 5 min. Open Lettrick to join and record.' }]);
    expect(rung()).toEqual([]);
    await check(NOW + MIN + 25_000);
    expect(notified()).toHaveLength(1);
    await check(NOW + 5 * MIN);
    expect(rung()).toEqual([{ event: ev('e1', 6 * MIN, { joinUrl: 'https://v.example/1' }), sound: 'bell', repeat: false }]);
    await check(NOW + 5 * MIN + 15_000);
    expect(rung()).toHaveLength(1);
    // What a restart finds: the marks are stored.
    expect(Object.keys(remindersFiredStore.load()).sort()).toEqual([alarmMark(ev('e1', 6 * MIN)), notifyMark(ev('e1', 6 * MIN))].sort());
  });

  it.each([
    ['at the start, first seen 90 s late', { notifyBefore: 0, alarmBefore: -1 }, ev('late', -90_000), ['Started.']],
    ['at the start, on time', { notifyBefore: 0, alarmBefore: -1 }, ev('now', 0), ['Starting now.']],
    ['first seen 3 minutes late', { notifyBefore: 0, alarmBefore: 0 }, ev('gone', -3 * MIN), []],
    ['all day', { notifyBefore: 5, alarmBefore: 5 }, ev('day', MIN, { allDay: true }), []],
    ['both lead times off', { notifyBefore: -1, alarmBefore: -1 }, ev('off', 0), []],
    ['online only, no join link', { remindFor: 'online' as const, notifyBefore: 5, alarmBefore: 5 }, ev('room', MIN), []],
    ['online only, with a link', { remindFor: 'online' as const, notifyBefore: 5, alarmBefore: -1 }, ev('call', MIN, { joinUrl: 'https://v.example/2' }),
      ['Starts in 1 min. Open Lettrick to join and record.']],
  ])('%s', async (_name, s, event, bodies) => {
    setup([event], s);
    await check(NOW);
    expect(notified().map((n) => n.body)).toEqual(bodies);
    if (bodies.length === 0) expect(rung()).toEqual([]);
  });

  it('reminds again when the event moves to a later start', async () => {
    setup([ev('e1', 2 * MIN)], { notifyBefore: 5, alarmBefore: 5 });
    await check(NOW);
    saveEvents([ev('e1', 60 * MIN)]);
    await check(NOW + 55 * MIN);
    expect(notified().map((n) => n.body)).toEqual(['Starts in 2 min.', 'Starts in 5 min.']);
    expect(rung()).toHaveLength(2);
  });

  it('asks for permission when not granted, and a refusal shows nothing', async () => {
    setup([ev('a', MIN), ev('b', MIN)], { notifyBefore: 5, alarmBefore: -1 });
    granted = false;
    answer = 'denied';
    await check(NOW);
    expect(bridge.to('/__plugin/notification/request_permission').length).toBeGreaterThan(0);
    expect(notified()).toEqual([]);
    // The mark is set all the same: no second try at the next check.
    answer = 'granted';
    await check(NOW + 15_000);
    expect(notified()).toEqual([]);
  });
});

describe('snoozes', () => {
  it('rings each expired snooze once and removes it; a later snooze replaces an earlier one', async () => {
    setup([ev('a', -MIN), ev('b', 0), ev('c', 0), ev('ended', -40 * MIN)], { notifyBefore: -1, alarmBefore: -1 });
    snoozeEvent({ id: 'a' }, 5, NOW - 5 * MIN);
    snoozeEvent({ id: 'b' }, 1, NOW - 2 * MIN);
    snoozeEvent({ id: 'c' }, 1, NOW - 2 * MIN);
    snoozeEvent({ id: 'c' }, 10, NOW - 2 * MIN);
    snoozeEvent({ id: 'ended' }, 5, NOW - 5 * MIN);
    snoozeEvent({ id: 'unknown' }, 5, NOW - 5 * MIN);
    expect(snoozesStore.load().c).toBe(NOW + 8 * MIN);
    await check(NOW);
    expect(rung().map((p) => p.event.id).sort()).toEqual(['a', 'b']);
    expect(snoozesStore.load()).toEqual({ c: NOW + 8 * MIN });
    await check(NOW + 15_000);
    expect(rung()).toHaveLength(2);
    await check(NOW + 8 * MIN);
    expect(rung().map((p) => p.event.id).slice(2)).toEqual(['c']);
    expect(snoozesStore.load()).toEqual({});
  });

  it('ignores an event without an id', () => {
    snoozeEvent({}, 5, NOW);
    expect(localStorage.getItem(keys.snoozes)).toBeNull();
  });
});

describe('marks', () => {
  it('a new mark drops the ones 48 hours old', () => {
    markFired('n:old@1', NOW - 48 * 60 * MIN);
    markFired('n:kept@1', NOW - 47 * 60 * MIN);
    markFired('a:new@1', NOW);
    expect(remindersFiredStore.load()).toEqual({ 'n:kept@1': NOW - 47 * 60 * MIN, 'a:new@1': NOW });
  });
});

describe('texts', () => {
  it.each([
    [5 * MIN - 15_000, 'Starts in 5 min'],
    [90_000, 'Starts in 2 min'],
    [29_000, 'Starting now'],
    [0, 'Starting now'],
    [-MIN, 'Starting now'],
    [-MIN - 1, 'Started'],
  ])('start %i ms ahead reads %s', (ahead, text) => {
    expect(startsInText({ start: NOW + ahead }, NOW)).toBe(text);
  });

  it('names today and tomorrow, else the date', () => {
    const at = (d: number, h: number, m = 0) => new Date(2027, 2, d, h, m).getTime();
    const now = at(10, 9);
    const time = (ms: number) => new Date(ms).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
    expect(eventWhenText({ start: at(10, 23, 30), end: at(11, 0, 30) }, now)).toBe(`Today, ${time(at(10, 23, 30))} to ${time(at(11, 0, 30))}`);
    expect(eventWhenText({ start: at(11, 0, 0), end: at(11, 1) }, now)).toMatch(/^Tomorrow, /);
    const later = new Date(at(12, 10)).toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
    expect(eventWhenText({ start: at(12, 10), end: at(12, 11) }, now)).toBe(`${later}, ${time(at(12, 10))} to ${time(at(12, 11))}`);
  });
});

it('the test alarm rings a made-up event a minute ahead with the sound settings', async () => {
  saveSettings({ ...defaultSettings, alarmSound: 'digital', alarmRepeat: true });
  await testAlarm(NOW);
  expect(rung()).toEqual([
    {
      event: { id: 'test', calendarId: 'test', title: 'Test alarm: weekly team sync', start: NOW + MIN, end: NOW + 31 * MIN, allDay: false,
        joinUrl: 'https://meet.google.com/', attendees: [] },
      sound: 'digital',
      repeat: true,
    },
  ]);
});
