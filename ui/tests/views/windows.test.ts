// The view switch by window label, and the permissions page with its sidebar dot.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openPage, waitFor, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();

const open = (o: Partial<OpenOptions> = {}) => openPage(env.browser, { base: env.site.url, ...o });

describe('window views', () => {
  const cases: { label: string; dataWindow: string; view: string; transparent: boolean }[] = [
    { label: 'main', dataWindow: 'main', view: 'main', transparent: false },
    { label: 'settings', dataWindow: 'settings', view: 'main', transparent: false },
    { label: 'assistant', dataWindow: 'assistant', view: 'assistant', transparent: true },
    { label: 'mic', dataWindow: 'mic', view: 'mic', transparent: true },
    { label: 'alarm', dataWindow: 'alarm', view: 'alarm', transparent: true },
    { label: 'capture', dataWindow: 'capture', view: 'capture', transparent: true },
    { label: 'clipboard', dataWindow: 'clipboard', view: 'clipboard', transparent: true },
  ];
  it('picks the view from the fragment and marks the document with it', async () => {
    for (const c of cases) {
      const b = await open({ label: c.label });
      try {
        const selector = c.view === 'main' ? '.shell' : `[data-view="${c.view}"]`;
        // The alarm window is empty until an alarm comes.
        await b.page.locator(selector).waitFor({ state: 'attached' });
        const root = await b.page.evaluate(() => ({
          dataWindow: document.documentElement.dataset.window,
          body: getComputedStyle(document.body).backgroundColor,
        }));
        expect(root.dataWindow, c.label).toBe(c.dataWindow);
        expect(root.body === 'rgba(0, 0, 0, 0)', c.label).toBe(c.transparent);
      } finally {
        await b.close();
      }
    }
    // No fragment at all: the main view.
    const b = await open();
    try {
      await b.page.locator('.shell').waitFor();
      expect(await b.page.evaluate(() => document.documentElement.dataset.window)).toBe('main');
    } finally {
      await b.close();
    }
  });
});

/** Makes the page's microphone requests fail with the named error. */
const refuseMicrophone = (page: Page, name: string) =>
  page.evaluate((n) => {
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('refused', n));
  }, name);

describe('permissions', () => {
  it('marks a refused microphone blocked, with the sidebar dot, and Linux texts', async () => {
    const b = await open({ query: 'page=permissions' });
    const { page } = b;
    try {
      const mic = page.getByRole('region', { name: 'Microphone' });
      await mic.getByText('Not checked').waitFor();
      expect(await page.getByRole('img', { name: 'Needs your attention' }).count()).toBe(0);
      await expect(page.getByRole('region', { name: 'Accessibility' }).textContent()).resolves.toContain(
        'Linux does not need a separate permission for this.',
      );
      await expect(page.getByRole('region', { name: 'Computer audio' }).textContent()).resolves.toContain(
        'Linux does not need a separate permission to record computer audio.',
      );
      expect(await page.locator('.footnote').textContent()).toBe(
        'Lettrick never asks for keyboard monitoring or screen recording. Shortcuts work without them.',
      );
      await page.screenshot({ path: 'test-results/permissions-unknown.png' });

      // The user refuses the request.
      await refuseMicrophone(page, 'NotAllowedError');
      await mic.getByRole('button', { name: 'Allow microphone' }).click();
      await mic.getByText('Blocked').waitFor();
      expect(await page.evaluate(() => localStorage.getItem('lettrick-mic-allowed'))).toBe('no');
      await page.getByRole('img', { name: 'Needs your attention' }).waitFor();
      expect(await mic.getByRole('button', { name: 'Allow microphone' }).count()).toBe(1);
      // There is no system settings page to send a Linux user to.
      expect(await mic.getByRole('button', { name: 'Open microphone settings' }).count()).toBe(0);
      await page.screenshot({ path: 'test-results/permissions-blocked.png' });

      // Allowed later: the next check within two seconds shows it, and the dot goes.
      await b.context.grantPermissions(['microphone'], { origin: env.site.url });
      await mic.getByText('Allowed').waitFor({ timeout: 10_000 });
      await waitFor(async () => (await page.getByRole('img', { name: 'Needs your attention' }).count()) === 0, 'dot gone');
      expect(await mic.getByRole('button').count()).toBe(0);
    } finally {
      await b.close();
    }
  });

  it('says when there is no microphone, stores nothing, and looks again at the next check', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const b = await open({ query: 'page=permissions', colorScheme: theme });
      const { page } = b;
      try {
        const mic = page.getByRole('region', { name: 'Microphone' });
        await mic.getByText('Not checked').waitFor();
        await refuseMicrophone(page, 'NotFoundError');
        await page.evaluate(() => {
          navigator.mediaDevices.enumerateDevices = async () => [];
        });
        await mic.getByRole('button', { name: 'Allow microphone' }).click();
        await mic.getByText('No microphone was found. Connect one, then press Allow microphone again.').waitFor();
        expect(await page.evaluate(() => localStorage.getItem('lettrick-mic-allowed'))).toBeNull();
        expect(await mic.getByText('Not checked').count()).toBe(1);
        expect(await page.getByRole('img', { name: 'Needs your attention' }).count()).toBe(0);
        await page.screenshot({ path: `test-results/permissions-no-microphone-${theme}.png` });

        // One is plugged in: a check within two seconds sees it.
        await page.evaluate(() => {
          navigator.mediaDevices.enumerateDevices = async () => [{ kind: 'audioinput', deviceId: '', groupId: '', label: '' } as MediaDeviceInfo];
        });
        await waitFor(async () => (await mic.getByRole('status').count()) === 0, 'the note gone', 10_000);
      } finally {
        await b.close();
      }
    }
  });
});
