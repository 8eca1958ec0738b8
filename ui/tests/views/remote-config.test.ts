// Gating and notices driven by the remote configuration the stand-in AI service publishes.
import type { Request } from 'playwright-core';
import { beforeEach, describe, expect, it } from 'vitest';
import { openPage, waitFor, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
beforeEach(() => env.ai.reset());

const open = (o: Partial<OpenOptions> = {}) => openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, ...o });
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36';

describe('remote configuration', () => {
  it('hides and refuses disabled features', async () => {
    await env.ai.script({ path: '/v1/config', method: 'GET', body: { disabled: ['chat', 'meetings', 42] } });
    const b = await open();
    const { page } = b;
    try {
      const mainNav = page.getByRole('navigation', { name: 'Main' });
      await waitFor(async () => (await mainNav.getByRole('button', { name: 'Chat' }).count()) === 0, 'Chat hidden');
      expect(await mainNav.getByRole('button').allTextContents()).toEqual(['Dashboard', 'Tasks']);
      const settingsNav = page.getByRole('navigation', { name: 'Settings' });
      expect(await settingsNav.getByRole('button', { name: 'Recording' }).count()).toBe(0);
      expect(await settingsNav.getByRole('button', { name: 'Dictation' }).count()).toBe(1);

      // The tray can still ask for the meetings page: it is refused with the notice.
      await b.emit('navigate', 'meetings');
      await page.getByText('This part of Lettrick is turned off for now.').waitFor();
      await page.screenshot({ path: 'test-results/gating-meetings.png' });

      const cached = JSON.parse((await page.evaluate(() => localStorage.getItem('lettrick-remote-config'))) ?? '{}');
      expect(cached.disabled).toEqual(['chat', 'meetings']);

      // "Recording" (meeting settings) is only hidden: opening it shows no refusal.
      await b.emit('navigate', 'meeting-settings');
      await waitFor(async () => (await page.getByText('This part of Lettrick is turned off for now.').count()) === 0, 'no refusal');
      expect((await env.ai.log()).filter((r) => r.path === '/v1/config')[0].headers.authorization).toBeUndefined();
    } finally {
      await b.close();
    }
  });

  it('shows the maintenance message as text above the required-update notice', async () => {
    await env.ai.script({
      path: '/v1/config',
      body: {
        maintenanceMessage: 'Back at <b>noon</b> <img src=x onerror="document.title=1">',
        update: { minimum: '0.2.0', latest: '0.3.0', note: 'It fixes sign-in.', windowsUrl: 'https://example.com/win', macUrl: 'https://example.com/mac' },
      },
    });
    const b = await open();
    const { page } = b;
    try {
      const notices = page.locator('.notice');
      await waitFor(async () => (await notices.count()) === 2, 'two notices');
      expect(await notices.nth(0).textContent()).toBe('Back at <b>noon</b> <img src=x onerror="document.title=1">');
      expect(await page.locator('.notice img').count()).toBe(0);
      expect(await notices.nth(1).textContent()).toBe('This version of Lettrick is no longer supported. Update to keep using it. It fixes sign-in.');
      expect(await notices.nth(1).getAttribute('class')).toContain('notice-error');
      // Running on Linux: no Windows or macOS download is offered.
      expect(await page.getByRole('button', { name: 'Download the update' }).count()).toBe(0);
      await page.screenshot({ path: 'test-results/notices-required.png' });
    } finally {
      await b.close();
    }
  });

  it('offers the Windows download when the user-agent names Windows', async () => {
    await env.ai.script({
      path: '/v1/config',
      body: { update: { latest: '0.3.0', windowsUrl: 'https://example.com/win', macUrl: 'https://example.com/mac' } },
    });
    const b = await open({ userAgent: WINDOWS_UA });
    const { page } = b;
    try {
      await page.getByText('A new version of Lettrick is available.').waitFor();
      await page.screenshot({ path: 'test-results/notices-available.png' });
      await page.getByRole('button', { name: 'Download the update' }).click();
      await waitFor(() => b.callsOf('opener/open_url').length === 1, 'open_url');
      expect(b.callsOf('opener/open_url')).toEqual([{ url: 'https://example.com/win' }]);
    } finally {
      await b.close();
    }
  });

  it('keeps the cache when the service refuses, is unreachable or answers with a page that is not JSON', async () => {
    const cached = JSON.stringify({
      maintenanceMessage: 'Cached message',
      disabled: ['tasks'],
      google: { clientId: 'cached-client', clientSecret: 'cached-secret' },
    });
    const cases: [string, Record<string, unknown> | null, string | undefined][] = [
      ['a refusal', { status: 503, body: { error: { message: 'down' } } }, undefined],
      ['a captive portal', { status: 200, raw: '<html><body>Sign in to the hotel Wi-Fi</body></html>', contentType: 'text/html' }, undefined],
      ['JSON that is not an object', { status: 200, body: ['disabled'] }, undefined],
      ['no connection', null, 'http://localhost:9'],
    ];
    for (const [name, script, serviceBase] of cases) {
      await env.ai.reset();
      if (script) await env.ai.script({ path: '/v1/config', ...script });
      const b = await open({ storage: { 'lettrick-remote-config': cached }, ...(serviceBase ? { serviceBase } : {}) });
      const { page } = b;
      try {
        // Loaded again while watching, so the page's request is seen to end (answered or failed)
        // before the cache is read back.
        const isConfig = (r: Request) => r.url().endsWith('/v1/config');
        const ended = serviceBase ? page.waitForEvent('requestfailed', isConfig) : page.waitForEvent('requestfinished', isConfig);
        await page.reload();
        await ended;
        await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
        expect(await page.evaluate(() => localStorage.getItem('lettrick-remote-config')), name).toBe(cached);
        expect(await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Tasks' }).count(), name).toBe(0);
        await page.getByText('Cached message').waitFor();
      } finally {
        await b.close();
      }
    }
  });
});
