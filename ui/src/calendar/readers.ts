// The readers of each calendar source. Every read goes through the native HTTP fetch and has an
// overall time limit, so one stalled server holds up nothing else.
import { bootInfo, commands, nativeFetch, type NativeRequestInit } from '../native';
import { readFeed } from './feed';
import { findJoinLink, firstAttendees, MAX_EVENTS, syncWindow, type SyncWindow } from './links';
import { kindOf, type CalendarConnection, type CalendarEvent } from './events';
import { calendarAccessToken, secretKey, SIGNED_OUT } from '../signin/oauth';

export const GOOGLE_API = 'https://www.googleapis.com';
export const GOOGLE_USERINFO = 'https://openidconnect.googleapis.com/v1/userinfo';
export const GRAPH = 'https://graph.microsoft.com';

export const CONNECT_TIMEOUT_MS = 20_000;
/** The longest one calendar's read may take, all its requests together. */
export const READ_TIMEOUT_MS = 30_000;
/** The read limit in force: a test start of the program may hand the pages a shorter one. */
export function readTimeoutMs(): number {
  const test = (bootInfo() as { testCalendarReadMs?: unknown }).testCalendarReadMs;
  return typeof test === 'number' && test >= 1 ? test : READ_TIMEOUT_MS;
}
export const MICROSOFT_PAGES = 5;

export const TIMED_OUT = 'The calendar did not answer in time.';
export const UNREACHABLE = 'Could not reach this calendar.';
/** The largest feed read; a bigger one is refused before it is parsed. */
export const MAX_FEED_BYTES = 20 * 1024 * 1024;
export const TOO_LARGE = 'This calendar is too large to read (more than 20 MB).';

const iso = (ms: number) => new Date(ms).toISOString();

/** One read's time limit, shared by all of its requests. */
export class Deadline {
  private readonly controller = new AbortController();
  private readonly timer: ReturnType<typeof setTimeout>;
  readonly at: number;
  constructor(ms: number = readTimeoutMs()) {
    this.at = Date.now() + ms;
    this.timer = setTimeout(() => this.controller.abort(new Error(TIMED_OUT)), ms);
  }
  get signal(): AbortSignal {
    return this.controller.signal;
  }
  /** Runs `work`, failing with the time-out sentence once the limit passes. */
  async run<T>(work: (d: Deadline) => Promise<T>): Promise<T> {
    try {
      return await Promise.race([
        work(this),
        new Promise<never>((_, reject) => {
          if (this.signal.aborted) reject(new Error(TIMED_OUT));
          this.signal.addEventListener('abort', () => reject(new Error(TIMED_OUT)), { once: true });
        }),
      ]);
    } finally {
      clearTimeout(this.timer);
    }
  }
  init(extra: NativeRequestInit = {}): NativeRequestInit {
    return {
      ...extra,
      signal: this.signal,
      connectTimeoutMs: CONNECT_TIMEOUT_MS,
      timeoutMs: Math.max(1, this.at - Date.now()),
    };
  }
}

async function get(url: string, deadline: Deadline, init: NativeRequestInit = {}): Promise<Response> {
  try {
    return await nativeFetch(url, deadline.init(init));
  } catch (e) {
    // The transport's own text can carry the address, which for links is a secret.
    throw new Error(deadline.signal.aborted || /timed out/i.test(String(e)) ? TIMED_OUT : UNREACHABLE);
  }
}

type Provider = 'google' | 'microsoft';
const providerName = (p: Provider) => (p === 'google' ? 'Google' : 'Microsoft');

/** An authorised GET of a provider's API, answered as JSON. */
export async function providerGet(
  c: CalendarConnection,
  provider: Provider,
  url: string,
  deadline: Deadline,
  headers: Record<string, string> = {},
): Promise<unknown> {
  const token = await calendarAccessToken(c.id, provider);
  const res = await get(url, deadline, { headers: { Authorization: `Bearer ${token}`, ...headers } });
  if (res.status === 401) throw new Error(SIGNED_OUT);
  if (res.status < 200 || res.status > 299) throw new Error(`${providerName(provider)} sent ${res.status}`);
  try {
    return await res.json();
  } catch {
    throw new Error(`${providerName(provider)} sent an answer that could not be read`);
  }
}

type Loose = Record<string, unknown>;
const obj = (v: unknown): Loose => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Loose) : {});
const list = (v: unknown): Loose[] => (Array.isArray(v) ? v.map(obj) : []);
const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

/** Local midnight of a YYYY-MM-DD date. */
function localMidnight(date: string): number {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(y, (m || 1) - 1, d || 1).getTime();
}

export function googleEvent(c: CalendarConnection, entry: Loose, item: Loose): CalendarEvent | null {
  if (item.status === 'cancelled') return null;
  const attendees = list(item.attendees);
  if (attendees.some((a) => a.self === true && a.responseStatus === 'declined')) return null;
  const start = obj(item.start);
  const end = obj(item.end);
  const allDay = typeof start.date === 'string';
  const s = allDay ? localMidnight(start.date as string) : Date.parse(String(start.dateTime));
  const e = allDay ? localMidnight(String(end.date ?? start.date)) : Date.parse(String(end.dateTime ?? start.dateTime));
  if (!Number.isFinite(s) || !Number.isFinite(e)) return null;
  const video = list(obj(item.conferenceData).entryPoints).find((p) => p.entryPointType === 'video');
  const joinUrl = str(item.hangoutLink) ?? str(video?.uri) ?? findJoinLink(str(item.location), str(item.description));
  const calendarName = str(entry.summaryOverride) ?? str(entry.summary);
  return {
    id: `${c.id}:${String(item.id)}`,
    calendarId: c.id,
    title: str(item.summary) ?? 'Untitled event',
    start: s,
    end: e,
    allDay,
    ...(str(item.location) ? { location: item.location as string } : {}),
    ...(joinUrl ? { joinUrl } : {}),
    attendees: firstAttendees(attendees.filter((a) => a.self !== true).map((a) => str(a.displayName) ?? str(a.email))),
    ...(calendarName ? { calendarName } : {}),
  };
}

async function readGoogle(c: CalendarConnection, w: SyncWindow, d: Deadline): Promise<CalendarEvent[]> {
  const calendars = obj(await providerGet(c, 'google', `${GOOGLE_API}/calendar/v3/users/me/calendarList?maxResults=50`, d));
  const out: CalendarEvent[] = [];
  for (const entry of list(calendars.items)) {
    if (entry.selected === false || entry.hidden === true) continue;
    const query = new URLSearchParams([
      ['timeMin', iso(w.from)],
      ['timeMax', iso(w.until)],
      ['singleEvents', 'true'],
      ['orderBy', 'startTime'],
      ['maxResults', '250'],
    ]);
    const url = `${GOOGLE_API}/calendar/v3/calendars/${encodeURIComponent(String(entry.id))}/events?${query}`;
    for (const item of list(obj(await providerGet(c, 'google', url, d)).items)) {
      const event = googleEvent(c, entry, item);
      if (event) out.push(event);
    }
  }
  return out;
}

/** A Graph time without a zone is UTC. */
const graphTime = (v: unknown) => {
  const t = String(v ?? '');
  return Date.parse(/z$/i.test(t) ? t : `${t}Z`);
};

export function microsoftEvent(c: CalendarConnection, item: Loose): CalendarEvent | null {
  if (item.isCancelled === true || obj(item.responseStatus).response === 'declined') return null;
  const s = graphTime(obj(item.start).dateTime);
  const e = graphTime(obj(item.end).dateTime);
  if (!Number.isFinite(s) || !Number.isFinite(e)) return null;
  const location = str(obj(item.location).displayName);
  const joinUrl = str(obj(item.onlineMeeting).joinUrl) ?? findJoinLink(location, str(item.bodyPreview));
  return {
    id: `${c.id}:${String(item.id)}`,
    calendarId: c.id,
    title: str(item.subject) ?? 'Untitled event',
    start: s,
    end: e,
    allDay: item.isAllDay === true,
    ...(location ? { location } : {}),
    ...(joinUrl ? { joinUrl } : {}),
    attendees: firstAttendees(list(item.attendees).map((a) => str(obj(a.emailAddress).name) ?? str(obj(a.emailAddress).address))),
  };
}

/** Whether a next-page address is Graph's own (the bearer token goes nowhere else). */
export function isGraphAddress(link: string): boolean {
  try {
    return new URL(link).origin === GRAPH;
  } catch {
    return false;
  }
}

async function readMicrosoft(c: CalendarConnection, w: SyncWindow, d: Deadline): Promise<CalendarEvent[]> {
  let url: string | undefined =
    `${GRAPH}/v1.0/me/calendarView?startDateTime=${iso(w.from)}&endDateTime=${iso(w.until)}&$top=100` +
    '&$orderby=start/dateTime&$select=id,subject,start,end,isAllDay,location,onlineMeeting,attendees,isCancelled,bodyPreview,responseStatus';
  const out: CalendarEvent[] = [];
  for (let page = 0; page < MICROSOFT_PAGES && url; page++) {
    const body = obj(await providerGet(c, 'microsoft', url, d, { Prefer: 'outlook.timezone="UTC"' }));
    for (const item of list(body.value)) {
      const event = microsoftEvent(c, item);
      if (event) out.push(event);
    }
    const next = str(body['@odata.nextLink']);
    url = next && isGraphAddress(next) ? next : undefined;
  }
  return out;
}

/**
 * A link's address: on the record while the credential store could not take it (or as an older
 * version stored it), else in the store. A store that cannot be reached fails with its own
 * sentence; only an address found nowhere is "No link".
 */
export async function linkAddress(c: CalendarConnection): Promise<string> {
  if (c.url) return c.url;
  let kept: string | null;
  try {
    kept = await commands.secretGet(secretKey(c.id));
  } catch (e) {
    throw new Error(typeof e === 'string' && e !== '' ? e : e instanceof Error && e.message ? e.message : 'The keyring could not be read.');
  }
  return kept || '';
}

/** The body as text (invalid UTF-8 replaced), refused beyond MAX_FEED_BYTES. */
async function feedText(res: Response, d: Deadline): Promise<string> {
  const declared = Number(res.headers.get('content-length') ?? '');
  if (Number.isFinite(declared) && declared > MAX_FEED_BYTES) {
    void res.body?.cancel().catch(() => {});
    throw new Error(TOO_LARGE);
  }
  const reader = res.body?.getReader();
  if (!reader) return '';
  const decoder = new TextDecoder('utf-8');
  const parts: string[] = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.byteLength;
      if (size > MAX_FEED_BYTES) {
        void reader.cancel().catch(() => {});
        throw new Error(TOO_LARGE);
      }
      parts.push(decoder.decode(value, { stream: true }));
    }
  } catch (e) {
    if (e instanceof Error && e.message === TOO_LARGE) throw e;
    throw new Error(d.signal.aborted ? TIMED_OUT : UNREACHABLE);
  }
  parts.push(decoder.decode());
  return parts.join('');
}

async function readLink(c: CalendarConnection, w: SyncWindow, d: Deadline): Promise<CalendarRead> {
  const url = await linkAddress(c);
  if (!url) throw new Error('No link');
  const res = await get(url, d, { credentials: 'omit' });
  if (res.status === 404) throw new Error('Link not found');
  if (res.status < 200 || res.status > 299) throw new Error(`Calendar sent ${res.status}`);
  const body = await feedText(res, d);
  if (!body.includes('BEGIN:VCALENDAR')) throw new Error('This link is not a calendar (iCal) link');
  return readFeed(body, c.id, w);
}

async function readMac(c: CalendarConnection, w: SyncWindow): Promise<CalendarEvent[]> {
  const entries = await commands.macCalendarEvents(w.from, w.until);
  return list(entries).map((m) => {
    const start = Number(m.start);
    const joinUrl = findJoinLink(str(m.url), str(m.location), str(m.notes));
    return {
      id: `${c.id}:${String(m.id)}:${start}`,
      calendarId: c.id,
      title: str(m.title) ?? 'Untitled event',
      start,
      end: Number(m.end),
      allDay: m.allDay === true,
      ...(str(m.location) ? { location: m.location as string } : {}),
      ...(joinUrl ? { joinUrl } : {}),
      attendees: firstAttendees(Array.isArray(m.attendees) ? m.attendees.map((a) => str(a)) : []),
      ...(str(m.calendar) ? { calendarName: m.calendar as string } : {}),
    };
  });
}

/** A read of one connection: its events in the window, and whether some were left out. */
export interface CalendarRead {
  events: CalendarEvent[];
  leftOut: boolean;
}

/** The first MAX_EVENTS events by start. */
export function bounded(read: CalendarRead): CalendarRead {
  const events = [...read.events].sort((a, b) => a.start - b.start);
  if (events.length <= MAX_EVENTS) return { events, leftOut: read.leftOut };
  return { events: events.slice(0, MAX_EVENTS), leftOut: true };
}

const all = (events: CalendarEvent[]): CalendarRead => ({ events, leftOut: false });

/** The events of one connection inside the sync window, at most MAX_EVENTS of them. */
export function readCalendar(c: CalendarConnection, now: number = Date.now()): Promise<CalendarRead> {
  const w = syncWindow(now);
  return new Deadline()
    .run(async (d): Promise<CalendarRead> => {
      switch (kindOf(c)) {
        case 'mac':
          return all(await readMac(c, w));
        case 'google':
          return all(await readGoogle(c, w, d));
        case 'microsoft':
          return all(await readMicrosoft(c, w, d));
        default:
          return readLink(c, w, d);
      }
    })
    .then(bounded);
}
