// The assistant window against a fake native side and the stand-in AI service.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { BridgeError, openPage, waitFor, type FakeBridge, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
beforeEach(async () => {
  await env.ai.reset();
});

const open = (o: Partial<OpenOptions> = {}) =>
  openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, label: 'assistant', viewport: { width: 500, height: 640 }, ...o });
const shot = (name: string) => `test-results/${name}.png`;
const settings = (s: Record<string, unknown>) => ({ 'lettrick-settings': JSON.stringify(s) });

const input = (page: Page) => page.getByPlaceholder('Paste or type the text to work on');
const result = (page: Page) => page.locator('.result-text');
const errorLine = (page: Page) => page.locator('.write-error');
const actionButton = (page: Page, name: string) => page.getByRole('radiogroup', { name: 'What to do' }).getByRole('radio', { name, exact: true });

async function pick(page: Page, list: 'Tone' | 'To', value: string) {
  await page.getByRole('button', { name: list, exact: true }).click();
  await page.getByRole('listbox', { name: list }).getByRole('option', { name: value, exact: true }).click();
}

const runButton = (page: Page) => page.locator('.run-btn');

async function select(b: FakeBridge, text: string, source: string | null = 'Mousepad', sourceMark?: number) {
  await b.emit('assistant-selection', { text, source, needsPermission: false, ...(sourceMark === undefined ? {} : { sourceMark }) });
  await b.emit('assistant-tab', 'write');
}

/**
 * The WCAG contrast of the element's text against what lies behind it (the nearest ancestor with
 * a background), and that background's relative luminance. Colours go through a canvas, so any
 * CSS colour form the engine computes is read as sRGB bytes.
 */
function contrastOf(page: Page, selector: string): Promise<{ contrast: number; background: number }> {
  return page.locator(selector).first().evaluate((el) => {
    const ctx = document.createElement('canvas').getContext('2d', { willReadFrequently: true })!;
    const rgba = (css: string) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = css;
      ctx.fillRect(0, 0, 1, 1);
      return Array.from(ctx.getImageData(0, 0, 1, 1).data);
    };
    const luminance = ([r, g, b]: number[]) => {
      const lin = (c: number) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    let back: Element | null = el;
    let bg = [0, 0, 0, 0];
    while (back && (bg = rgba(getComputedStyle(back).backgroundColor))[3] === 0) back = back.parentElement;
    const ink = luminance(rgba(getComputedStyle(el).color));
    const paper = luminance(bg);
    return { contrast: (Math.max(ink, paper) + 0.05) / (Math.min(ink, paper) + 0.05), background: paper };
  });
}

async function runLogged(page: Page): Promise<Record<string, unknown>> {
  const before = (await env.ai.log()).length;
  await runButton(page).click();
  await waitFor(async () => (await env.ai.log()).length > before, 'the request');
  await waitFor(async () => (await page.locator('.run-btn').textContent()) !== 'Working…', 'the answer');
  const log = await env.ai.log();
  return log[log.length - 1].json as Record<string, unknown>;
}

describe('assistant write pane', () => {
  it('sends the right body for every action and tone and shows the answer', async () => {
    const b = await open();
    const { page } = b;
    try {
      const text = '  Hello there,\nfriend. \n';
      await select(b, text);
      await waitFor(async () => (await input(page).inputValue()) === text, 'the selection');
      // The text area has the focus, so Ctrl+Enter runs at once.
      expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('TEXTAREA');

      const tones = ['Friendly', 'Professional', 'Formal', 'Casual', 'Funny', 'Emotional', 'Confident', 'Polite'];
      const cases: [string, string, Record<string, unknown>][] = [
        ['Improve', 'improve', { tone: 'Professional' }],
        ['Fix grammar', 'fix-grammar', {}],
        ['Rewrite', 'rewrite', { tone: 'Formal' }],
        ['Shorten', 'shorten', { tone: 'Casual' }],
        ['Expand', 'expand', { tone: 'Funny' }],
        ['Translate', 'translate', { targetLanguage: 'Chinese (Simplified)' }],
        ['Summarize', 'summarize', {}],
        ['Reply', 'reply', { tone: 'Emotional' }],
      ];
      for (const [label, key, extra] of cases) {
        await actionButton(page, label).click();
        expect(await actionButton(page, label).getAttribute('aria-checked')).toBe('true');
        if (extra.tone) await pick(page, 'Tone', extra.tone as string);
        if (extra.targetLanguage) await pick(page, 'To', extra.targetLanguage as string);
        expect(await runButton(page).textContent()).toBe(label);
        expect(await runLogged(page)).toEqual({ action: key, text, ...extra });
      }
      // The remaining tones with Improve, run by Ctrl+Enter.
      await actionButton(page, 'Improve').click();
      for (const tone of ['Friendly', 'Confident', 'Polite']) {
        await pick(page, 'Tone', tone);
        const before = (await env.ai.log()).length;
        await input(page).press('Control+Enter');
        await waitFor(async () => (await env.ai.log()).length > before, `the ${tone} request`);
        expect((await env.ai.log())[before].json).toEqual({ action: 'improve', text, tone });
      }
      expect(new Set((await env.ai.log()).map((r) => (r.json as { tone?: string }).tone).filter(Boolean))).toEqual(
        new Set(tones),
      );
      const headers = (await env.ai.log())[0].headers;
      expect(headers['x-device-id']).toMatch(/^[0-9a-f]{64}$/);
      expect(headers['content-type']).toBe('application/json');

      await waitFor(async () => (await result(page).textContent()) === `improve (Polite): ${text}`, 'the last answer');
      await page.mouse.move(0, 0);
      await page.screenshot({ path: shot('assistant-write') });
      expect(await page.locator('select').count()).toBe(0);
    } finally {
      await b.close();
    }
  });

  it('shows the service failures in the error line', async () => {
    const b = await open();
    const { page } = b;
    try {
      await select(b, 'some text');
      const cases: [Record<string, unknown>, string][] = [
        [{ status: 401, body: { error: { message: 'Sign in again to keep going.' } } }, 'Sign in again to keep going.'],
        [{ status: 400, raw: '' }, 'Request failed (400)'],
        [{ status: 500, raw: 'oops' }, 'Request failed (500)'],
        [{ status: 200, body: { text: 5 } }, 'Lettrick sent an answer this version cannot read.'],
        // Blank texts count as missing: an empty error line or an empty answer would show nothing.
        [{ status: 500, body: { error: { message: '' } } }, 'Request failed (500)'],
        [{ status: 200, body: { text: '  ' } }, 'Lettrick sent an answer this version cannot read.'],
      ];
      for (const [script, message] of cases) {
        await env.ai.script({ path: '/v1/ai/run', times: 1, ...script });
        await runLogged(page);
        await waitFor(async () => (await errorLine(page).textContent()) === message, message);
        expect(await result(page).count()).toBe(0);
      }
      // The next good run clears the error.
      await runLogged(page);
      await result(page).waitFor();
      expect(await errorLine(page).count()).toBe(0);
    } finally {
      await b.close();
    }

    const offline = await open({ serviceBase: 'http://localhost:9' });
    try {
      await select(offline, 'some text');
      await offline.page.locator('.run-btn').click();
      await waitFor(
        async () => (await errorLine(offline.page).textContent()) === 'Could not reach Lettrick. Check your connection and try again.',
        'the network error',
      );
    } finally {
      await offline.close();
    }
  });

  it('runs the chosen local tool and shows the generic text when it fails', async () => {
    let fail = false;
    const b = await open({
      storage: settings({ aiMode: 'local-cli', localCliProvider: 'gemini', defaultAction: 'shorten', tone: 'Polite' }),
      handlers: {
        run_local_cli: () => {
          if (fail) throw new BridgeError('gemini exited with status 1');
          return 'short text';
        },
      },
    });
    const { page } = b;
    try {
      await select(b, 'A long text');
      await page.locator('.run-btn').click();
      await waitFor(async () => (await result(page).textContent()) === 'short text', 'the tool answer');
      expect(b.callsOf('run_local_cli')).toEqual([
        {
          provider: 'gemini',
          prompt:
            'Shorten the text without losing important meaning. Use a polite tone.\n' +
            'Return only the finished text, with no preamble or quotation marks.\n\nText:\nA long text',
        },
      ]);
      fail = true;
      await page.getByRole('button', { name: 'Try again' }).click();
      await waitFor(async () => (await errorLine(page).textContent()) === 'That did not work. Try again.', 'the generic failure');
      expect((await env.ai.log()).filter((r) => r.path === '/v1/ai/run')).toEqual([]);
    } finally {
      await b.close();
    }

    const none = await open({ storage: settings({ aiMode: 'local-cli' }) });
    try {
      await select(none, 'text');
      await none.page.locator('.run-btn').click();
      await waitFor(async () => (await errorLine(none.page).textContent()) === 'Choose an installed local CLI in Settings → Local AI.', 'no provider');
      expect(none.callsOf('run_local_cli')).toEqual([]);
    } finally {
      await none.close();
    }
  });

  it('puts the answer back, copies it as text and as a picture, and saves the picture', async () => {
    let refuse: string | null = null;
    const b = await open({
      handlers: {
        insert_text: () => {
          if (refuse !== null) throw new BridgeError(refuse);
          return null;
        },
      },
    });
    const { page } = b;
    try {
      await select(b, 'one\ntwo\nthree', 'Mousepad', 41);
      await page.locator('.run-btn').click();
      const answer = 'improve (Friendly): one\ntwo\nthree';
      await waitFor(async () => (await result(page).textContent()) === answer, 'the answer');

      const replace = page.getByRole('button', { name: 'Replace in Mousepad' });
      expect(await replace.getAttribute('title')).toBe('Paste over your selection in Mousepad');
      expect(await replace.getAttribute('class')).toContain('btn-primary');
      expect(await page.getByRole('button', { name: 'Copy', exact: true }).getAttribute('class')).not.toContain('btn-primary');
      await replace.click();
      await waitFor(() => b.callsOf('insert_text').length === 1, 'insert_text');
      expect(b.callsOf('insert_text')[0]).toEqual({ text: answer, sourceMark: 41 });

      refuse = 'Mousepad is not open any more. The text is on the clipboard.';
      await replace.click();
      await waitFor(async () => (await errorLine(page).textContent()) === refuse, 'the refusal');
      expect(await result(page).textContent()).toBe(answer);
      refuse = '';
      await replace.click();
      await waitFor(async () => (await errorLine(page).textContent()) === 'Could not put the text back. Use Copy instead.', 'the fallback text');

      await page.getByRole('button', { name: 'Copy', exact: true }).click();
      await page.getByRole('button', { name: 'Copied' }).waitFor();
      expect(b.callsOf('clipboard/write_text')).toEqual([{ text: answer }]);

      await page.getByRole('button', { name: 'Image' }).click();
      await waitFor(() => b.callsOf('clipboard/write_image').length === 1, 'write_image');
      const png = Buffer.from(b.callsOf('clipboard/write_image')[0].png as string, 'base64');
      expect(png.subarray(1, 4).toString()).toBe('PNG');
      // Three short lines: the narrowest picture, 25 px a line plus 48.
      expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([360, 123]);

      const download = page.waitForEvent('download');
      await page.getByRole('button', { name: 'Save PNG' }).click();
      expect((await download).suggestedFilename()).toBe('lettrick-text.png');

      // Nothing selected this time: the input stays, the answer and the error go, the source stays known.
      await b.emit('assistant-selection', { text: '', source: 'Notes', needsPermission: false });
      await waitFor(async () => (await result(page).count()) === 0, 'the answer cleared');
      expect(await input(page).inputValue()).toBe('one\ntwo\nthree');
      expect(await errorLine(page).count()).toBe(0);
      await page.locator('.run-btn').click();
      await page.getByRole('button', { name: 'Replace in Notes' }).waitFor();

      // Without a source, Copy is the primary button and there is no Replace.
      await b.emit('assistant-selection', { text: 'x', source: null, needsPermission: false });
      await page.locator('.run-btn').click();
      await page.getByRole('button', { name: 'Copy', exact: true }).waitFor();
      expect(await page.getByRole('button', { name: 'Copy', exact: true }).getAttribute('class')).toContain('btn-primary');
      expect(await page.getByRole('button', { name: /^Replace in/ }).count()).toBe(0);
    } finally {
      await b.close();
    }
  });

  it('gives up the request for a replaced text, and a failed run leaves no older answer to paste', async () => {
    const b = await open();
    const { page } = b;
    try {
      await select(b, 'first text');
      await env.ai.script({ path: '/v1/ai/run', delay: 8, times: 1, body: { text: 'answer for the first text' } });
      const aborted = page.waitForEvent('requestfailed', (r) => r.url().endsWith('/v1/ai/run'));
      const runs = async () => (await env.ai.log()).filter((e) => e.path === '/v1/ai/run').length;
      const before = await runs();
      await runButton(page).click();
      await waitFor(async () => (await runButton(page).textContent()) === 'Working…', 'working');
      // The stand-in's one slow reply must go to this request, not to the next one.
      await waitFor(async () => (await runs()) > before, 'the first request at the stand-in');
      await select(b, 'second text');
      // Run is free at once, not when the old request ends.
      await waitFor(async () => (await runButton(page).textContent()) === 'Improve' && (await runButton(page).isEnabled()), 'Run free', 4000);
      expect((await aborted).url()).toContain('/v1/ai/run');
      await runButton(page).click();
      await waitFor(
        async () => (await result(page).count()) === 1 && (await result(page).textContent()) === 'improve (Friendly): second text',
        'the new answer',
      ).catch(async (e) => {
        throw new Error(`${e}: ${await page.locator('.write-pane').innerText()}`);
      });
      await page.getByRole('button', { name: 'Replace in Mousepad' }).waitFor();

      await env.ai.script({ path: '/v1/ai/run', times: 1, status: 503, body: { error: { message: 'The model is busy.' } } });
      await page.getByRole('button', { name: 'Try again' }).click();
      await waitFor(async () => (await errorLine(page).textContent()) === 'The model is busy.', 'the failure');
      expect(await result(page).count()).toBe(0);
      expect(await page.getByRole('button', { name: /^Replace in/ }).count()).toBe(0);
      await page.mouse.move(0, 0);
      await page.screenshot({ path: shot('assistant-failed-run') });
    } finally {
      await b.close();
    }
  });

  it('swaps the lists with the action, runs once at a time, and hides on Escape', async () => {
    const b = await open({ storage: settings({ shownActions: ['improve'], defaultAction: 'translate', translateTo: 'German' }) });
    const { page } = b;
    try {
      const actions = page.getByRole('radiogroup', { name: 'What to do' }).getByRole('radio');
      expect(await actions.allTextContents()).toEqual(['Improve', 'Translate']);
      expect(await page.getByRole('button', { name: 'To', exact: true }).textContent()).toContain('German');
      expect(await page.locator('.run-btn').isDisabled()).toBe(true);

      await actionButton(page, 'Improve').click();
      await page.getByRole('button', { name: 'Tone', exact: true }).waitFor();
      expect(await page.getByRole('button', { name: 'To', exact: true }).count()).toBe(0);
      // Translate is no longer current, so it leaves the row.
      expect(await actions.allTextContents()).toEqual(['Improve']);

      // The list opens inside the page; Escape closes it and leaves the window shown.
      await page.getByRole('button', { name: 'Tone', exact: true }).click();
      await page.getByRole('listbox', { name: 'Tone' }).waitFor();
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Escape');
      expect(await page.getByRole('listbox').count()).toBe(0);
      expect(b.callsOf('window/hide')).toEqual([]);
      await page.getByRole('button', { name: 'Tone', exact: true }).press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      expect(await page.getByRole('button', { name: 'Tone', exact: true }).textContent()).toContain('Professional');

      await env.ai.script({ path: '/v1/ai/run', delay: 1.5, times: 1, body: { text: 'slow answer' } });
      await input(page).fill('some words');
      await input(page).press('Control+Enter');
      await waitFor(async () => (await page.locator('.run-btn').textContent()) === 'Working…', 'working');
      expect(await page.locator('.run-btn').isDisabled()).toBe(true);
      await input(page).press('Control+Enter');
      await waitFor(async () => (await result(page).textContent()) === 'slow answer', 'the slow answer');
      expect((await env.ai.log()).filter((r) => r.path === '/v1/ai/run').length).toBe(1);

      await page.keyboard.press('Escape');
      await waitFor(() => b.callsOf('window/hide').length === 1, 'hide on Escape');
      await page.getByRole('button', { name: 'Close' }).click();
      await waitFor(() => b.callsOf('window/hide').length === 2, 'hide on Close');
      expect(await page.getByRole('button', { name: 'Close' }).getAttribute('title')).toBe('Close (Esc)');
    } finally {
      await b.close();
    }
  });

  it('draws both tabs in the dark theme', async () => {
    const turns = [
      { id: 'd1', role: 'user', content: 'Plan a short trip' },
      { id: 'd2', role: 'assistant', content: 'Day one: the old town.\nDay two: the coast.' },
      { id: 'd3', role: 'user', content: 'And a third day?' },
      { id: 'd4', role: 'assistant', content: 'The model is busy.', failed: true },
    ];
    const b = await open({ storage: { ...settings({ theme: 'dark' }), 'lettrick-chat': JSON.stringify(turns) } });
    const { page } = b;
    try {
      await waitFor(async () => (await page.evaluate(() => document.documentElement.dataset.theme)) === 'dark', 'dark');
      await select(b, 'Thanks for the quick reply');
      await page.locator('.run-btn').click();
      await result(page).waitFor();
      // Text on dark grounds at 4.5:1; labels on the accent fill (controls) at least 3:1.
      const grounds: [string, boolean, number][] = [
        ['.assistant-panel', true, 4.5],
        ['.write-input', true, 4.5],
        ['.result-text', true, 4.5],
        ['.result-buttons .btn:not(.btn-primary)', true, 4.5],
        ['.result-buttons .btn-primary', false, 3],
        ['.tab.on', false, 3],
      ];
      for (const [selector, dark, least] of grounds) {
        const { contrast, background } = await contrastOf(page, selector);
        if (dark) expect(background, selector).toBeLessThan(0.1);
        expect(contrast, selector).toBeGreaterThanOrEqual(least);
      }
      await page.mouse.move(0, 0);
      await page.screenshot({ path: shot('assistant-write-dark') });

      await page.getByRole('tab', { name: 'Chat' }).click();
      await page.locator('.turn-failed').waitFor();
      // The composer was sized while its tab was hidden; it still shows a full line.
      const composer = await page.getByPlaceholder('Message Lettrick').boundingBox();
      expect(composer?.height).toBeGreaterThan(24);
      const bubbles: [string, number][] = [
        ['.turn-user .bubble', 3],
        ['.turn-assistant:not(.turn-failed) .bubble', 4.5],
        ['.turn-failed .bubble', 4.5],
        ['.chat-pane .composer textarea', 4.5],
      ];
      for (const [selector, least] of bubbles) expect((await contrastOf(page, selector)).contrast, selector).toBeGreaterThanOrEqual(least);
      await page.mouse.move(0, 0);
      await page.screenshot({ path: shot('assistant-chat-dark') });
    } finally {
      await b.close();
    }
  });

  it('shows only the notice while the assistant is turned off', async () => {
    const b = await open({ storage: { 'lettrick-remote-config': JSON.stringify({ disabled: ['assistant'] }) } });
    try {
      await b.page.getByText('The assistant is turned off for now.').waitFor();
      expect(await b.page.getByRole('tablist').count()).toBe(0);
      expect(await input(b.page).count()).toBe(0);
    } finally {
      await b.close();
    }
  });
});
