// Notifications and alarms before calendar events, and snoozed alarms; run by the main page.
import { useEffect } from 'react';
import { commands, notifyUser } from '../native';
import { remindersFiredStore, snoozesStore } from '../stores/keys';
import { loadSettings, type AlarmSound } from '../stores/settings';
import { loadEvents, type CalendarEvent } from './events';

export const CHECK_EVERY_MS = 15_000;
/** An event that started longer ago than this gets no reminder. */
export const LATE_LIMIT_MS = 120_000;
const MINUTE = 60_000;
export const MEET_HOME = 'https://meet.google.com/';

export interface AlarmPayload {
  event: CalendarEvent;
  sound: AlarmSound;
  repeat: boolean;
}

// A mark carries the start too, so an event moved to another time reminds again.
export const notifyMark = (e: CalendarEvent): string => `n:${e.id}@${e.start}`;
export const alarmMark = (e: CalendarEvent): string => `a:${e.id}@${e.start}`;

/** Sets a mark to `now`, dropping the marks that have grown too old. */
export function markFired(mark: string, now: number = Date.now()): void {
  remindersFiredStore.save({ ...remindersFiredStore.load(), [mark]: now }, now);
}

/** The alarm of the event rings again `minutes` from now; a second snooze replaces the first. */
export function snoozeEvent(event: { id?: unknown }, minutes: number, now: number = Date.now()): void {
  if (typeof event?.id !== 'string') return;
  snoozesStore.save({ ...snoozesStore.load(), [event.id]: now + minutes * MINUTE });
}

export function startsInText(event: Pick<CalendarEvent, 'start'>, time: number = Date.now()): string {
  const n = Math.round((event.start - time) / MINUTE);
  if (n <= 0) return time - event.start > MINUTE ? 'Started' : 'Starting now';
  return `Starts in ${n} min`;
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** "Today, 10:00 AM to 10:30 AM", in the user's locale. */
export function eventWhenText(event: Pick<CalendarEvent, 'start' | 'end'>, now: number = Date.now()): string {
  const start = new Date(event.start);
  const today = new Date(now);
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  const day = sameDay(start, today)
    ? 'Today'
    : sameDay(start, tomorrow)
      ? 'Tomorrow'
      : start.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
  const time = (d: Date) => d.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
  return `${day}, ${time(start)} to ${time(new Date(event.end))}`;
}

/** Shows the alarm window with the event; its answer is not awaited for anything. */
export async function ringAlarm(event: CalendarEvent): Promise<void> {
  const { alarmSound, alarmRepeat } = loadSettings();
  const payload: AlarmPayload = { event, sound: alarmSound, repeat: alarmRepeat };
  await commands.showAlarm(payload).catch(() => {});
}

export function testAlarm(now: number = Date.now()): Promise<void> {
  const start = now + MINUTE;
  return ringAlarm({
    id: 'test',
    calendarId: 'test',
    title: 'Test alarm: weekly team sync',
    start,
    end: start + 30 * MINUTE,
    allDay: false,
    joinUrl: MEET_HOME,
    attendees: [],
  });
}

/** One pass over the stored events and the snoozes. */
export function checkReminders(now: number = Date.now()): void {
  const settings = loadSettings();
  const fired = remindersFiredStore.load();
  const due = (lead: number, e: CalendarEvent) => lead >= 0 && e.start - lead * MINUTE <= now;
  for (const e of loadEvents()) {
    if (e.allDay || now - e.start > LATE_LIMIT_MS) continue;
    if (settings.remindFor === 'online' && !e.joinUrl) continue;
    if (due(settings.notifyBefore, e) && !(notifyMark(e) in fired)) {
      markFired(notifyMark(e), now);
      const tail = e.joinUrl ? '. Open Lettrick to join and record.' : '.';
      void notifyUser(e.title, startsInText(e, now) + tail);
    }
    if (due(settings.alarmBefore, e) && !(alarmMark(e) in fired)) {
      markFired(alarmMark(e), now);
      void ringAlarm(e);
    }
  }

  const snoozes = snoozesStore.load();
  const expired = Object.keys(snoozes).filter((id) => typeof snoozes[id] === 'number' && snoozes[id] <= now);
  if (expired.length === 0) return;
  const kept = { ...snoozes };
  for (const id of expired) delete kept[id];
  snoozesStore.save(kept);
  const events = loadEvents();
  for (const id of expired) {
    const e = events.find((x) => x.id === id);
    if (e && e.end > now) void ringAlarm(e);
  }
}

/** The main page's reminder check every 15 s (its synchronisation schedule is useCalendarSync). */
export function useCalendarReminders(): void {
  useEffect(() => {
    const id = setInterval(() => checkReminders(), CHECK_EVERY_MS);
    return () => clearInterval(id);
  }, []);
}
