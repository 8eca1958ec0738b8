// The calendar settings page against the fake bridge: providers switched on remotely, the link
// form, connections with their counts and errors, and the reminder settings.
import { beforeEach, describe, expect, it } from 'vitest';
import { openPage, storedValue, waitFor, type FakeBridge, type Handler, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
beforeEach(() => env.ai.reset());
const shot = (name: string) => `test-results/${name}.png`;

const hour = 3_600_000;
const now = Date.now();
const ics = (titles: string[]) => {
  const stamp = (ms: number) => new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
  const events = titles
    .map((t, i) => `BEGIN:VEVENT\r\nUID:${i}@x\r\nSUMMARY:${t}\r\nDTSTART:${stamp(now + (i + 1) * hour)}\r\nDTEND:${stamp(now + (i + 2) * hour)}\r\nEND:VEVENT\r\n`)
    .join('');
  return `BEGIN:VCALENDAR\r\n${events}END:VCALENDAR\r\n`;
};

/** A native fetch answering every address from `bodies` (404 when absent). */
function httpHandlers(bodies: Record<string, string>): Record<string, Handler> {
  const open = new Map<number, { url: string; sent: boolean }>();
  let next = 1;
  return {
    'http/fetch': (args) => {
      open.set(next, { url: String(args.url), sent: false });
      return { rid: next++ };
    },
    'http/fetch_send': (args) => {
      const body = bodies[open.get(Number(args.rid))!.url];
      return { status: body === undefined ? 404 : 200, statusText: '', url: '', headers: [['content-type', 'text/calendar']] };
    },
    'http/fetch_read_body': (args) => {
      const r = open.get(Number(args.rid))!;
      const body = bodies[r.url];
      if (r.sent || body === undefined) return new Uint8Array();
      r.sent = true;
      return new TextEncoder().encode(body);
    },
  };
}

/** Secrets kept by the fake bridge. */
function secretHandlers(secrets: Record<string, string>): Record<string, Handler> {
  return {
    secret_get: (a) => secrets[String(a.key)] ?? null,
    secret_set: (a) => void (secrets[String(a.key)] = String(a.value)),
    secret_delete: (a) => void delete secrets[String(a.key)],
  };
}

const open = (o: Partial<OpenOptions> = {}) =>
  openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, query: 'page=calendar', ...o });
const stored = (b: FakeBridge, key: string) => storedValue(b.page, key) as Promise<any>; // eslint-disable-line @typescript-eslint/no-explicit-any

describe('calendar page', () => {
  it('enables Microsoft once the configuration brings a client, without a reload', async () => {
    const b = await open();
    const { page } = b;
    try {
      const ms = page.getByRole('button', { name: 'Sign in with Microsoft' });
      await ms.waitFor();
      expect(await ms.isDisabled()).toBe(true);
      await page.getByText('Not turned on yet. Use “Another calendar” with your Outlook ICS link meanwhile.').waitFor();
      await page.evaluate(() => {
        localStorage.setItem('lettrick-remote-config', JSON.stringify({ microsoft: { clientId: 'm-id' } }));
        window.dispatchEvent(new Event('lettrick-remote-config-changed'));
      });
      await waitFor(async () => !(await ms.isDisabled()), 'Microsoft enabled');
      await page.getByText('Outlook, Microsoft 365 or Teams. Read only.').waitFor();
    } finally {
      await b.close();
    }
  });

  it('adds a link with its address kept as a secret, and refuses other schemes', async () => {
    const secrets: Record<string, string> = {};
    const b = await open({
      handlers: { ...secretHandlers(secrets), ...httpHandlers({ 'https://cal.example/secret-123/basic.ics': ics(['Design review', 'One-on-one']) }) },
    });
    const { page } = b;
    try {
      await page.getByRole('button', { name: 'Add a link' }).click();
      const link = page.getByLabel('Calendar link');
      const connect = page.locator('.calendar-form').getByRole('button', { name: 'Connect' });
      await link.fill('   ');
      expect(await connect.isDisabled()).toBe(true);
      await link.fill('ftp://cal.example/a.ics');
      await connect.click();
      expect(await page.getByRole('alert').textContent()).toBe('Paste a link that starts with https:// or webcal://');

      await link.fill('webcal://cal.example/secret-123/basic.ics');
      await page.getByLabel('Calendar name').fill(' Work ');
      await connect.click();
      const row = page.locator('.row', { hasText: 'Work' });
      await row.getByText('2 meetings in the next two weeks').waitFor();
      expect(await page.getByRole('alert').count()).toBe(0);
      expect(await link.inputValue()).toBe('');
      const [c] = await stored(b, 'lettrick-calendars');
      expect(c).toMatchObject({ kind: 'link', name: 'Work' });
      expect(c.url).toBeUndefined();
      expect(secrets[`calendar-${c.id}`]).toBe('https://cal.example/secret-123/basic.ics');
      expect(await page.evaluate(() => JSON.stringify({ ...localStorage }))).not.toContain('secret-123');

      await page.getByRole('button', { name: 'Disconnect Work' }).click();
      await waitFor(async () => (await stored(b, 'lettrick-calendars')).length === 0, 'disconnected');
      await waitFor(() => Object.keys(secrets).length === 0, 'secret removed');
      expect(await stored(b, 'lettrick-events')).toEqual([]);
    } finally {
      await b.close();
    }
  });

  it('shows a failed refresh on its row and keeps the earlier events; lead times store numbers', async () => {
    const secrets = { 'calendar-cal-gone': 'https://cal.example/gone.ics' };
    const kept = { id: 'cal-gone:1', calendarId: 'cal-gone', title: 'Kept', start: now + hour, end: now + 2 * hour, allDay: false, attendees: [] };
    const b = await open({
      handlers: { ...secretHandlers(secrets), ...httpHandlers({}) },
      storage: {
        'lettrick-calendars': JSON.stringify([{ id: 'cal-gone', kind: 'link', name: 'Team' }]),
        'lettrick-events': JSON.stringify([kept]),
      },
    });
    const { page } = b;
    try {
      await page.getByText('Could not refresh: Link not found').waitFor();
      expect((await stored(b, 'lettrick-events')).map((e: { title: string }) => e.title)).toEqual(['Kept']);

      const notify = page.getByLabel('Notification time');
      await notify.selectOption({ label: 'Off' });
      await page.getByLabel('Alarm time').selectOption({ label: 'When it starts' });
      await page.getByRole('radio', { name: 'Only calls with a link' }).click();
      await page.getByRole('switch', { name: 'Keep ringing' }).click();
      const settings = await stored(b, 'lettrick-settings');
      expect(settings).toMatchObject({ notifyBefore: -1, alarmBefore: 0, remindFor: 'online' });
      expect(typeof settings.alarmRepeat).toBe('boolean');
      expect(await page.getByText('This Mac’s calendars').count()).toBe(0);

      await page.getByRole('button', { name: 'Test the alarm' }).click();
      await waitFor(() => b.callsOf('show_alarm').length === 1, 'the test alarm');
      const { payload } = b.callsOf('show_alarm')[0] as { payload: { event: { id: string; title: string }; repeat: boolean } };
      expect(payload.event).toMatchObject({ id: 'test', title: 'Test alarm: weekly team sync', joinUrl: 'https://meet.google.com/' });
      expect(payload.repeat).toBe(settings.alarmRepeat);
    } finally {
      await b.close();
    }
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`draws the page in the ${theme} theme`, async () => {
      await env.ai.script({ path: '/v1/config', method: 'GET', body: { google: { clientId: 'g-id' } } });
      const secrets = { 'calendar-cal-a': 'https://cal.example/a.ics' };
      const b = await open({
        handlers: { ...secretHandlers(secrets), ...httpHandlers({ 'https://cal.example/a.ics': ics(['Planning', 'Stand-up', 'Review']) }) },
        storage: {
          'lettrick-settings': JSON.stringify({ theme }),
          'lettrick-calendars': JSON.stringify([
            { id: 'cal-a', kind: 'link', name: 'Work' },
            { id: 'google-x', kind: 'google', name: 'Google Calendar', account: 'ana@example.com' },
          ]),
        },
      });
      const { page } = b;
      try {
        await page.getByText('3 meetings in the next two weeks').waitFor();
        await page.getByText('Could not refresh: Signed out. Connect this account again.').waitFor();
        await waitFor(async () => !(await page.getByRole('button', { name: 'Sign in with Google' }).isDisabled()), 'Google enabled');
        await page.getByRole('button', { name: 'Add a link' }).click();
        await page.screenshot({ path: shot(`calendar-page-${theme}`) });
        await page.locator('.content-scroll').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
        await page.getByRole('radiogroup', { name: 'Which events' }).waitFor();
        await page.screenshot({ path: shot(`calendar-page-${theme}-end`) });
      } finally {
        await b.close();
      }
    });
  }
});
