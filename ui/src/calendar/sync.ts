// Connecting, disconnecting and synchronising calendars, and the schedule of the main page.
import { useEffect } from 'react';
import { commands } from '../native';
import { isMac } from '../platform';
import { byStart, calendars, kindOf, loadCalendars, loadEvents, saveEvents, type CalendarConnection, type CalendarEvent } from './events';
import { normaliseCalendarLink } from './links';
import { authorizeInBrowser, cacheAccessToken, forgetCalendarToken, secretKey, storeRefreshToken } from '../signin/oauth';
import type { CalendarRead } from './readers';

// The readers (and through them the feed reader) load with the first calendar read.
const readers = () => import('./readers');
const readCalendar = async (c: CalendarConnection): Promise<CalendarRead> => (await readers()).readCalendar(c);

export const SYNC_EVERY_MS = 15 * 60 * 1000;
export const BAD_LINK = 'Paste a link that starts with https:// or webcal://';
export const NOT_KEPT = 'The account did not allow staying connected. Try again.';
export const UNREADABLE = 'Could not read this calendar';
/** How long after the first read an add waits for the keyring to take the address. */
export const KEYRING_GRACE_MS = 2_000;
export const NO_ROOM = 'There is no room left to keep this calendar’s events.';

const base36 = (ms: number) => ms.toString(36);
const messageOf = (e: unknown): string => {
  const m = typeof e === 'string' ? e : e instanceof Error ? e.message : '';
  return m || UNREADABLE;
};

/** A connection as stored after a read: synchronised now, no error, and whether events were left out. */
function afterRead(c: CalendarConnection, read: CalendarRead, now: number): CalendarConnection {
  const { error: _error, leftOut: _leftOut, ...kept } = c;
  return { ...kept, lastSynced: now, ...(read.leftOut ? { leftOut: true } : {}) };
}

/**
 * Stores a connection (after the others) with the events just read. Events go first: when they do
 * not fit, nothing of the connection stays behind.
 */
function storeCalendar(c: CalendarConnection, read: CalendarRead): void {
  const before = loadEvents();
  if (!saveEvents([...before.filter((e) => e.calendarId !== c.id), ...read.events])) throw new Error(NO_ROOM);
  if (!calendars.save([...loadCalendars().filter((x) => x.id !== c.id), afterRead(c, read, Date.now())])) {
    // if this fails too, the events of a calendar without its connection go at the next synchronisation
    saveEvents(before);
    throw new Error(NO_ROOM);
  }
}

/** Reads a connection, then stores it (after the others) with its events; a failed read stores nothing. */
export async function saveCalendar(c: CalendarConnection): Promise<void> {
  storeCalendar(c, await readCalendar(c));
}

/**
 * Adds an iCalendar link. Its address goes to the credential store; while the store cannot be
 * reached (no keyring on this desktop) it stays on the record, and a later synchronisation moves it.
 */
export async function addCalendarLink(link: string, name: string): Promise<void> {
  const url = normaliseCalendarLink(link);
  if (!url) throw new Error(BAD_LINK);
  const id = `cal-${base36(Date.now())}`;
  const draft: CalendarConnection = { id, kind: 'link', name: name.trim() || 'Calendar', url };
  // The keyring may take its time-out to fail: ask it while the feed is read.
  const keeping = commands.secretSet(secretKey(id), url).then(
    () => true,
    () => false,
  );
  // A secret kept for a connection that was not stored is removed again, however late it lands.
  const forgetUnless = (stored: boolean) =>
    void keeping.then((kept) => {
      if (kept && !stored) void commands.secretDelete(secretKey(id)).catch(() => {});
    });
  let read: CalendarRead;
  try {
    read = await readCalendar(draft);
  } catch (e) {
    forgetUnless(false);
    throw e;
  }
  // A keyring that has not answered by shortly after the read counts as absent for now.
  const inStore = await Promise.race([keeping, new Promise<boolean>((r) => setTimeout(() => r(false), KEYRING_GRACE_MS))]);
  const { url: _url, ...withoutUrl } = draft;
  try {
    storeCalendar(inStore ? withoutUrl : draft, read);
  } catch (e) {
    forgetUnless(false);
    throw e;
  }
  forgetUnless(true);
}

/** Moves a link's address from its record into the credential store; the record as it then stands. */
async function moveAddress(c: CalendarConnection): Promise<CalendarConnection> {
  if (kindOf(c) !== 'link' || !c.url) return c;
  try {
    await commands.secretSet(secretKey(c.id), c.url);
  } catch {
    return c;
  }
  const { url: _url, ...moved } = c;
  return moved;
}

async function whoSignedIn(c: CalendarConnection, kind: 'google' | 'microsoft'): Promise<string> {
  try {
    const { Deadline, GOOGLE_USERINFO, GRAPH, providerGet } = await readers();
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
    const moving = moveAddress(c);
    try {
      const read = await readCalendar(c);
      done.set(c.id, { connection: afterRead(await moving, read, Date.now()), events: read.events });
    } catch (e) {
      done.set(c.id, { connection: { ...(await moving), error: messageOf(e) } });
    }
  }
  const current = loadCalendars();
  const ids = new Set(current.map((c) => c.id));
  const replaced = (id: string) => done.get(id)?.events !== undefined;
  const events = loadEvents().filter((e) => ids.has(e.calendarId) && !replaced(e.calendarId));
  for (const [id, r] of done) if (ids.has(id) && r.events) events.push(...r.events);
  const stored = saveEvents(byStart(events));
  const kept = (c: CalendarConnection): CalendarConnection => {
    const r = done.get(c.id);
    if (!r) return c;
    // Events that did not fit leave the earlier ones in place, and say so on their calendar.
    if (!stored && r.events) {
      const { lastSynced: _synced, leftOut: _leftOut, ...base } = r.connection;
      return {
        ...base,
        ...(c.lastSynced !== undefined ? { lastSynced: c.lastSynced } : {}),
        ...(c.leftOut ? { leftOut: true } : {}),
        error: NO_ROOM,
      };
    }
    return r.connection;
  };
  try {
    calendars.save(current.map(kept));
  } catch {
    // nothing more can be stored now; the next synchronisation tries again
  }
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
