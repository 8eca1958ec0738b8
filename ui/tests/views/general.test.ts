// The General page's shortcut recorder and the look of the main window in each theme and accent.
import { describe, expect, it } from 'vitest';
import { BridgeError, openPage, waitFor, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();

const open = (o: Partial<OpenOptions> = {}) => openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, query: 'page=general', ...o });
const storedShortcuts = (b: Awaited<ReturnType<typeof open>>) =>
  b.page.evaluate(() => JSON.parse(localStorage.getItem('lettrick-settings') ?? '{}').shortcuts);

describe('shortcut recorder', () => {
  it('records Ctrl+Shift+K, ignores lone modifiers and Shift-only keys, and Escape cancels', async () => {
    const b = await open();
    const { page } = b;
    try {
      await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'hand-over');
      const before = b.callsOf('set_shortcut').length;
      const recorder = page.locator('.recorder-btn[data-kind="assistant"]');
      await recorder.click();
      await page.getByRole('button', { name: 'Press the new shortcut' }).waitFor();
      await page.getByText('Press keys…').waitFor();
      await page.screenshot({ path: 'test-results/recorder-recording.png' });

      await page.keyboard.press('Control');
      await page.keyboard.press('Shift+K');
      expect(await recorder.getAttribute('aria-label')).toBe('Press the new shortcut');
      await page.keyboard.press('Escape');
      expect(await recorder.getAttribute('aria-label')).toBe('Change shortcut');
      expect(b.callsOf('set_shortcut').length).toBe(before);

      await recorder.click();
      await page.keyboard.press('Control+Shift+K');
      await waitFor(() => b.callsOf('set_shortcut').length === before + 1, 'set_shortcut');
      expect(b.callsOf('set_shortcut').at(-1)).toEqual({ kind: 'assistant', accelerator: 'CommandOrControl+Shift+K' });
      await waitFor(async () => (await recorder.locator('.keycaps').getAttribute('aria-label')) === 'Ctrl Shift K', 'new caps');
      expect((await storedShortcuts(b)).assistant).toBe('CommandOrControl+Shift+K');
      expect((await storedShortcuts(b)).dictation).toBe('CommandOrControl+Shift+M');
    } finally {
      await b.close();
    }
  });

  it('records with one recorder at a time, and names the keys and the tray of Linux', async () => {
    const b = await open();
    const { page } = b;
    try {
      await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'hand-over');
      await page.getByText('Click a shortcut, then press the new keys. Use Ctrl or Alt with a key.').waitFor();
      await page.getByText('Starts in the tray, ready for your shortcuts', { exact: true }).waitFor();
      const before = b.callsOf('set_shortcut').length;
      const assistant = page.locator('.recorder-btn[data-kind="assistant"]');
      const dictation = page.locator('.recorder-btn[data-kind="dictation"]');
      await assistant.click();
      await dictation.click();
      await waitFor(async () => (await assistant.getAttribute('aria-label')) === 'Change shortcut', 'the first recorder stopped');
      expect(await dictation.getAttribute('aria-label')).toBe('Press the new shortcut');
      expect(await page.getByText('Press keys…').count()).toBe(1);
      await page.keyboard.press('Control+Alt+KeyD');
      await waitFor(() => b.callsOf('set_shortcut').length === before + 1, 'set_shortcut');
      expect(b.callsOf('set_shortcut').slice(before)).toEqual([{ kind: 'dictation', accelerator: 'CommandOrControl+Alt+D' }]);
      expect(await dictation.getAttribute('aria-label')).toBe('Change shortcut');
    } finally {
      await b.close();
    }
  });

  it('pauses the global shortcuts while listening and refuses a combination another shortcut holds', async () => {
    const b = await open();
    const { page } = b;
    const pauses = () => b.callsOf('pause_shortcuts').map((a) => a.paused);
    try {
      await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'hand-over');
      const before = b.callsOf('set_shortcut').length;
      const assistant = page.locator('.recorder-btn[data-kind="assistant"]');
      await assistant.click();
      await waitFor(() => pauses().length === 1, 'the pause');
      // Switching recorders keeps the pause; Escape ends it.
      await page.locator('.recorder-btn[data-kind="capture"]').click();
      await page.keyboard.press('Escape');
      await waitFor(() => pauses().length === 2, 'the resume');
      expect(pauses()).toEqual([true, false]);

      // The clipboard history's combination, pressed for the assistant: refused by name, nothing sent.
      await assistant.click();
      await waitFor(() => pauses().length === 3, 'the second pause');
      await page.keyboard.press('Control+Shift+KeyV');
      const error = page.getByRole('alert');
      await error.waitFor();
      expect(await error.textContent()).toBe('That shortcut is already used by Lettrick for \u201cClipboard history\u201d.');
      await waitFor(() => pauses().length === 4, 'the resume after the refusal');
      expect(pauses()).toEqual([true, false, true, false]);
      expect(b.callsOf('set_shortcut').length).toBe(before);
      expect(await assistant.locator('.keycaps').getAttribute('aria-label')).toBe('Ctrl Shift Space');

      // A free combination goes to set_shortcut after the pause, which ends it natively.
      await assistant.click();
      await page.keyboard.press('Control+Alt+KeyJ');
      await waitFor(() => b.callsOf('set_shortcut').length === before + 1, 'set_shortcut');
      const order = b.calls.filter((c) => c.name === 'pause_shortcuts' || c.name === 'set_shortcut').slice(-2);
      expect(order).toEqual([
        { name: 'pause_shortcuts', args: { paused: true } },
        { name: 'set_shortcut', args: { kind: 'assistant', accelerator: 'CommandOrControl+Alt+J' } },
      ]);
      expect(await page.getByRole('alert').count()).toBe(0);
      // Its own combination again is no duplicate.
      await assistant.click();
      await page.keyboard.press('Control+Alt+KeyJ');
      await waitFor(() => b.callsOf('set_shortcut').length === before + 2, 'the same keys');
      expect(await page.getByRole('alert').count()).toBe(0);
    } finally {
      await b.close();
    }
  });

  it('shows the bridge error in rose and keeps the setting', async () => {
    const b = await open();
    const { page } = b;
    try {
      await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'hand-over');
      b.handle('set_shortcut', () => {
        throw new BridgeError('Another app is using that shortcut (BadAccess)');
      });
      await page.locator('.recorder-btn[data-kind="dictation"]').click();
      await page.keyboard.press('Alt+Shift+Digit1');
      const error = page.getByRole('alert');
      await error.waitFor();
      expect(await error.textContent()).toBe('Another app is using that shortcut (BadAccess)');
      expect(b.callsOf('set_shortcut').at(-1)).toEqual({ kind: 'dictation', accelerator: 'Alt+Shift+1' });
      const color = await error.evaluate((el) => getComputedStyle(el).color);
      const rose = await page.evaluate(() => {
        const probe = document.createElement('span');
        probe.style.color = 'var(--rose)';
        document.body.append(probe);
        const c = getComputedStyle(probe).color;
        probe.remove();
        return c;
      });
      expect(color).toBe(rose);
      expect(await storedShortcuts(b)).toBeUndefined();
      await page.screenshot({ path: 'test-results/recorder-error.png' });
    } finally {
      await b.close();
    }
  });

  it('restores the defaults even when some commands fail', async () => {
    const b = await open({
      storage: { 'lettrick-settings': JSON.stringify({ shortcuts: { clipboard: 'Alt+F9' } }) },
    });
    const { page } = b;
    try {
      await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'hand-over');
      const before = b.callsOf('set_shortcut').length;
      b.handle('set_shortcut', ({ kind }) => {
        if (kind === 'capture') throw new BridgeError('Another app is using that shortcut (BadAccess)');
        return null;
      });
      await page.getByRole('button', { name: 'Restore defaults' }).click();
      await waitFor(async () => (await storedShortcuts(b))?.clipboard === 'CommandOrControl+Shift+V', 'defaults stored');
      expect(b.callsOf('set_shortcut').slice(before, before + 4).map((a) => a.kind)).toEqual(['assistant', 'dictation', 'capture', 'clipboard']);
      expect(await storedShortcuts(b)).toEqual({
        assistant: 'CommandOrControl+Shift+Space',
        dictation: 'CommandOrControl+Shift+M',
        capture: 'CommandOrControl+Shift+Alt+4',
        clipboard: 'CommandOrControl+Shift+V',
      });
    } finally {
      await b.close();
    }
  });

  it('switches start at login and shows the failure sentence', async () => {
    let enabled = false;
    const b = await open({
      handlers: {
        'autostart/is_enabled': () => enabled,
        'autostart/enable': () => {
          enabled = true;
          return null;
        },
        'autostart/disable': () => {
          throw new BridgeError('no autostart folder');
        },
      },
    });
    const { page } = b;
    try {
      const sw = page.getByRole('switch', { name: 'Open at login' });
      await sw.click();
      await waitFor(async () => (await sw.getAttribute('aria-checked')) === 'true', 'enabled');
      await sw.click();
      await page.getByText('Could not change this. Try again, or add Lettrick to your login items yourself.').waitFor();
      expect(await sw.getAttribute('aria-checked')).toBe('true');
    } finally {
      await b.close();
    }
  });
});

describe('appearance', () => {
  const themes: { name: string; theme: string; scheme: 'light' | 'dark'; dark: boolean }[] = [
    { name: 'theme-light', theme: 'light', scheme: 'dark', dark: false },
    { name: 'theme-dark', theme: 'dark', scheme: 'light', dark: true },
    { name: 'theme-system-dark', theme: 'system', scheme: 'dark', dark: true },
    { name: 'theme-system-light', theme: 'system', scheme: 'light', dark: false },
  ];
  for (const t of themes) {
    it(`${t.name}: paper follows the theme`, async () => {
      const b = await open({ colorScheme: t.scheme, storage: { 'lettrick-settings': JSON.stringify({ theme: t.theme }) } });
      try {
        await b.page.getByRole('heading', { level: 1, name: 'General' }).waitFor();
        const root = await b.page.evaluate(() => ({
          theme: document.documentElement.getAttribute('data-theme'),
          paper: getComputedStyle(document.body).backgroundColor,
        }));
        expect(root.theme).toBe(t.theme === 'system' ? null : t.theme);
        expect(root.paper).toBe(t.dark ? 'rgb(21, 18, 30)' : 'rgb(251, 250, 255)');
        await b.page.screenshot({ path: `test-results/${t.name}.png` });
      } finally {
        await b.close();
      }
    });
  }

  it('applies the five accents, lighter in the dark theme, and follows a change from another window', async () => {
    const accents = ['violet', 'blue', 'teal', 'rose', 'amber'];
    const b = await open({ storage: { 'lettrick-settings': JSON.stringify({ theme: 'light' }) } });
    const other = await b.context.newPage();
    try {
      await b.page.getByRole('heading', { level: 1, name: 'General' }).waitFor();
      await other.goto(`${env.site.url}/index.html#alarm`);
      await b.page.bringToFront();
      // The accent in use, read from a probe (the switch itself animates its colour).
      const accentOf = () =>
        b.page.evaluate(() => {
          const probe = document.createElement('span');
          probe.style.color = 'var(--accent)';
          document.body.append(probe);
          const c = getComputedStyle(probe).color;
          probe.remove();
          return c;
        });
      const seen: string[] = [];
      for (const accent of accents) {
        // Saved by another window: reaches this one through the "storage" event.
        await other.evaluate((a) => {
          const s = JSON.parse(localStorage.getItem('lettrick-settings') ?? '{}');
          localStorage.setItem('lettrick-settings', JSON.stringify({ ...s, accent: a }));
        }, accent);
        await waitFor(async () => (await b.page.evaluate(() => document.documentElement.dataset.accent)) === accent, accent);
        seen.push(await accentOf());
        await b.page.waitForTimeout(300);
        await b.page.screenshot({ path: `test-results/accent-${accent}.png` });
      }
      expect(seen).toEqual(['rgb(106, 75, 255)', 'rgb(47, 107, 255)', 'rgb(15, 155, 142)', 'rgb(224, 69, 123)', 'rgb(217, 130, 43)']);

      await other.evaluate(() => {
        const s = JSON.parse(localStorage.getItem('lettrick-settings') ?? '{}');
        localStorage.setItem('lettrick-settings', JSON.stringify({ ...s, accent: 'violet', theme: 'dark' }));
      });
      await waitFor(async () => (await b.page.evaluate(() => document.documentElement.dataset.theme)) === 'dark', 'dark');
      const dark = await accentOf();
      expect(dark).not.toBe('rgb(106, 75, 255)');
      // color-mix gives "color(srgb r g b)" with 0..1 channels: 82 % of #6a4bff with 18 % white.
      const scale = dark.startsWith('color(') ? 255 : 1;
      const channels = dark.match(/[\d.]+/g)!.slice(-3).map((v) => Number(v) * scale);
      const want = [0.82 * 106 + 0.18 * 255, 0.82 * 75 + 0.18 * 255, 255];
      channels.forEach((got, i) => expect(Math.abs(got - want[i]), `${dark} channel ${i}`).toBeLessThan(2.5));
    } finally {
      await other.close();
      await b.close();
    }
  });
});
