// The clipboard page of the main window and the clipboard popup, against a fake history.
import { describe, expect, it } from 'vitest';
import { BridgeError, openPage, waitFor, type FakeBridge, type Handler, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
const shot = (name: string) => `test-results/${name}.png`;

interface Clip {
  id: number;
  text: string;
  createdAt: number;
  pinned: boolean;
}

/** A native history the handlers change as the real commands do. */
function fakeHistory(texts: string[]) {
  let items: Clip[] = texts.map((text, i) => ({ id: 1000 + texts.length - i, text, createdAt: 1000 + texts.length - i, pinned: false }));
  const handlers: Record<string, Handler> = {
    clipboard_list: () => items,
    clipboard_pin: ({ id, pinned }) => {
      items = items.map((i) => (i.id === id ? { ...i, pinned: pinned as boolean } : i));
      return null;
    },
    clipboard_remove: ({ id }) => {
      items = items.filter((i) => i.id !== id);
      return null;
    },
    clipboard_clear: () => {
      items = items.filter((i) => i.pinned);
      return null;
    },
    clipboard_copy: () => null,
    clipboard_set_enabled: () => null,
    clipboard_paste: () => null,
  };
  return {
    handlers,
    add: (text: string) => {
      const id = Math.max(0, ...items.map((i) => i.id)) + 1;
      items = [{ id, text, createdAt: id, pinned: false }, ...items];
    },
    items: () => items,
  };
}

/** Makes the page hidden or visible as a hidden or shown window's page is. */
const visibility = (b: FakeBridge, state: 'hidden' | 'visible') =>
  b.page.evaluate((v) => {
    Object.defineProperty(document, 'visibilityState', { value: v, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
const reshow = async (b: FakeBridge) => {
  await visibility(b, 'hidden');
  await visibility(b, 'visible');
};

const texts = (b: FakeBridge, selector = '.clip-text') => b.page.locator(selector).allTextContents();

describe('clipboard page', () => {
  const open = (o: Partial<OpenOptions> = {}) =>
    openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, query: 'page=clipboard', ...o });

  it('lists, searches ignoring case, pins, copies, deletes and clears unpinned', async () => {
    const history = fakeHistory(['Hello World', 'second clip\nwith a line break', 'third']);
    const b = await open({ handlers: history.handlers });
    const { page } = b;
    try {
      await page.getByRole('heading', { name: 'Clipboard' }).waitFor();
      await waitFor(async () => (await texts(b)).length === 3, 'the list');
      expect(await texts(b)).toEqual(['Hello World', 'second clip\nwith a line break', 'third']);
      await page.screenshot({ path: shot('clipboard-page') });

      const search = page.getByRole('searchbox', { name: 'Search clipboard' });
      await search.fill('HELLO');
      expect(await texts(b)).toEqual(['Hello World']);
      await search.fill('nothing like it');
      await page.getByText('No copied text yet.').waitFor();
      await search.fill('');

      // Pin sends the opposite of the shown flag and the list shows the new one at once.
      const second = page.locator('.clip').nth(1);
      await second.getByRole('button', { name: 'Pin' }).click();
      await waitFor(async () => (await second.getByRole('button', { name: 'Pin' }).getAttribute('aria-pressed')) === 'true', 'pinned');
      expect(b.callsOf('clipboard_pin')).toEqual([{ id: 1002, pinned: true }]);

      await page.locator('.clip').first().getByRole('button', { name: 'Copy again' }).click();
      await waitFor(() => b.callsOf('clipboard_copy').length === 1, 'copy');
      expect(b.callsOf('clipboard_copy')[0]).toEqual({ id: 1003 });

      await page.locator('.clip').nth(2).getByRole('button', { name: 'Delete' }).click();
      await waitFor(async () => (await texts(b)).length === 2, 'deleted');
      expect(b.callsOf('clipboard_remove')).toEqual([{ id: 1001 }]);

      await page.getByRole('button', { name: 'Clear unpinned' }).click();
      await waitFor(async () => (await texts(b)).length === 1, 'cleared');
      expect(await texts(b)).toEqual(['second clip\nwith a line break']);

      // New copies show within the polling period; a failing list shows empty.
      history.add('copied meanwhile');
      await waitFor(async () => (await texts(b))[0] === 'copied meanwhile', 'the next poll', 5000);
      b.handle('clipboard_list', () => {
        throw new BridgeError('broken');
      });
      await page.getByText('No copied text yet.').waitFor({ timeout: 5000 });
    } finally {
      await b.close();
    }
  });

  it('sends the switch and shows its position again after the page is left and reloaded', async () => {
    const history = fakeHistory(['one']);
    const b = await open({ handlers: history.handlers });
    const { page } = b;
    try {
      const sw = page.getByRole('switch', { name: 'Record copied text' });
      await sw.waitFor();
      expect(await sw.getAttribute('aria-checked')).toBe('true');
      await sw.click();
      await waitFor(async () => (await sw.getAttribute('aria-checked')) === 'false', 'off');
      expect(b.callsOf('clipboard_set_enabled')).toEqual([{ enabled: false }]);

      await page.locator('.nav-item[data-page="general"]').click();
      await page.getByRole('heading', { name: 'General' }).waitFor();
      await page.locator('.nav-item[data-page="clipboard"]').click();
      expect(await page.getByRole('switch', { name: 'Record copied text' }).getAttribute('aria-checked')).toBe('false');
      await page.reload();
      await page.getByRole('switch', { name: 'Record copied text' }).waitFor();
      expect(await page.getByRole('switch', { name: 'Record copied text' }).getAttribute('aria-checked')).toBe('false');
      // Other commands than the user's changes never send the switch.
      expect(b.callsOf('clipboard_set_enabled')).toEqual([{ enabled: false }]);

      // A refused change puts the switch back.
      b.handle('clipboard_set_enabled', () => {
        throw new BridgeError('no');
      });
      await page.getByRole('switch', { name: 'Record copied text' }).click();
      await page.waitForTimeout(300);
      expect(await page.getByRole('switch', { name: 'Record copied text' }).getAttribute('aria-checked')).toBe('false');
    } finally {
      await b.close();
    }
  });

  it('polls without a transfer while nothing changed, and lays out only the start of long texts', async () => {
    const history = fakeHistory(['short one']);
    let revision = 1;
    const replies: boolean[] = [];  // whether each poll carried the items
    const handlers = {
      ...history.handlers,
      clipboard_list: ({ since }: Record<string, unknown>) => {
        const changed = since !== revision;
        replies.push(changed);
        return changed ? { revision, items: history.items() } : { revision };
      },
    };
    const b = await open({ handlers });
    const { page } = b;
    try {
      await waitFor(async () => (await texts(b)).length === 1, 'the list');
      const first = replies.length;
      await waitFor(() => replies.length >= first + 2, 'two more polls', 6000);
      expect(replies.slice(first)).toEqual([false, false]);
      expect(await texts(b)).toEqual(['short one']);

      const long = Array.from({ length: 40 }, (_, i) => `line ${i} ` + 'word '.repeat(30)).join('\n');
      history.add(long);
      revision = 2;
      await waitFor(async () => (await texts(b)).length === 2, 'the next poll', 5000);
      const shown = (await texts(b))[0];
      expect(long.startsWith(shown)).toBe(true);
      expect(shown.split('\n').length).toBeLessThanOrEqual(8);
      // Search still looks at the whole text.
      await page.getByRole('searchbox', { name: 'Search clipboard' }).fill('line 39');
      expect((await texts(b)).length).toBe(1);
    } finally {
      await b.close();
    }
  });

  it('looks right in dark', async () => {
    const history = fakeHistory(['A pinned address\nwith two lines', 'https://example.com/a/very/long/link/that/wraps/around/the/row/' + 'x'.repeat(80)]);
    history.handlers.clipboard_pin({ id: 1002, pinned: true });
    const b = await open({ handlers: history.handlers, colorScheme: 'dark' });
    try {
      await waitFor(async () => (await texts(b)).length === 2, 'the list');
      await b.page.screenshot({ path: shot('clipboard-page-dark') });
    } finally {
      await b.close();
    }
  });
});

describe('clipboard popup', () => {
  const open = (o: Partial<OpenOptions> = {}) =>
    openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, label: 'clipboard', viewport: { width: 540, height: 580 }, ...o });
  const focused = (b: FakeBridge) => b.page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);

  it('is used from the keyboard: search focused, Tab to Paste, Escape hides', async () => {
    const history = fakeHistory(['first text', 'An Earlier Text', 'other']);
    const b = await open({ handlers: history.handlers });
    const { page } = b;
    try {
      await page.getByRole('dialog', { name: 'Clipboard history' }).waitFor();
      await waitFor(async () => (await texts(b)).length === 3, 'the list');
      await page.getByText('Paste returns to the app you were using · Esc to close').waitFor();
      await page.screenshot({ path: shot('clipboard-popup') });
      expect(await focused(b)).toBe('Search copied text');

      await page.keyboard.type('earlier');
      expect(await texts(b)).toEqual(['An Earlier Text']);
      await page.keyboard.press('Tab');
      expect(await focused(b)).toBe('Paste');
      await page.keyboard.press('Enter');
      await waitFor(() => b.callsOf('window/hide').length === 1, 'hidden after the paste');
      expect(b.callsOf('clipboard_paste')).toEqual([{ id: 1002 }]);

      // Shown again: the list is read again and the search starts empty and focused.
      history.add('copied since');
      await reshow(b);
      await waitFor(async () => (await texts(b))[0] === 'copied since', 're-read');
      expect(await page.getByRole('searchbox', { name: 'Search copied text' }).inputValue()).toBe('');
      expect(await focused(b)).toBe('Search copied text');

      await page.keyboard.press('Escape');
      await waitFor(() => b.callsOf('window/hide').length === 2, 'hidden by Escape');
      await page.getByRole('button', { name: 'Close' }).click();
      await waitFor(() => b.callsOf('window/hide').length === 3, 'hidden by Close');
      await page.mouse.click(5, 5);  // the backdrop
      await waitFor(() => b.callsOf('window/hide').length === 4, 'hidden by the backdrop');
      await page.locator('.clip-foot').click();  // inside the dialog: stays
      await page.waitForTimeout(200);
      expect(b.callsOf('window/hide').length).toBe(4);
    } finally {
      await b.close();
    }
  });

  it('shows paste failures in words and deletes with a fresh list', async () => {
    const history = fakeHistory(['one', 'two']);
    const b = await open({ handlers: history.handlers });
    const { page } = b;
    try {
      await waitFor(async () => (await texts(b)).length === 2, 'the list');
      let release: () => void = () => {};
      b.handle('clipboard_paste', () => new Promise((_, reject) => (release = () => reject(new BridgeError('Mousepad is not open any more')))));
      const paste = page.locator('.clip').first().getByRole('button', { name: 'Paste' });
      await paste.click();
      await waitFor(async () => await paste.isDisabled(), 'busy');
      release();
      const alert = page.getByRole('alert');
      await alert.waitFor();
      expect(await alert.textContent()).toBe('Mousepad is not open any more');
      expect(await paste.isDisabled()).toBe(false);
      expect(b.callsOf('window/hide')).toEqual([]);
      await page.screenshot({ path: shot('clipboard-popup-error') });

      b.handle('clipboard_paste', () => {
        throw new BridgeError('');
      });
      await paste.click();
      await waitFor(async () => (await alert.textContent()) === 'Could not paste into the previous app.', 'the fallback sentence');

      // Hidden by the native side before it failed: the window comes back with the sentence,
      // which a later showing clears.
      b.handle('clipboard_paste', async () => {
        await visibility(b, 'hidden');
        throw new BridgeError('Mousepad is not open any more');
      });
      await paste.click();
      await waitFor(() => b.callsOf('window/set_focus').length === 1, 'shown again');
      expect(b.callsOf('window/show').length).toBe(1);
      await visibility(b, 'visible');
      await page.waitForTimeout(100);
      expect(await alert.textContent()).toBe('Mousepad is not open any more');
      await reshow(b);
      await waitFor(async () => (await page.getByRole('alert').count()) === 0, 'error cleared');

      await page.locator('.clip').nth(1).getByRole('button', { name: 'Copy' }).click();
      await waitFor(() => b.callsOf('clipboard_copy').length === 1, 'copy');
      await page.locator('.clip').first().getByRole('button', { name: 'Delete' }).click();
      await waitFor(async () => (await texts(b)).length === 1, 'deleted');
      await page.locator('.clip').first().getByRole('button', { name: 'Delete' }).click();
      await page.getByText('No copied text found.').waitFor();
    } finally {
      await b.close();
    }
  });

  it('pastes the first item with Enter in the search, moves with Up and Down, and pastes the focused item', async () => {
    const long = Array.from({ length: 12 }, (_, i) => `long line ${i}`).join('\n');
    const history = fakeHistory(['alpha one', 'beta two', 'alpha three', long]);
    const b = await open({ handlers: history.handlers });
    const { page } = b;
    try {
      await waitFor(async () => (await texts(b)).length === 4, 'the list');
      expect(await focused(b)).toBe('Search copied text');
      // The long item shows its first lines only, cut at a line's end with an ellipsis.
      const clamp = await page.locator('.clip-text').nth(3).evaluate((e) => {
        const st = getComputedStyle(e);
        return { lines: st.webkitLineClamp, height: e.getBoundingClientRect().height, full: e.scrollHeight };
      });
      expect(clamp.lines).toBe('3');
      expect(clamp.height).toBeLessThanOrEqual(62);
      expect(clamp.full).toBeGreaterThan(clamp.height);

      await page.keyboard.type('alpha');
      expect(await texts(b)).toEqual(['alpha one', 'alpha three']);
      expect(await page.locator('.clip.active .clip-text').textContent()).toBe('alpha one');
      await page.keyboard.press('Enter');
      await waitFor(() => b.callsOf('clipboard_paste').length === 1, 'pasted');
      expect(b.callsOf('clipboard_paste')).toEqual([{ id: 1004 }]);

      // Down to the items and back up; the focused item's Paste is what Enter presses.
      await reshow(b);
      await waitFor(async () => (await texts(b)).length === 4, 'the whole list again');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowUp');
      expect(await focused(b)).toBe('Paste');
      expect(await page.locator('.clip.active .clip-text').textContent()).toBe('beta two');
      await page.keyboard.press('Enter');
      await waitFor(() => b.callsOf('clipboard_paste').length === 2, 'pasted again');
      expect(b.callsOf('clipboard_paste')[1]).toEqual({ id: 1003 });
      await reshow(b);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowUp');
      expect(await focused(b)).toBe('Search copied text');
      expect(await page.locator('.clip.active .clip-text').textContent()).toBe('alpha one');

      // Enter with nothing found does nothing.
      await page.keyboard.type('nothing like it');
      await page.getByText('No copied text found.').waitFor();
      await page.keyboard.press('Enter');
      await page.waitForTimeout(100);
      expect(b.callsOf('clipboard_paste').length).toBe(2);
      await page.keyboard.press('Escape');
      await waitFor(() => b.callsOf('window/hide').length === 3, 'hidden by Escape');
    } finally {
      await b.close();
    }
  });

  it("follows the system's light or dark preference with the default accent, whatever the settings say", async () => {
    const storage = { 'lettrick-settings': JSON.stringify({ theme: 'light', accent: 'rose', textSize: 'large' }) };
    for (const colorScheme of ['light', 'dark'] as const) {
      const b = await open({ handlers: fakeHistory(['one', 'two']).handlers, storage, colorScheme });
      try {
        await waitFor(async () => (await texts(b)).length === 2, 'the list');
        const look = await b.page.evaluate(() => {
          const root = document.documentElement;
          const st = getComputedStyle(root);
          return {
            attributes: ['data-theme', 'data-accent', 'data-text'].map((a) => root.getAttribute(a)),
            accent: st.getPropertyValue('--accent-base').trim(),
            scale: st.getPropertyValue('--text-scale').trim(),
            surface: getComputedStyle(document.querySelector('.clip-dialog')!).backgroundColor,
          };
        });
        expect(look.attributes).toEqual([null, null, null]);
        expect(look.accent).toBe('#6a4bff');
        expect(look.scale).toBe('1');
        expect(look.surface).toBe(colorScheme === 'dark' ? 'rgb(30, 26, 43)' : 'rgb(255, 255, 255)');
        await b.page.screenshot({ path: shot(`clipboard-popup-system-${colorScheme}`) });
      } finally {
        await b.close();
      }
    }
  });

  it('looks right in dark', async () => {
    const history = fakeHistory(['A longer clip\nwith\nfour\nlines that get clipped', 'short', 'third one']);
    const b = await open({ handlers: history.handlers, colorScheme: 'dark' });
    try {
      await waitFor(async () => (await texts(b)).length === 3, 'the list');
      await b.page.screenshot({ path: shot('clipboard-popup-dark') });
    } finally {
      await b.close();
    }
  });
});
