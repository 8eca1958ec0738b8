import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FIRED_KEEP_MS, keys, remindersFiredStore, sidebarSettingsOpenFlag } from './keys';
import { defaultSettings, isDateKey, loadSettings, localDateKey, saveSettings, updateSettings, useSettings } from './settings';
import { createStore } from './store';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => localStorage.clear());

/** Renders a hook in a throw-away component; returns the latest value and an unmount. */
function renderHook<T>(hook: () => T): { current: () => T; unmount: () => void } {
  let value!: T;
  const el = document.createElement('div');
  const root = createRoot(el);
  const Probe = () => {
    value = hook();
    return null;
  };
  act(() => root.render(createElement(Probe)));
  return { current: () => value, unmount: () => act(() => root.unmount()) };
}

describe('createStore', () => {
  it.each([
    ['absent', null, ['fallback']],
    ['JSON null', 'null', ['fallback']],
    ['not JSON', '{oops', ['fallback']],
    ['an object where a list belongs', '{}', ['fallback']],
    ['a number where a list belongs', '3', ['fallback']],
    ['a list', '["a","b"]', ['a', 'b']],
  ])('load of %s', (_, stored, want) => {
    if (stored !== null) localStorage.setItem('lettrick-test', stored);
    expect(createStore('lettrick-test', ['fallback']).load()).toEqual(want);
  });

  it('accepts any value when the fallback is null', () => {
    localStorage.setItem('lettrick-announcement', '{"title":"Hi"}');
    expect(createStore<unknown>('lettrick-announcement', null).load()).toEqual({ title: 'Hi' });
  });

  it('saves JSON, dispatches key-changed, and its hook follows this window and others', () => {
    const store = createStore<number[]>('lettrick-test', []);
    const events = vi.fn();
    window.addEventListener('lettrick-test-changed', events);
    const hook = renderHook(() => store.use());
    act(() => store.save([1]));
    expect(localStorage.getItem('lettrick-test')).toBe('[1]');
    expect(events).toHaveBeenCalledTimes(1);
    expect(hook.current()).toEqual([1]);

    // Another window's write arrives as a "storage" event; other keys are ignored.
    localStorage.setItem('lettrick-test', '[1,2]');
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: 'lettrick-other' })));
    expect(hook.current()).toEqual([1]);
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: 'lettrick-test' })));
    expect(hook.current()).toEqual([1, 2]);

    hook.unmount();
    window.removeEventListener('lettrick-test-changed', events);
  });

  it('keeps plain-text flags as text, not JSON', () => {
    sidebarSettingsOpenFlag.set('no');
    expect(localStorage.getItem(keys.sidebarSettingsOpen)).toBe('no');
    expect(sidebarSettingsOpenFlag.get()).toBe('no');
    sidebarSettingsOpenFlag.set(null);
    expect(localStorage.getItem(keys.sidebarSettingsOpen)).toBeNull();
  });

  it('drops fired reminders 48 hours old or older at each write', () => {
    const now = 1_800_000_000_000;
    remindersFiredStore.save({ fresh: now - 1000, young: now - FIRED_KEEP_MS + 1, edge: now - FIRED_KEEP_MS, old: now - FIRED_KEEP_MS - 1 }, now);
    expect(remindersFiredStore.load()).toEqual({ fresh: now - 1000, young: now - FIRED_KEEP_MS + 1 });
  });
});

describe('settings', () => {
  it('gives every default with nothing stored', () => {
    expect(loadSettings()).toEqual(defaultSettings);
    expect(loadSettings().shownActions).toEqual([
      'improve', 'fix-grammar', 'rewrite', 'shorten', 'expand', 'translate', 'summarize', 'reply',
    ]);
  });

  // The settings record's defaults as the product defines them, in their order.
  const DEFAULTS: [string, unknown][] = [
    ['aiMode', 'lettrick'],
    ['localCliProvider', null],
    ['dictationProvider', 'auto'],
    ['shortcuts', {
      assistant: 'CommandOrControl+Shift+Space',
      dictation: 'CommandOrControl+Shift+M',
      capture: 'CommandOrControl+Shift+Alt+4',
      clipboard: 'CommandOrControl+Shift+V',
    }],
    ['defaultAction', 'improve'],
    ['tone', 'Friendly'],
    ['translateTo', 'Bangla'],
    ['shownActions', ['improve', 'fix-grammar', 'rewrite', 'shorten', 'expand', 'translate', 'summarize', 'reply']],
    ['showMic', true],
    ['micSize', 'small'],
    ['micMode', 'toggle'],
    ['micSounds', true],
    ['afterDictation', 'insert'],
    ['dictationLanguage', 'auto'],
    ['micPosition', null],
    ['meetingMic', true],
    ['meetingSystem', true],
    ['meetingLanguage', 'auto'],
    ['autoSummary', true],
    ['summarySections', ['overview', 'key-points', 'decisions', 'action-items']],
    ['summaryLength', 'short'],
    ['summaryLanguage', 'same'],
    ['keepAudio', false],
    ['meetingSpeakers', true],
    ['autoTasks', true],
    ['notifyBefore', 5],
    ['alarmBefore', 1],
    ['alarmSound', 'chime'],
    ['alarmRepeat', true],
    ['remindFor', 'all'],
    ['announcementNotify', true],
    ['keepChat', true],
    ['theme', 'system'],
    ['accent', 'violet'],
    ['textSize', 'default'],
  ];

  it('has the product’s defaults, field by field and in order', () => {
    const loaded = loadSettings();
    expect(Object.keys(loaded)).toEqual(DEFAULTS.map(([field]) => field));
    for (const [field, value] of DEFAULTS) expect(loaded[field as keyof typeof loaded], field).toEqual(value);
    expect(Object.keys(loaded.shortcuts)).toEqual(['assistant', 'dictation', 'capture', 'clipboard']);
  });

  const store = (v: unknown) => localStorage.setItem(keys.settings, typeof v === 'string' ? v : JSON.stringify(v));

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['accent outside the table', { accent: 'green' }, { accent: 'violet' }],
    ['accent in the table', { accent: 'teal' }, { accent: 'teal' }],
    ['unknown alarm sound', { alarmSound: 'siren' }, { alarmSound: 'chime' }],
    ['unknown AI mode', { aiMode: 'cloud' }, { aiMode: 'lettrick' }],
    ['unknown dictation provider', { dictationProvider: 'x' }, { dictationProvider: 'auto' }],
    ['unknown local CLI', { localCliProvider: 'vim' }, { localCliProvider: null }],
    ['known local CLI', { localCliProvider: 'codex' }, { localCliProvider: 'codex' }],
    ['shown actions filtered in order', { shownActions: ['reply', 'nope', 'improve'] }, { shownActions: ['reply', 'improve'] }],
    ['only unknown shown actions', { shownActions: ['nope'] }, { shownActions: defaultSettings.shownActions }],
    ['only "questions" as sections', { summarySections: ['questions'] }, { summarySections: ['questions'] }],
    ['only unknown sections', { summarySections: ['nope'] }, { summarySections: [] }],
    ['a shortcut of one kind', { shortcuts: { dictation: 'F9' } }, { shortcuts: { ...defaultSettings.shortcuts, dictation: 'F9' } }],
    ['unchecked fields as stored', { tone: 'Formal', notifyBefore: 10, extra: 1 }, { tone: 'Formal', notifyBefore: 10, extra: 1 }],
  ])('%s', (_, stored, want) => {
    store(stored);
    expect(loadSettings()).toMatchObject(want);
  });

  it('resets a malformed field alone and keeps the other stored fields', () => {
    store({ shownActions: 'improve', tone: 'Formal', accent: 'rose', shortcuts: 'F9', summarySections: 7 });
    const s = loadSettings();
    expect(s.shownActions).toEqual(defaultSettings.shownActions);
    expect(s.shortcuts).toEqual(defaultSettings.shortcuts);
    expect(s.summarySections).toEqual(defaultSettings.summarySections);
    expect(s).toMatchObject({ tone: 'Formal', accent: 'rose' });
    // So an update does not erase them.
    updateSettings({ theme: 'dark' });
    expect(JSON.parse(localStorage.getItem(keys.settings)!)).toMatchObject({ tone: 'Formal', accent: 'rose', theme: 'dark' });
  });

  it.each(['null', '"text"', '[1]', 'not json'])('gives the defaults for stored %s', (raw) => {
    store(raw);
    expect(loadSettings()).toEqual(defaultSettings);
  });

  it('updates shallowly over fresh settings and tells this window', () => {
    store({ shortcuts: { dictation: 'F9' }, tone: 'Casual' });
    const events = vi.fn();
    window.addEventListener('lettrick-settings', events);
    updateSettings({ shortcuts: { ...defaultSettings.shortcuts, assistant: 'Alt+K' } });
    window.removeEventListener('lettrick-settings', events);
    const s = loadSettings();
    expect(s.shortcuts.dictation).toBe('CommandOrControl+Shift+M');
    expect(s.shortcuts.assistant).toBe('Alt+K');
    expect(s.tone).toBe('Casual');
    expect(events).toHaveBeenCalledTimes(1);
  });

  it('reaches views of this window through "lettrick-settings" and of others through "storage"', () => {
    const hook = renderHook(() => useSettings()[0].tone);
    act(() => saveSettings({ ...loadSettings(), tone: 'Formal' }));
    expect(hook.current()).toBe('Formal');
    localStorage.setItem(keys.settings, JSON.stringify({ tone: 'Polite' }));
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: keys.settings })));
    expect(hook.current()).toBe('Polite');
    hook.unmount();
  });

  it('writes local dates with four, two and two digits', () => {
    expect(localDateKey(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
    expect(localDateKey(new Date(987, 11, 31))).toBe('0987-12-31');
  });

  it.each([
    ['2026-01-31', true], ['2028-02-29', true], ['0050-02-28', true],
    ['2025-02-30', false], ['2027-02-29', false], ['2026-04-31', false], ['2026-13-01', false], ['2026-00-10', false],
    ['2026-1-05', false], ['2026-01-05T00:00', false], ['', false],
  ])('%s is a calendar date: %s', (text, real) => {
    expect(isDateKey(text)).toBe(real);
  });
});
