// The small stores where the shell hands them to the page: files written by `store_write`.
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { key: string; value: string | null }[] = [];
let answer: (key: string) => Promise<null> = () => Promise.resolve(null);
vi.mock('../native/bridge', () => ({
  invoke: (cmd: string, args: { key: string; value: string | null }) => {
    if (cmd !== 'store_write') return Promise.reject(`unexpected ${cmd}`);
    calls.push(args);
    return answer(args.key);
  },
}));

import { storeFailures } from './failure';
import { keys, sidebarSettingsOpenFlag, tasksStore } from './keys';
import { resetKept } from './kept';
import { loadSettings, updateSettings, useSettings } from './settings';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settle = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });

beforeEach(() => {
  localStorage.clear();
  calls.length = 0;
  answer = () => Promise.resolve(null);
  resetKept();
  window.__LETTRICK_STORES__ = { [keys.settings]: JSON.stringify({ tone: 'Formal' }) };
});
afterEach(() => {
  resetKept();
  delete window.__LETTRICK_STORES__;
});

describe('small stores kept by the shell', () => {
  it('reads what the shell handed, writes through store_write, and leaves local storage alone', async () => {
    expect(loadSettings().tone).toBe('Formal');
    expect(tasksStore.save([{ id: 't1' }])).toBe(true);
    sidebarSettingsOpenFlag.set('no');
    sidebarSettingsOpenFlag.set(null);
    await settle();
    expect(calls).toEqual([
      { key: keys.tasks, value: '[{"id":"t1"}]' },
      { key: keys.sidebarSettingsOpen, value: 'no' },
      { key: keys.sidebarSettingsOpen, value: null },
    ]);
    expect(tasksStore.load()).toEqual([{ id: 't1' }]);
    expect(localStorage.length).toBe(0);
    // The page's copy is where the shell put it.
    expect(window.__LETTRICK_STORES__?.[keys.tasks]).toBe('[{"id":"t1"}]');
  });

  it('moves a value found in local storage over, once', async () => {
    localStorage.setItem(keys.settings, JSON.stringify({ tone: 'Casual' }));
    expect(loadSettings().tone).toBe('Casual');
    expect(loadSettings().tone).toBe('Casual');
    await settle();
    expect(calls).toEqual([{ key: keys.settings, value: '{"tone":"Casual"}' }]);
    expect(localStorage.getItem(keys.settings)).toBeNull();
  });

  it('keeps one write in flight per store, then the latest value only; an unchanged value is not written', async () => {
    let release!: () => void;
    answer = () => new Promise((ok) => (release = () => ok(null)));
    updateSettings({ tone: 'A' });
    updateSettings({ tone: 'B' });
    updateSettings({ tone: 'C' });
    await settle();
    expect(calls.map((c) => JSON.parse(c.value!).tone)).toEqual(['A']);
    release();
    await settle();
    expect(calls.map((c) => JSON.parse(c.value!).tone)).toEqual(['A', 'C']);
    release();
    await settle();
    updateSettings({ tone: 'C' });
    await settle();
    expect(calls).toHaveLength(2);
  });

  it.each([
    ['No space left on device', 'Could not save the settings: the storage is full.'],
    ['Permission denied', 'Could not save the settings.'],
  ])('shows a failed write (%s) until the store saves again, the same value too', async (error, sentence) => {
    answer = () => Promise.reject(error);
    updateSettings({ tone: 'Lost' });
    await settle();
    expect(storeFailures()).toEqual([sentence]);
    answer = () => Promise.resolve(null);
    updateSettings({ tone: 'Lost' });
    await settle();
    expect(calls).toHaveLength(2);
    expect(storeFailures()).toEqual([]);
  });

  it('tells the other windows, whose views follow', async () => {
    const other = new BroadcastChannel('lettrick-small-stores');
    const heard: unknown[] = [];
    other.onmessage = (m) => heard.push(m.data);
    const el = document.createElement('div');
    const root = createRoot(el);
    let tone = '';
    const Probe = () => {
      tone = useSettings()[0].tone;
      return null;
    };
    act(() => root.render(createElement(Probe)));
    act(() => void updateSettings({ tone: 'Mine' }));
    await vi.waitFor(() => expect(heard).toHaveLength(1));
    expect(heard[0]).toEqual({ key: keys.settings, text: JSON.stringify({ ...loadSettings(), tone: 'Mine' }) });

    other.postMessage({ key: keys.settings, text: JSON.stringify({ tone: 'Theirs' }) });
    await vi.waitFor(() => expect(loadSettings().tone).toBe('Theirs'));
    await act(async () => {});
    expect(tone).toBe('Theirs');
    act(() => root.unmount());
    other.close();
  });
});
