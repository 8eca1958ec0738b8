// Connecting, disconnecting and synchronising calendars, and the schedule of the main page.
import { useEffect } from 'react';
import { commands } from '../native';
import { isMac } from '../platform';
import { byStart, calendars, kindOf, loadCalendars, loadEvents, saveEvents, type CalendarConnection, type CalendarEvent } from './events';
import { normaliseCalendarLink } from './ical';
import { authorizeInBrowser, cacheAccessToken, forgetCalendarToken, secretKey, storeRefreshToken } from '../signin/oauth';
import { GOOGLE_USERINFO, GRAPH, providerGet, Deadline, readCalendar } from './readers';

export const SYNC_EVERY_MS = 15 * 60 * 1000;
export const BAD_LINK = 'Paste a link that starts with https:// or webcal://';
export const NOT_KEPT = 'The account did not allow staying connected. Try again.';
export const UNREADABLE = 'Could not read this calendar';

const base36 = (ms: number) => ms.toString(36);
const messageOf = (e: unknown): string => {
  const m = typeof e === 'string' ? e : e instanceof Error ? e.message : '';
  return m || UNREADABLE;
};

/** Reads a connection, then stores it (after the others) with its events; a failed read stores nothing. */
export async function saveCalendar(c: CalendarConnection): Promise<void> {
  const read = await readCalendar(c);
  const now = Date.now();
  const { error: _dropped, ...kept } = c;
  calendars.save([...loadCalendars().filter((x) => x.id !== c.id), { ...kept, lastSynced: now }]);
  saveEvents([...loadEvents().filter((e) => e.calendarId !== c.id), ...read]);
}

/** Adds an iCalendar link; its address goes to the credential store, the name to the list. */
export async function addCalendarLink(link: string, name: string): Promise<void> {
  const url = normaliseCalendarLink(link);
  if (!url) throw new Error(BAD_LINK);
  const id = `cal-${base36(Date.now())}`;
  await commands.secretSet(secretKey(id), url);
  try {
    await saveCalendar({ id, kind: 'link', name: name.trim() || 'Calendar' });
  } catch (e) {
    void commands.secretDelete(secretKey(id)).catch(() => {});
    throw e;
  }
}

async function whoSignedIn(c: CalendarConnection, kind: 'google' | 'microsoft'): Promise<string> {
  try {
    const url = kind === 'google' ? GOOGLE_USERINFO : `${GRAPH}/v1.0/me`;
    const me = (await new Deadline().run((d) => providerGet(c, kind, url, d))) as Record<string, unknown>;
    for (const k of ['email', 'mail', 'userPrincipalName']) {
      if (typeof me?.[k] === 'string' && me[k] !== '') return me[k] as string;
    }
  } catch {
    // the account stays unnamed
  }
  return '';
}

/** Signs in to a Google or Microsoft account in the browser and reads its calendars. */
export async function connectCalendarAccount(kind: 'google' | 'microsoft'): Promise<void> {
  const reply = await authorizeInBrowser(kind);
  if (typeof reply.refresh_token !== 'string' || reply.refresh_token === '') throw new Error(NOT_KEPT);
  const id = `${kind}-${base36(Date.now())}`;
  await storeRefreshToken(id, reply.refresh_token);
  cacheAccessToken(id, reply);
  const draft: CalendarConnection = { id, kind, name: kind === 'google' ? 'Google Calendar' : 'Outlook' };
  const account = await whoSignedIn(draft, kind);
  if (account !== '') {
    for (const old of loadCalendars()) {
      if (kindOf(old) === kind && old.account === account) await disconnectCalendar(old.id);
    }
  }
  try {
    await saveCalendar(account !== '' ? { ...draft, account } : draft);
  } catch (e) {
    // Nothing refers to the new token without its connection.
    void forgetCalendarToken(id);
    throw e;
  }
}

/** Connects the system calendars on a Mac; fails with "denied" without access. */
export async function connectMacCalendars(): Promise<void> {
  let status = await commands.macCalendarStatus();
  if (status === 'not-determined') status = (await commands.macCalendarRequest()) ? 'granted' : 'denied';
  if (status !== 'granted') throw new Error('denied');
  await saveCalendar({ id: 'mac', kind: 'mac', name: 'This Mac’s calendars' });
}

/** Removes a connection, its events and its stored secret. */
export async function disconnectCalendar(id: string): Promise<void> {
  const c = loadCalendars().find((x) => x.id === id);
  calendars.save(loadCalendars().filter((x) => x.id !== id));
  saveEvents(loadEvents().filter((e) => e.calendarId !== id));
  if (c && kindOf(c) !== 'mac') void forgetCalendarToken(id);
}

/**
 * Reads every connection again, one after another; a failure is kept on its connection with its
 * earlier events. Connections added or removed meanwhile stay as they are now.
 */
export async function syncAllCalendars(): Promise<void> {
  const done = new Map<string, { connection: CalendarConnection; events?: CalendarEvent[] }>();
  for (const c of loadCalendars()) {
    try {
      const read = await readCalendar(c);
      const { error: _dropped, ...rest } = c;
      done.set(c.id, { connection: { ...rest, lastSynced: Date.now() }, events: read });
    } catch (e) {
      done.set(c.id, { connection: { ...c, error: messageOf(e) } });
    }
  }
  const current = loadCalendars();
  const ids = new Set(current.map((c) => c.id));
  calendars.save(current.map((c) => done.get(c.id)?.connection ?? c));
  const replaced = (id: string) => done.get(id)?.events !== undefined;
  const events = loadEvents().filter((e) => ids.has(e.calendarId) && !replaced(e.calendarId));
  for (const [id, r] of done) if (ids.has(id) && r.events) events.push(...r.events);
  saveEvents(byStart(events));
}

let running: Promise<void> | null = null;
/** One synchronisation at a time: a call while one runs waits for it. */
export function syncCalendarsOnce(): Promise<void> {
  running ??= syncAllCalendars().finally(() => {
    running = null;
  });
  return running;
}

async function startUp(): Promise<void> {
  if (isMac() && !loadCalendars().some((c) => kindOf(c) === 'mac')) {
    const status = await commands.macCalendarStatus().catch(() => 'unsupported');
    if (status === 'granted') await connectMacCalendars().catch(() => {});
  }
  await syncCalendarsOnce().catch(() => {});
}

/** The main page's calendar schedule: at start, then every 15 minutes. */
export function useCalendarSync(): void {
  useEffect(() => {
    void startUp();
    const id = setInterval(() => void syncCalendarsOnce().catch(() => {}), SYNC_EVERY_MS);
    return () => clearInterval(id);
  }, []);
}
