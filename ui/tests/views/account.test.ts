// The account page, Home and the welcome card in chromium: the sign-in SDK against the real
// Authentication emulator, Google's browser part played by the fake bridge.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { openPage, waitFor, type FakeBridge, type OpenOptions } from './helpers/bridge';
import { startAuthEmulator, useViewEnvironment, type AuthEmulator } from './helpers/env';

const env = useViewEnvironment();
let emulator: AuthEmulator;
beforeAll(async () => {
  emulator = await startAuthEmulator();
});
afterAll(async () => {
  await emulator?.stop();
});
beforeEach(async () => {
  await env.ai.reset();
  await emulator.clear();
});
const shot = (name: string) => `test-results/${name}.png`;
const DAY = 24 * 60 * 60 * 1000;

const open = (o: Partial<OpenOptions> = {}) =>
  openPage(env.browser, {
    base: env.site.url,
    serviceBase: env.ai.base,
    boot: { testFirebase: { apiKey: 'test-key', projectId: emulator.projectId, authEmulator: emulator.base, firestore: 'http://localhost:9' } },
    ...o,
  });

/** Google's browser part: every sign-in answers with an ID token for `identity` (the emulator takes unsigned JSON). */
function fakeGoogle(b: FakeBridge, identity: () => Record<string, unknown>) {
  b.handle('oauth_listen', () => 4242);
  b.handle('opener/open_url', (args) => {
    const state = new URL(String(args.url)).searchParams.get('state');
    setTimeout(() => void b.emit('oauth-redirect', `code=c-1&state=${state}`), 50);
    return null;
  });
  b.handle('oauth_token', () => ({ access_token: 'at-1', id_token: JSON.stringify(identity()) }));
}

const title = (b: FakeBridge) => b.page.locator('.account-card h2').textContent();
const waitTitle = (b: FakeBridge, want: string) => waitFor(async () => (await title(b)) === want, `the account "${want}"`, 30_000);

describe('account page', () => {
  it('starts a guest, links Google keeping the uid, refuses another account when deleting, and signs out', async () => {
    await env.ai.script({ path: '/v1/config', method: 'GET', body: { google: { clientId: 'g-id' } } });
    const b = await open({ query: 'page=account' });
    const { page } = b;
    await waitTitle(b, 'Guest');
    const [guest] = Object.keys(await emulator.users());
    await page.getByText('Sign in with Apple is not turned on yet. You can use Lettrick as a guest meanwhile.').waitFor();
    expect(await page.locator('button.sign-in.apple').isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Continue as guest' }).count()).toBe(0);
    await page.screenshot({ path: shot('account-guest-light') });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForTimeout(400); // past the buttons' colour transitions
    await page.screenshot({ path: shot('account-guest-dark') });
    await page.emulateMedia({ colorScheme: 'light' });

    let identity = { sub: 'g-ana', email: 'ana@example.com', name: 'Ana Lopez', email_verified: true };
    fakeGoogle(b, () => identity);
    await page.getByRole('button', { name: 'Continue with Google' }).click();
    await waitTitle(b, 'Ana Lopez');
    expect(Object.keys(await emulator.users())).toEqual([guest]);
    expect(await page.locator('.account-card .row-detail').textContent()).toBe('ana@example.com · Signed in with Google');
    expect(await page.locator('.sidebar .account-name').textContent()).toBe('Ana Lopez');
    await page.screenshot({ path: shot('account-signed-in-light') });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForTimeout(400); // past the buttons' colour transitions
    await page.screenshot({ path: shot('account-signed-in-dark') });
    await page.emulateMedia({ colorScheme: 'light' });

    // Confirming the deletion with another Google account deletes nothing.
    identity = { sub: 'g-bo', email: 'bo@example.com', name: 'Bo', email_verified: true };
    await page.getByRole('button', { name: 'Delete…' }).click();
    await page.getByText('This deletes your Lettrick account, ana@example.com,', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Delete my account' }).click();
    await page.getByText('That is a different account. Choose the one you are signed in with.').waitFor({ timeout: 30_000 });
    expect((await env.ai.log()).filter((e) => e.method === 'DELETE')).toEqual([]);
    // (The sign-in service itself may keep an account for the identity that was tried.)
    expect((await emulator.users())[guest]?.providerUserInfo?.map((p) => p.providerId)).toEqual(['google.com']);
    expect(await title(b)).toBe('Ana Lopez');

    await page.getByRole('button', { name: 'Sign out' }).click();
    await waitTitle(b, 'Not signed in');
    expect(await page.evaluate(() => localStorage.getItem('lettrick-signed-out'))).toBe('1');
    await page.getByRole('button', { name: 'Continue as guest' }).waitFor();
    await b.close();
  });

  it('deletes a guest without asking to sign in again', async () => {
    const b = await open({ query: 'page=account' });
    const { page } = b;
    await waitTitle(b, 'Guest');
    expect(await page.getByText('Google and Apple sign-in are not turned on yet.', { exact: false }).count()).toBe(1);
    await page.getByRole('button', { name: 'Delete…' }).click();
    const text = await page.locator('.delete-confirm p').textContent();
    expect(text).not.toContain('sign in once more');
    expect(text).toContain('It cannot be undone. Meetings, notes and tasks saved on this computer stay until you delete them.');
    await page.getByRole('button', { name: 'Delete my account' }).click();
    await waitTitle(b, 'Not signed in');
    expect(b.callsOf('oauth_listen')).toEqual([]);
    expect((await env.ai.log()).filter((e) => e.method === 'DELETE' && e.path === '/v1/me')).toHaveLength(1);
    expect(await emulator.users()).toEqual({});
    await b.close();
  });

  it('without sign-in settings says so and offers no sign-in', async () => {
    const b = await open({ query: 'page=account', boot: {} });
    await b.page.getByText('Sign-in is not set up in this build. Add the Firebase settings to .env.local.').waitFor();
    expect(await title(b)).toBe('Not signed in');
    expect(await b.page.locator('.sign-in-buttons').count()).toBe(0);
    await b.close();
  });
});

describe('account page while an action runs', () => {
  it('disables every button of the page, the About ones too', async () => {
    await env.ai.script({ path: '/v1/config', method: 'GET', body: { google: { clientId: 'g-id' } } });
    const b = await open({ query: 'page=account' });
    const { page } = b;
    try {
      await waitTitle(b, 'Guest');
      const buttons = page.locator('.account-page button');
      const enabled = () => buttons.evaluateAll((els) => els.filter((e) => !(e as HTMLButtonElement).disabled).map((e) => e.textContent));
      expect(await enabled()).toEqual(expect.arrayContaining(['Continue with Google', 'Open', 'Open']));
      // The browser never answers: the sign-in keeps running.
      await page.getByRole('button', { name: 'Continue with Google' }).click();
      await page.getByText('Finish signing in in your browser, then come back here.').waitFor();
      expect(await enabled()).toEqual([]);
    } finally {
      await b.close();
    }
  });
});

describe('home and the welcome card', () => {
  it('offers sign-in on Home when this build has it set up', async () => {
    const b = await open();
    const { page } = b;
    try {
      const row = page.locator('.checklist .row').last();
      await row.getByRole('button', { name: 'Sign in' }).click();
      await page.locator('main[data-page=account]').waitFor();
    } finally {
      await b.close();
    }
  });

  const announcement = (o: Record<string, unknown>) =>
    JSON.stringify({ title: 'Meeting summaries are here', body: 'Record a call and get the notes.', updatedAt: Date.now() - DAY, ...o });

  it('shows the banner as text with its link, and the checklist', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const b = await open({
        boot: {},
        colorScheme: theme,
        storage: { 'lettrick-announcement': announcement({ url: 'https://lettrick.test/news', title: '<b>Meeting</b> summaries are here' }) },
      });
      const { page } = b;
      await page.locator('section.announcement').waitFor();
      expect(await page.locator('.announcement-text strong').textContent()).toBe('<b>Meeting</b> summaries are here');
      expect(await page.locator('.checklist-head h2').textContent()).toBe('Finish setting up');
      // This build has no sign-in set up: Home offers none.
      expect(await page.locator('.checklist .row').allInnerTexts()).toEqual([
        expect.stringContaining('Microphone'),
        expect.stringContaining('Sign-in is not available in this build'),
      ]);
      expect(await page.locator('.checklist .row').getByRole('button', { name: 'Sign in' }).count()).toBe(0);
      await page.screenshot({ path: shot(`home-${theme}`) });
      if (theme === 'light') {
        await page.getByRole('button', { name: 'Learn more' }).click();
        await waitFor(() => b.callsOf('opener/open_url').length === 1, 'the link opened');
        expect(b.callsOf('opener/open_url')[0].url).toBe('https://lettrick.test/news');
        await page.getByRole('button', { name: 'Write with AI' }).click();
        await waitFor(() => b.callsOf('open_window').length === 1, 'the assistant opened');
        expect(b.callsOf('open_window')[0]).toEqual({ label: 'assistant' });
        await page.getByRole('button', { name: 'Dismiss announcement' }).click();
        await waitFor(async () => (await page.locator('section.announcement').count()) === 0, 'the banner gone');
      }
      await b.close();
    }
  });

  it('a stored link that is not web is not offered, and a dismissed version stays hidden until it changes', async () => {
    const b = await open({ boot: {}, storage: { 'lettrick-announcement': announcement({ url: 'javascript:alert(1)', updatedAt: 7 }) } });
    const { page } = b;
    await page.locator('section.announcement').waitFor();
    expect(await page.getByRole('button', { name: 'Learn more' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Dismiss announcement' }).click();
    await waitFor(async () => (await page.locator('section.announcement').count()) === 0, 'the banner gone');
    await page.evaluate((a) => {
      localStorage.setItem('lettrick-announcement', a);
      window.dispatchEvent(new Event('lettrick-announcement-changed'));
    }, announcement({ updatedAt: 8 }));
    await page.locator('section.announcement').waitFor();
    await b.close();
  });

  it('shows the welcome card until it is skipped', async () => {
    for (const theme of ['light', 'dark'] as const) {
      const b = await open({ boot: {}, colorScheme: theme, storage: { 'lettrick-onboarding-complete': 'no' } });
      const { page } = b;
      await page.getByRole('heading', { name: 'Write, dictate and think anywhere.' }).waitFor();
      expect(await page.locator('.onboarding-permission').allInnerTexts()).toEqual([
        expect.stringContaining('Microphone'),
        expect.stringContaining('Later'),
      ]);
      await page.waitForTimeout(300);
      await page.screenshot({ path: shot(`onboarding-${theme}`) });
      if (theme === 'dark') {
        await page.getByRole('button', { name: 'Skip for now' }).click();
        await page.locator('.shell').waitFor();
        expect(await page.evaluate(() => localStorage.getItem('lettrick-onboarding-complete'))).toBe('yes');
      }
      await b.close();
    }
  });

  it('moves the welcome card for a few seconds only, and not at all under reduced motion', async () => {
    const b = await open({ boot: {}, storage: { 'lettrick-onboarding-complete': 'no' } });
    const { page } = b;
    try {
      await page.getByRole('heading', { name: 'Write, dictate and think anywhere.' }).waitFor();
      const ends = () =>
        page.evaluate(() =>
          document.querySelector('.onboarding')!.getAnimations({ subtree: true }).map((a) => Number(a.effect!.getComputedTiming().endTime)),
        );
      const moving = await ends();
      expect(moving.length).toBeGreaterThan(0);
      for (const end of moving) expect(end).toBeLessThanOrEqual(8000);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      expect(await ends()).toEqual([]);
      expect(await page.locator('.onboarding-ring').evaluate((e) => getComputedStyle(e).opacity)).toBe('1');
    } finally {
      await b.close();
    }
  });
});
