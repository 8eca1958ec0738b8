import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFetch, json, nativeError } from '../test/fetchStandIn';
import { nativeFetch, type NativeRequestInit } from '../native';
import { calendars, loadCalendars, loadEvents, saveEvents, type CalendarConnection, type CalendarEvent } from './events';
import { authorizeInBrowser, cacheAccessToken, clearAccessTokens } from '../signin/oauth';
import { googleEvent, microsoftEvent, READ_TIMEOUT_MS } from './readers';
import { MAX_EVENTS } from './ical';
import { addCalendarLink, connectCalendarAccount, disconnectCalendar, NO_ROOM, syncAllCalendars } from './sync';

vi.mock('../native', async (original) => ({ ...(await original<typeof import('../native')>()), nativeFetch: vi.fn() }));
vi.mock('../signin/oauth', async (original) => ({ ...(await original<typeof import('../signin/oauth')>()), authorizeInBrowser: vi.fn() }));

type Handler = (url: string, init: NativeRequestInit) => Response | Promise<Response>;
const requests: { url: string; init: NativeRequestInit }[] = [];
function serve(handler: Handler) {
  vi.mocked(nativeFetch).mockImplementation(async (input, init = {}) => {
    const url = String(input);
    requests.push({ url, init });
    return handler(url, init);
  });
}
const ics = (uid: string, start: string) =>
  `BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:${uid}\r\nSUMMARY:${uid}\r\nDTSTART:${start}\r\nDTEND:${start}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n`;
const soon = new Date(Date.now() + 3_600_000).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
const secrets: Record<string, string> = {};
const NO_KEYRING = 'Couldn\'t access platform secure storage: no Secret Service is running (start a keyring, such as gnome-keyring, in your session)';
let keyringDown = false;
const keyring = (answer: () => Response) => () => (keyringDown ? nativeError(NO_KEYRING) : answer());

beforeEach(() => {
  localStorage.clear();
  clearAccessTokens();
  requests.length = 0;
  for (const k of Object.keys(secrets)) delete secrets[k];
  keyringDown = false;
  installFetch({
    '/__ipc/secret_get': (r) => keyring(() => json(secrets[(r.body as { key: string }).key] ?? null))(),
    '/__ipc/secret_set': (r) =>
      keyring(() => {
        const { key, value } = r.body as { key: string; value: string };
        secrets[key] = value;
        return json(null);
      })(),
    '/__ipc/secret_delete': (r) =>
      keyring(() => {
        delete secrets[(r.body as { key: string }).key];
        return json(null);
      })(),
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const conn = (id: string, kind: CalendarConnection['kind']): CalendarConnection => ({ id, kind, name: id });

describe('provider records', () => {
  const c = conn('google-1', 'google');
  it.each([
    ['cancelled', { status: 'cancelled', start: { dateTime: '2027-01-01T10:00:00+01:00' }, end: { dateTime: '2027-01-01T11:00:00+01:00' } }, null],
    ['declined by me', { attendees: [{ self: true, responseStatus: 'declined' }], start: { dateTime: '2027-01-01T10:00:00Z' }, end: { dateTime: '2027-01-01T11:00:00Z' } }, null],
    ['timed with an offset', { id: 'e1', summary: 'Sync', start: { dateTime: '2027-01-01T10:00:00+01:00' }, end: { dateTime: '2027-01-01T11:00:00+01:00' },
      attendees: [{ self: true, email: 'me@x' }, { displayName: 'Ana', email: 'a@x' }, { email: 'bo@x' }],
      conferenceData: { entryPoints: [{ entryPointType: 'phone', uri: 'tel:1' }, { entryPointType: 'video', uri: 'https://v.example/1' }] } },
      { id: 'google-1:e1', title: 'Sync', start: Date.parse('2027-01-01T09:00:00Z'), end: Date.parse('2027-01-01T10:00:00Z'), allDay: false,
        joinUrl: 'https://v.example/1', attendees: ['Ana', 'bo@x'], calendarName: 'Mine' }],
    ['all day, local midnights', { id: 'e2', start: { date: '2027-03-14' }, end: { date: '2027-03-16' }, hangoutLink: 'https://meet.google.com/a', location: 'https://zoom.us/j/9' },
      { id: 'google-1:e2', title: 'Untitled event', start: new Date(2027, 2, 14).getTime(), end: new Date(2027, 2, 16).getTime(), allDay: true,
        location: 'https://zoom.us/j/9', joinUrl: 'https://meet.google.com/a', attendees: [], calendarName: 'Mine' }],
  ])('a Google event %s', (_name, item, want) => {
    const got = googleEvent(c, { summary: 'Primary', summaryOverride: 'Mine' }, item);
    expect(got).toEqual(want === null ? null : { calendarId: 'google-1', ...want });
  });

  it('reads Microsoft times as UTC and skips declined or cancelled ones', () => {
    const m = conn('microsoft-1', 'microsoft');
    const base = { id: 'x', subject: 'Plan', start: { dateTime: '2027-01-01T10:00:00.0000000' }, end: { dateTime: '2027-01-01T10:30:00z' } };
    expect(microsoftEvent(m, { ...base, bodyPreview: 'join https://teams.microsoft.com/l/abc', attendees: [{ emailAddress: { name: '', address: 'a@x' } }] })).toEqual({
      id: 'microsoft-1:x', calendarId: 'microsoft-1', title: 'Plan', allDay: false,
      start: Date.parse('2027-01-01T10:00:00Z'), end: Date.parse('2027-01-01T10:30:00Z'),
      joinUrl: 'https://teams.microsoft.com/l/abc', attendees: ['a@x'],
    });
    expect(microsoftEvent(m, { ...base, isCancelled: true })).toBeNull();
    expect(microsoftEvent(m, { ...base, responseStatus: { response: 'declined' } })).toBeNull();
  });
});

describe('reading calendars', () => {
  it('follows at most five Graph pages and never another origin', async () => {
    cacheAccessToken('microsoft-1', { access_token: 'ms-token' });
    calendars.save([conn('microsoft-1', 'microsoft'), conn('microsoft-2', 'microsoft')]);
    cacheAccessToken('microsoft-2', { access_token: 'ms-token-2' });
    serve((url, init) => {
      const auth = new Headers(init.headers).get('authorization');
      const page = Number(new URL(url).searchParams.get('page') ?? 0);
      const next = auth === 'Bearer ms-token' ? `https://graph.microsoft.com/v1.0/me/calendarView?page=${page + 1}` : `https://evil.example/steal?page=${page + 1}`;
      return json({ value: [{ id: `p${page}`, start: { dateTime: new Date(Date.now() + 60_000).toISOString() }, end: { dateTime: new Date(Date.now() + 120_000).toISOString() } }], '@odata.nextLink': next });
    });
    await syncAllCalendars();
    const first = requests.filter((r) => new Headers(r.init.headers).get('authorization') === 'Bearer ms-token');
    expect(first).toHaveLength(5);
    expect(first[0].url).toMatch(/^https:\/\/graph\.microsoft\.com\/v1\.0\/me\/calendarView\?startDateTime=\d{4}-\d\d-\d\dT[\d:.]+Z&endDateTime=.*&\$top=100&\$orderby=start\/dateTime&\$select=id,subject/);
    expect(new Headers(first[0].init.headers).get('prefer')).toBe('outlook.timezone="UTC"');
    expect(requests.some((r) => r.url.startsWith('https://evil.example'))).toBe(false);
    expect(loadEvents().filter((e) => e.calendarId === 'microsoft-1')).toHaveLength(5);
    expect(loadEvents().filter((e) => e.calendarId === 'microsoft-2')).toHaveLength(1);
  });

  it('records each failure on its own calendar and keeps its earlier events', async () => {
    const old: CalendarEvent = { id: 'old', calendarId: 'cal-a', title: 'Kept', start: 1, end: 2, allDay: false, attendees: [] };
    saveEvents([old]);
    const answers: Record<string, () => Response> = {
      'https://a.example/404': () => new Response('', { status: 404 }),
      'https://b.example/500': () => new Response('', { status: 500 }),
      'https://c.example/html': () => new Response('<html>', { status: 200 }),
      'https://d.example/ok': () => new Response(ics('fine', soon)),
    };
    ['a', 'b', 'c', 'd'].forEach((x, i) => (secrets[`calendar-cal-${x}`] = Object.keys(answers)[i]));
    calendars.save([conn('cal-a', 'link'), conn('cal-b', undefined), conn('cal-c', 'link'), { ...conn('cal-d', 'link'), error: 'before' }, conn('cal-e', 'link'), conn('google-1', 'google')]);
    serve((url) => answers[url]());
    await syncAllCalendars();
    const byId = Object.fromEntries(loadCalendars().map((c) => [c.id, c]));
    expect(byId['cal-a'].error).toBe('Link not found');
    expect(byId['cal-b'].error).toBe('Calendar sent 500');
    expect(byId['cal-c'].error).toBe('This link is not a calendar (iCal) link');
    expect(byId['cal-d'].error).toBeUndefined();
    expect(byId['cal-d'].lastSynced).toBeGreaterThan(0);
    expect(byId['cal-e'].error).toBe('No link');
    expect(byId['google-1'].error).toBe('Signed out. Connect this account again.');
    expect(loadEvents().map((e) => e.title)).toEqual(['Kept', 'fine']);
    expect(requests.every((r) => r.init.credentials === 'omit' && r.init.connectTimeoutMs === 20_000)).toBe(true);
  });

  it('gives up on a stalled server and goes on with the next calendar', async () => {
    vi.useFakeTimers();
    secrets['calendar-cal-slow'] = 'https://slow.example/';
    secrets['calendar-cal-fast'] = 'https://fast.example/';
    calendars.save([conn('cal-slow', 'link'), conn('cal-fast', 'link')]);
    serve((url, init) =>
      url.startsWith('https://slow')
        ? new Promise<Response>((_, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
        : new Response(ics('fast', soon)),
    );
    const sync = syncAllCalendars();
    await vi.advanceTimersByTimeAsync(READ_TIMEOUT_MS);
    await sync;
    expect(requests[0].init.signal?.aborted).toBe(true);
    expect(loadCalendars().map((c) => c.error)).toEqual(['The calendar did not answer in time.', undefined]);
    expect(loadEvents().map((e) => e.title)).toEqual(['fast']);
  });
});

describe('links', () => {
  it('keeps the address in the credential store and only the name in local storage', async () => {
    serve(() => new Response(ics('first', soon)));
    await expect(addCalendarLink('ftp://x', 'No')).rejects.toThrow('Paste a link that starts with https:// or webcal://');
    await addCalendarLink('  webcal://cal.example/private-token/basic.ics ', '  ');
    const [c] = loadCalendars();
    expect(c).toEqual({ id: expect.stringMatching(/^cal-[0-9a-z]+$/), kind: 'link', name: 'Calendar', lastSynced: expect.any(Number) });
    expect(secrets[`calendar-${c.id}`]).toBe('https://cal.example/private-token/basic.ics');
    expect(localStorage.getItem('lettrick-calendars')).not.toContain('private-token');
    expect(requests[0].url).toBe('https://cal.example/private-token/basic.ics');

    await disconnectCalendar(c.id);
    await vi.waitFor(() => expect(secrets).toEqual({}));
    expect(loadCalendars()).toEqual([]);
    expect(loadEvents()).toEqual([]);
  });

  it('stores nothing when the first read fails', async () => {
    serve(() => new Response('', { status: 404 }));
    await expect(addCalendarLink('https://cal.example/gone.ics', 'Work')).rejects.toThrow('Link not found');
    expect(loadCalendars()).toEqual([]);
    await vi.waitFor(() => expect(secrets).toEqual({}));
  });
});

describe('links without a keyring', () => {
  it('keeps the address on the record until the keyring answers, and never reads as "No link"', async () => {
    serve(() => new Response(ics('first', soon)));
    keyringDown = true;
    await addCalendarLink('https://cal.example/private/basic.ics', 'Home');
    const [c] = loadCalendars();
    expect(c).toMatchObject({ kind: 'link', name: 'Home', url: 'https://cal.example/private/basic.ics' });
    expect(loadEvents().map((e) => e.title)).toEqual(['first']);

    // still no keyring: the link keeps working from its record
    await syncAllCalendars();
    expect(loadCalendars()[0].error).toBeUndefined();
    expect(loadCalendars()[0].url).toBe('https://cal.example/private/basic.ics');

    // the keyring answers: the address moves into it
    keyringDown = false;
    await syncAllCalendars();
    expect(loadCalendars()[0]).not.toHaveProperty('url');
    expect(secrets[`calendar-${c.id}`]).toBe('https://cal.example/private/basic.ics');
    expect(localStorage.getItem('lettrick-calendars')).not.toContain('private');

    // the keyring goes away: its own sentence, the events stay, and the next sync recovers
    keyringDown = true;
    await syncAllCalendars();
    expect(loadCalendars()[0].error).toBe(NO_KEYRING);
    expect(loadEvents().map((e) => e.title)).toEqual(['first']);
    keyringDown = false;
    await syncAllCalendars();
    expect(loadCalendars()[0].error).toBeUndefined();
  });
});

describe('stored events', () => {
  const many = (n: number) =>
    'BEGIN:VCALENDAR\r\n' +
    Array.from({ length: n }, (_, i) => {
      const at = new Date(Date.now() + (i + 1) * 60_000).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
      return `BEGIN:VEVENT\r\nUID:e${i}\r\nSUMMARY:e${i}\r\nDTSTART:${at}\r\nDURATION:PT5M\r\nEND:VEVENT\r\n`;
    }).join('') +
    'END:VCALENDAR\r\n';

  it('keeps the first events of a crowded calendar and says some were left out', async () => {
    serve(() => new Response(many(MAX_EVENTS + 100)));
    await addCalendarLink('https://cal.example/crowded.ics', 'Crowded');
    expect(loadEvents().map((e) => e.title)).toEqual(Array.from({ length: MAX_EVENTS }, (_, i) => `e${i}`));
    expect(loadCalendars()[0].leftOut).toBe(true);
    serve(() => new Response(many(3)));
    await syncAllCalendars();
    expect(loadEvents()).toHaveLength(3);
    expect(loadCalendars()[0]).not.toHaveProperty('leftOut');
  });

  it('gives its own sentence when storage is full and leaves no connection behind', async () => {
    serve(() => new Response(ics('fits', soon)));
    await addCalendarLink('https://cal.example/a.ics', 'A');
    const setItem = localStorage.setItem.bind(localStorage);
    const full = vi.spyOn(localStorage, 'setItem').mockImplementation((key: string, value: string) => {
      if (key === 'lettrick-events') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      setItem(key, value);
    });
    await expect(addCalendarLink('https://cal.example/b.ics', 'B')).rejects.toThrow(NO_ROOM);
    expect(loadCalendars().map((c) => c.name)).toEqual(['A']);
    await vi.waitFor(() => expect(Object.keys(secrets)).toHaveLength(1));

    await syncAllCalendars();
    full.mockRestore();
    expect(loadCalendars()[0].error).toBe(NO_ROOM);
    expect(loadEvents().map((e) => e.title)).toEqual(['fits']);
  });
});

describe('accounts', () => {
  const signIn = (refresh?: string) =>
    vi.mocked(authorizeInBrowser).mockResolvedValue({ access_token: `at-${refresh}`, ...(refresh ? { refresh_token: refresh } : {}) });
  const google = (url: string) =>
    url.endsWith('/v1/userinfo') ? json({ email: 'ana@example.com' }) : url.includes('/calendarList') ? json({ items: [] }) : json({}, 404);

  it('stores the token and the account, and a second sign-in of the account replaces the first', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: 1_700_000_000_000 });
    serve(google);
    signIn('r1');
    await connectCalendarAccount('google');
    const [first] = loadCalendars();
    expect(first).toEqual({ id: `google-${(1_700_000_000_000).toString(36)}`, kind: 'google', name: 'Google Calendar', account: 'ana@example.com', lastSynced: 1_700_000_000_000 });
    expect(secrets).toEqual({ [`calendar-${first.id}`]: 'r1' });
    expect(new Headers(requests[0].init.headers).get('authorization')).toBe('Bearer at-r1');

    vi.setSystemTime(1_700_000_100_000);
    signIn('r2');
    await connectCalendarAccount('google');
    const [second, ...rest] = loadCalendars();
    expect(rest).toEqual([]);
    expect(second.id).not.toBe(first.id);
    await vi.waitFor(() => expect(secrets).toEqual({ [`calendar-${second.id}`]: 'r2' }));
  });

  it('refuses an answer without a refresh token and stores nothing', async () => {
    serve(google);
    signIn(undefined);
    await expect(connectCalendarAccount('microsoft')).rejects.toThrow('The account did not allow staying connected. Try again.');
    expect(loadCalendars()).toEqual([]);
    expect(secrets).toEqual({});
  });
});
