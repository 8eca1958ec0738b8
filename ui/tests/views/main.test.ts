// The main window against a fake native side and the stand-in AI service.
import { describe, expect, it } from 'vitest';
import { BridgeError, openPage, waitFor, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();

const open = (o: Partial<OpenOptions> = {}) => openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, ...o });
const shot = (name: string) => `test-results/${name}.png`;

/** The four default shortcuts, as the native side holds them at start. */
const defaultsHeld = () =>
  new Map<string, string>([
    ['assistant', 'CommandOrControl+Shift+Space'],
    ['dictation', 'CommandOrControl+Shift+M'],
    ['capture', 'CommandOrControl+Shift+Alt+4'],
    ['clipboard', 'CommandOrControl+Shift+V'],
  ]);

/** A set_shortcut handler like the native side's: a combination another kind holds is refused. */
const registerLike =
  (held: Map<string, string>) =>
  ({ kind, accelerator }: Record<string, unknown>) => {
    for (const [k, a] of held) if (k !== kind && a === accelerator) throw new BridgeError('That shortcut is already used by Lettrick');
    held.set(kind as string, accelerator as string);
    return null;
  };

describe('main window shell', () => {
  it('navigates between pages, toggles the Settings entries and follows "navigate"', async () => {
    const b = await open({ query: 'page=general' });
    const { page } = b;
    try {
      await page.getByRole('heading', { level: 1, name: 'General' }).waitFor();
      await page.screenshot({ path: shot('general-light') });

      const settingsNav = page.getByRole('navigation', { name: 'Settings' });
      await expect(settingsNav.getByRole('button', { name: 'Writing' }).isVisible()).resolves.toBe(true);
      expect(await page.getByRole('button', { name: 'General' }).getAttribute('aria-current')).toBe('page');

      // Leave the Settings pages, close the group, and it stays closed across a reload.
      await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Chat' }).click();
      expect(await page.getByRole('button', { name: 'Chat', exact: true }).getAttribute('aria-current')).toBe('page');
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await waitFor(async () => (await settingsNav.getByRole('button', { name: 'Writing' }).count()) === 0, 'settings closed');
      expect(await page.evaluate(() => localStorage.getItem('lettrick-sidebar-settings-open'))).toBe('no');

      // "settings" from the tray opens General and shows the entries although the group was closed.
      await b.emit('navigate', 'settings');
      await page.getByRole('heading', { level: 1, name: 'General' }).waitFor();
      await settingsNav.getByRole('button', { name: 'Writing' }).waitFor();
      await b.emit('navigate', 'permissions');
      await page.getByRole('heading', { level: 1, name: 'Permissions' }).waitFor();
    } finally {
      await b.close();
    }
  });

  it('answers "alarm-action": a snooze is stored, recording opens the meetings page', async () => {
    const b = await open({ storage: { 'lettrick-onboarding-complete': 'yes' } });
    const { page } = b;
    try {
      await page.locator('main[data-page=home]').waitFor();
      const event = { id: 'e1', title: 'Standup', attendees: ['Ana'] };
      const snoozes = () => page.evaluate(() => JSON.parse(localStorage.getItem('lettrick-snoozes') ?? '{}'));
      const before = Date.now();
      await b.emit('alarm-action', { type: 'snooze', event });
      await waitFor(async () => 'e1' in (await snoozes()), 'the snooze');
      const at = (await snoozes()).e1;
      expect(at).toBeGreaterThanOrEqual(before + 5 * 60_000);
      expect(at).toBeLessThan(Date.now() + 5 * 60_000 + 1);
      await b.emit('alarm-action', { type: 'snooze', event, minutes: 10 });
      await waitFor(async () => (await snoozes()).e1 >= before + 10 * 60_000, 'the longer snooze');
      await b.emit('alarm-action', { type: 'record', event });
      await page.locator('main[data-page=meetings]').waitFor();
    } finally {
      await b.close();
    }
  });

  it('hands the saved shortcuts and the mic switch over at start, resending a refused kind after the others', async () => {
    const saved = { assistant: 'CommandOrControl+Shift+M', dictation: 'CommandOrControl+Shift+F9' };
    const held = defaultsHeld();
    const b = await open({
      storage: { 'lettrick-settings': JSON.stringify({ shortcuts: saved, showMic: false }) },
      query: 'page=general',
      handlers: {
        set_shortcut: registerLike(held),
      },
    });
    try {
      await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'set_mic_visible');
      const sent = b.callsOf('set_shortcut').map((a) => `${a.kind}=${a.accelerator}`);
      expect(sent.slice(0, 4)).toEqual([
        'assistant=CommandOrControl+Shift+M',
        'dictation=CommandOrControl+Shift+F9',
        'capture=CommandOrControl+Shift+Alt+4',
        'clipboard=CommandOrControl+Shift+V',
      ]);
      expect(held.get('assistant')).toBe('CommandOrControl+Shift+M');
      expect(held.get('dictation')).toBe('CommandOrControl+Shift+F9');
      expect(b.callsOf('set_mic_visible')).toEqual([{ visible: false }]);
      const caps = b.page.locator('.recorder-btn[data-kind="assistant"] .keycaps');
      await waitFor(async () => (await caps.getAttribute('aria-label')) === 'Ctrl Shift M', 'assistant key caps');
    } finally {
      await b.close();
    }
  });

  it('survives a saved swap of two shortcuts', async () => {
    const saved = { assistant: 'CommandOrControl+Shift+M', dictation: 'CommandOrControl+Shift+Space' };
    const held = defaultsHeld();
    const b = await open({
      storage: { 'lettrick-settings': JSON.stringify({ shortcuts: saved }) },
      handlers: {
        set_shortcut: registerLike(held),
      },
    });
    try {
      await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'set_mic_visible');
      expect(Object.fromEntries(held)).toEqual({
        assistant: 'CommandOrControl+Shift+M',
        dictation: 'CommandOrControl+Shift+Space',
        capture: 'CommandOrControl+Shift+Alt+4',
        clipboard: 'CommandOrControl+Shift+V',
      });
    } finally {
      await b.close();
    }
  });
});
