// The alarm window against the fake bridge: what a payload shows, how long it rings, and what each
// button sends back to the main window.
import { describe, expect, it } from 'vitest';
import { openPage, waitFor, type FakeBridge } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
const shot = (name: string) => `test-results/${name}.png`;
const MIN = 60_000;

// Counts the oscillators the page starts: one alarm ring of "chime" starts three.
const countOscillators = `
  window.__oscillators = 0;
  const make = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function () { window.__oscillators++; return make.call(this); };
`;

const event = (more: Record<string, unknown> = {}) => ({
  id: 'e1', calendarId: 'cal-1', title: 'Quarterly planning with the whole product and design team', start: Date.now() + 2 * MIN,
  end: Date.now() + 32 * MIN, allDay: false, joinUrl: 'https://meet.example/abc', attendees: ['Ana'], calendarName: 'Work', ...more,
});

const open = (o: { colorScheme?: 'light' | 'dark'; storage?: Record<string, string> } = {}) =>
  openPage(env.browser, { base: env.site.url, label: 'alarm', viewport: { width: 380, height: 196 }, initScript: countOscillators, ...o });
const rings = async (b: FakeBridge) => (await b.page.evaluate(() => (window as unknown as { __oscillators: number }).__oscillators)) / 3;
const alarm = (b: FakeBridge, payload: Record<string, unknown>) => b.emit('alarm', { sound: 'chime', repeat: false, ...payload });

describe('alarm window', () => {
  it('shows nothing until an alarm, then the event with its texts', async () => {
    const b = await open();
    const { page } = b;
    try {
      await page.waitForSelector('[data-view=alarm]', { state: 'attached' });
      expect(await page.locator('.alarm').count()).toBe(0);
      await alarm(b, { event: event() });
      const card = page.getByRole('alertdialog', { name: 'Quarterly planning with the whole product and design team' });
      await card.waitFor();
      expect(await page.locator('.alarm-when').textContent()).toBe('Starts in 2 min');
      expect(await page.locator('.alarm .row-detail').textContent()).toMatch(/^Today, .+ to .+, Work$/);
      expect(await page.locator('.alarm-actions button').allTextContents()).toEqual([' Join and record', 'Join only', 'Snooze 5 min']);
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(' Join and record');
      // A new alarm replaces the card.
      await alarm(b, { event: event({ id: 'e2', title: 'In the room', joinUrl: undefined, calendarName: undefined, start: Date.now() - 90_000 }) });
      await page.getByRole('heading', { name: 'In the room' }).waitFor();
      expect(await page.locator('.alarm-when').textContent()).toBe('Started');
      expect(await page.locator('.alarm .row-detail').textContent()).not.toContain(',  ');
      expect(await page.locator('.alarm-actions button').allTextContents()).toEqual([' Record', 'Snooze 5 min']);
    } finally {
      await b.close();
    }
  });

  it('rings every 2.6 s for a minute when repeating, and stops when the pointer enters', async () => {
    const b = await open();
    const { page } = b;
    try {
      await page.clock.install();
      await page.waitForSelector('[data-view=alarm]', { state: 'attached' });
      await alarm(b, { event: event(), repeat: true, sound: 'unknown' });
      expect(await rings(b)).toBe(1);
      await page.clock.runFor(2_600);
      expect(await rings(b)).toBe(2);
      await page.clock.runFor(60_000);
      expect(await rings(b)).toBe(24); // at 0 s and every 2.6 s up to 59.8 s
      await page.clock.runFor(10_000);
      expect(await rings(b)).toBe(24);
      await page.locator('.alarm').waitFor();

      await alarm(b, { event: event(), repeat: true });
      await page.clock.runFor(2_600);
      expect(await rings(b)).toBe(26);
      await page.locator('.alarm').hover();
      await page.clock.runFor(10_000);
      expect(await rings(b)).toBe(26);

      await alarm(b, { event: event(), repeat: false });
      await page.clock.runFor(10_000);
      expect(await rings(b)).toBe(27);
    } finally {
      await b.close();
    }
  });

  it.each([
    ['Join and record', true, { open: ['https://meet.example/abc'], main: true, action: { type: 'join-record' } }],
    ['Join only', true, { open: ['https://meet.example/abc'], main: false, action: null }],
    ['Record', false, { open: [], main: true, action: { type: 'record' } }],
    ['Snooze 5 min', true, { open: [], main: false, action: { type: 'snooze', minutes: 5 } }],
  ])('"%s" answers and dismisses', async (button, online, expected) => {
    const b = await open();
    const { page } = b;
    try {
      const ev = event(online ? {} : { joinUrl: undefined });
      await alarm(b, { event: ev });
      await page.getByRole('button', { name: button, exact: true }).click();
      await waitFor(() => b.callsOf('window/hide').length === 1, 'the window to hide');
      expect(await page.locator('.alarm').count()).toBe(0);
      expect(b.callsOf('opener/open_url').map((a) => a.url)).toEqual(expected.open);
      expect(b.callsOf('open_window')).toEqual(expected.main ? [{ label: 'main' }] : []);
      const sent = b.callsOf('event/emit_to');
      if (expected.action === null) expect(sent).toEqual([]);
      else expect(sent).toEqual([{ target: 'main', event: 'alarm-action', payload: { ...expected.action, event: JSON.parse(JSON.stringify(ev)) } }]);
    } finally {
      await b.close();
    }
  });

  it('Escape and the close button dismiss without an answer', async () => {
    const b = await open();
    const { page } = b;
    try {
      await alarm(b, { event: event() });
      await page.locator('.alarm').waitFor();
      await page.keyboard.press('Escape');
      await waitFor(async () => (await page.locator('.alarm').count()) === 0, 'the card to go');
      await alarm(b, { event: event() });
      await page.getByRole('button', { name: 'Dismiss' }).click();
      await waitFor(() => b.callsOf('window/hide').length === 2, 'the window to hide twice');
      expect(b.callsOf('event/emit_to')).toEqual([]);
    } finally {
      await b.close();
    }
  });

  it('outside the program shows a preview', async () => {
    const page = await env.browser.newPage({ viewport: { width: 380, height: 196 } });
    try {
      await page.goto(`${env.site.url}/index.html#alarm`);
      await page.getByRole('heading', { name: 'Weekly launch sync' }).waitFor();
      expect(await page.locator('.alarm-when').textContent()).toBe('Starts in 1 min');
      expect(await page.locator('.alarm .row-detail').textContent()).toMatch(/, Work$/);
    } finally {
      await page.close();
    }
  });

  it('sizes its window to the card, whose buttons keep their text on one line', async () => {
    const b = await open();
    const { page } = b;
    try {
      const sizes = () => b.callsOf('window/set_size') as { width: number; height: number }[];
      const cardHeight = () => page.locator('.alarm').evaluate((el) => Math.ceil(el.getBoundingClientRect().height));
      await alarm(b, { event: event({ joinUrl: undefined, title: 'Design review' }) });
      await page.locator('.alarm').waitFor();
      await waitFor(() => sizes().length === 1, 'the window sized');
      const one = sizes()[0];
      expect(one).toEqual({ width: 380, height: (await cardHeight()) + 24 });
      expect(one.height).toBeLessThan(196);
      // In a window of that size the buttons follow the time line directly.
      await page.setViewportSize(one);
      const gap = await page.evaluate(() => {
        const detail = document.querySelector('.alarm .row-detail')!.getBoundingClientRect();
        const actions = document.querySelector('.alarm-actions')!.getBoundingClientRect();
        return actions.top - detail.bottom;
      });
      expect(gap).toBeLessThan(12);
      for (const h of await page.locator('.alarm-actions .btn').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().height)))
        expect(h).toBe(28);
      await page.screenshot({ path: shot('alarm-sized') });

      // Two lines of buttons: a taller window.
      await alarm(b, { event: event() });
      await waitFor(() => sizes().length === 2, 'the window sized again');
      expect(sizes()[1].height).toBe((await cardHeight()) + 24);
      expect(sizes()[1].height).toBeGreaterThan(one.height);
    } finally {
      await b.close();
    }
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`looks right in ${theme}`, async () => {
      const b = await open({ colorScheme: theme });
      try {
        await alarm(b, { event: event() });
        await b.page.locator('.alarm').waitFor();
        // The close button is drawn by the window's own styles, not the engine's default button.
        const close = await b.page.getByRole('button', { name: 'Dismiss' }).evaluate((e) => {
          const css = getComputedStyle(e);
          return { background: css.backgroundColor, border: css.borderTopColor };
        });
        expect(close).toEqual({ background: 'rgba(0, 0, 0, 0)', border: 'rgba(0, 0, 0, 0)' });
        await b.page.screenshot({ path: shot(`alarm-${theme}`) });
        await alarm(b, { event: event({ joinUrl: undefined, title: 'Design review' }) });
        await b.page.getByRole('heading', { name: 'Design review' }).waitFor();
        await b.page.screenshot({ path: shot(`alarm-record-${theme}`) });
      } finally {
        await b.close();
      }
    });
  }
});
