// The chat in the assistant's chat tab and on the main window's chat page.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPage, waitFor, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
beforeEach(async () => {
  await env.ai.reset();
});

const open = (o: Partial<OpenOptions> = {}) => openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, ...o });
const shot = (name: string) => `test-results/${name}.png`;
const composer = (page: Page) => page.getByPlaceholder('Message Lettrick');
const bubbles = (page: Page) => page.locator('.turn .bubble:not(.typing)');
const chatLog = async () => (await env.ai.log()).filter((r) => r.path === '/v1/ai/chat').map((r) => r.json);

describe('chat', () => {
  it('talks in the assistant chat tab, with starters, retry after a failure and New chat', async () => {
    const b = await open({ label: 'assistant', viewport: { width: 500, height: 640 } });
    const { page } = b;
    try {
      await b.emit('assistant-tab', 'chat');
      await page.getByRole('heading', { name: 'Ask anything' }).waitFor();
      expect(await page.getByRole('tab', { name: 'Chat' }).getAttribute('aria-selected')).toBe('true');
      expect(await page.getByRole('button', { name: 'New chat' }).count()).toBe(0);

      await page.getByRole('button', { name: 'Make a plan' }).click();
      expect(await composer(page).inputValue()).toBe('Help me plan ');
      expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Message Lettrick');
      await composer(page).pressSequentially('my week');
      await composer(page).press('Shift+Enter');
      await composer(page).pressSequentially('please');
      await composer(page).press('Enter');
      expect(await composer(page).inputValue()).toBe('');
      await waitFor(async () => (await bubbles(page).count()) === 2, 'the answer');
      expect(await bubbles(page).allTextContents()).toEqual(['Help me plan my week\nplease', 'You said: Help me plan my week\nplease']);

      // A message of spaces is not sent.
      await composer(page).fill('   ');
      expect(await page.getByRole('button', { name: 'Send' }).isDisabled()).toBe(true);
      await composer(page).press('Enter');

      await env.ai.script({ path: '/v1/ai/chat', times: 1, delay: 0.8, status: 500, body: { error: { message: 'The model is busy.' } } });
      await composer(page).fill('And next week?');
      await page.getByRole('button', { name: 'Send' }).click();
      await page.getByRole('status', { name: 'Lettrick is writing' }).waitFor();
      await waitFor(async () => (await page.locator('.turn-failed').count()) === 1, 'the failed turn');
      expect(await page.locator('.turn-failed .bubble').textContent()).toBe('The model is busy.');
      await page.mouse.move(0, 0);
      await page.screenshot({ path: shot('assistant-chat') });

      await page.getByRole('button', { name: 'Try again' }).click();
      await waitFor(async () => (await bubbles(page).count()) === 4, 'the retried answer');
      expect(await page.locator('.turn-failed').count()).toBe(0);
      const sent = await chatLog();
      expect(sent.length).toBe(3);
      expect(sent[1]).toEqual(sent[2]);
      expect(sent[2]).toEqual({
        messages: [
          { role: 'user', content: 'Help me plan my week\nplease' },
          { role: 'assistant', content: 'You said: Help me plan my week\nplease' },
          { role: 'user', content: 'And next week?' },
        ],
      });
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('lettrick-chat') ?? '[]'));
      expect(stored.map((t: { role: string }) => t.role)).toEqual(['user', 'assistant', 'user', 'assistant']);

      await page.getByRole('button', { name: 'New chat' }).click();
      await page.getByRole('heading', { name: 'Ask anything' }).waitFor();
      expect(await page.evaluate(() => localStorage.getItem('lettrick-chat'))).toBe('[]');
    } finally {
      await b.close();
    }
  });

  it('continues the stored chat on the main window page, copies an answer and drops a late answer after New chat', async () => {
    const turns = [
      { id: 'a1', role: 'user', content: 'Earlier question' },
      { id: 'a2', role: 'assistant', content: 'Earlier answer' },
    ];
    const b = await open({ query: 'page=chat', storage: { 'lettrick-chat': JSON.stringify(turns) } });
    const { page } = b;
    try {
      await page.getByRole('heading', { level: 1, name: 'Chat' }).waitFor();
      expect(await bubbles(page).allTextContents()).toEqual(['Earlier question', 'Earlier answer']);

      await page.locator('.turn-assistant').first().hover();
      await page.locator('.turn-assistant').first().getByRole('button', { name: 'Copy' }).click();
      await page.getByRole('button', { name: 'Copied' }).waitFor();
      expect(b.callsOf('clipboard/write_text')).toEqual([{ text: 'Earlier answer' }]);
      await page.getByRole('button', { name: 'Copied' }).waitFor({ state: 'detached', timeout: 10_000 });
      await page.mouse.move(0, 0);
      await page.screenshot({ path: shot('chat-page') });

      await env.ai.script({ path: '/v1/ai/chat', times: 1, delay: 1.5, body: { text: 'late answer' } });
      await composer(page).fill('Slow one');
      await composer(page).press('Enter');
      await page.getByRole('status', { name: 'Lettrick is writing' }).waitFor();
      await page.getByRole('button', { name: 'New chat' }).click();
      await page.getByRole('heading', { name: 'Ask anything' }).waitFor();
      await waitFor(async () => (await page.getByRole('status', { name: 'Lettrick is writing' }).count()) === 0, 'the request end');
      expect(await bubbles(page).count()).toBe(0);
      expect(await page.evaluate(() => localStorage.getItem('lettrick-chat'))).toBe('[]');
      expect(await page.getByRole('button', { name: 'New chat' }).isDisabled()).toBe(true);
    } finally {
      await b.close();
    }
  });
});
