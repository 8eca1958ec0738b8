import { act, StrictMode } from 'react';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import type { Dictation, DictationKey, MicSnapshot } from '../../dictation/dictation';
import { saveSettings, defaultSettings, loadSettings } from '../../stores/settings';

const native = vi.hoisted(() => {
  const listeners = new Map<string, (p: unknown) => void>();
  return {
    listeners,
    appWindow: {
      setSize: vi.fn(async (_size: { width: number; height: number }) => null),
      setPosition: vi.fn(async () => null),
      startDragging: vi.fn(async () => null),
      hide: vi.fn(async () => null),
      scaleFactor: vi.fn(async () => 2),
      onMoved: (cb: (p: unknown) => void) => {
        listeners.set('window-moved', cb);
        return () => listeners.delete('window-moved');
      },
    },
  };
});

vi.mock('../../native', () => ({
  appWindow: native.appWindow,
  listen: (name: string, cb: (p: unknown) => void) => {
    native.listeners.set(name, cb);
    return () => native.listeners.delete(name);
  },
  app: { version: async () => '0.1.0' },
}));

const { MicView } = await import('./MicView');

/** A dictation whose state the test sets. */
function fakeDictation() {
  let snap: MicSnapshot = { state: 'idle', elapsed: 0, message: '', level: 0, delivery: null };
  const subs = new Set<() => void>();
  const d = {
    snapshot: () => snap,
    subscribe: (l: () => void) => {
      subs.add(l);
      return () => subs.delete(l);
    },
    start: vi.fn(async () => undefined),
    stop: vi.fn(),
    toggle: vi.fn(),
    key: vi.fn((_: DictationKey) => undefined),
    dispose: vi.fn(),
    set(patch: Partial<MicSnapshot>) {
      snap = { ...snap, ...patch };
      act(() => subs.forEach((l) => l()));
    },
  };
  return d as typeof d & Dictation;
}

let root: Root;
let host: HTMLElement;

function mount(settings = {}) {
  saveSettings({ ...defaultSettings, ...settings });
  const dictation = fakeDictation();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<MicView dictation={dictation} />));
  return dictation;
}

const text = () => host.querySelector('.mic-text')?.textContent ?? null;
const orb = () => host.querySelector<HTMLButtonElement>('.orb')!;
const pointer = (type: string, x: number, y: number, buttons = 1) =>
  act(() => {
    orb().dispatchEvent(new PointerEvent(type, { bubbles: true, screenX: x, screenY: y, button: 0, buttons }));
  });

beforeEach(() => {
  localStorage.clear();
  vi.clearAllMocks();
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe('the mic window with its own dictation', () => {
  it("answers the orb and the key under React's strict mode", async () => {
    saveSettings({ ...defaultSettings, micSounds: false });
    const getUserMedia = vi.fn(() => Promise.reject(new DOMException('refused', 'NotAllowedError')));
    Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });
    onTestFinished(() => void Reflect.deleteProperty(navigator, 'mediaDevices'));
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() =>
      root.render(
        <StrictMode>
          <MicView />
        </StrictMode>,
      ),
    );
    await act(async () => orb().click());
    await vi.waitFor(() => expect(text()).toBe('Lettrick cannot use the mic. Allow it in Permissions.'));
    expect(getUserMedia).toHaveBeenCalledOnce();
    expect(host.querySelector('.mic')!.className).toContain('mic-error');

    await act(async () => native.listeners.get('dictation-key')!('toggle'));
    await vi.waitFor(() => expect(getUserMedia).toHaveBeenCalledTimes(2));
  });
});

describe('the mic window', () => {
  it('sizes the window for each state and orb size, and shows the state beside the orb', () => {
    const d = mount({ micSize: 'large', micMode: 'hold' });
    const last = () => native.appWindow.setSize.mock.calls.at(-1)?.[0];
    expect(last()).toEqual({ width: 76, height: 76 });
    expect(text()).toBeNull();
    expect(orb().title).toBe('Click to dictate, drag to move');

    d.set({ state: 'listening', elapsed: 65 });
    expect(last()).toEqual({ width: 430, height: 76 });
    expect(text()).toBe('Listening 1:05release the keys to stop');
    expect(orb().getAttribute('aria-label')).toBe('Stop and write it down');

    d.set({ state: 'working' });
    expect(text()).toBe('Writing it down…');
    expect(orb().disabled).toBe(true);

    d.set({ state: 'done', delivery: 'copied', message: 'The focused field was unavailable; copied instead.' });
    expect(text()).toBe('Copied · paste with Ctrl+VThe focused field was unavailable; copied instead.');
    d.set({ state: 'done', delivery: 'inserted', message: 'hello world' });
    expect(text()).toBe('Inserted into the focused fieldhello world');

    d.set({ state: 'error', message: 'Nothing was heard. Try again.' });
    expect(last()).toEqual({ width: 430, height: 112 });
    expect(text()).toBe('Nothing was heard. Try again.');
    expect(host.querySelector('.mic')!.className).toContain('mic-error');
  });

  it('passes the dictation key on unless the remote configuration turns dictation off', () => {
    const d = mount();
    native.listeners.get('dictation-key')!('down');
    expect(d.key).toHaveBeenCalledWith('down');
    localStorage.setItem('lettrick-remote-config', JSON.stringify({ disabled: ['dictation'] }));
    native.listeners.get('dictation-key')!('up');
    expect(d.key).toHaveBeenCalledTimes(1);
    // A click is not affected by the switch.
    act(() => orb().click());
    expect(d.toggle).toHaveBeenCalledOnce();
  });

  it('drags the window once a press moves more than 3 pixels, and a click that dragged does not toggle', () => {
    const d = mount();
    pointer('pointerdown', 100, 100);
    pointer('pointermove', 102, 102);
    expect(native.appWindow.startDragging).not.toHaveBeenCalled();
    pointer('pointermove', 103, 103);
    pointer('pointermove', 120, 120);
    expect(native.appWindow.startDragging).toHaveBeenCalledOnce();
    act(() => orb().click());
    expect(d.toggle).not.toHaveBeenCalled();

    pointer('pointerdown', 50, 50);
    pointer('pointermove', 51, 52);
    act(() => orb().click());
    expect(d.toggle).toHaveBeenCalledOnce();
  });

  it('saves the logical position 400 ms after the last move of a drag, and goes to (40, 120) when it is cleared', async () => {
    vi.useFakeTimers();
    mount({ micPosition: { x: 300, y: 200 } });
    expect(native.appWindow.setPosition).toHaveBeenLastCalledWith({ x: 300, y: 200 });
    // Where the window manager puts a window shown again is not the user's choice: not stored,
    // and the mic goes back to its place once it is visible.
    native.listeners.get('window-moved')!({ x: 434, y: 154 });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(loadSettings().micPosition).toEqual({ x: 300, y: 200 });
    native.appWindow.setPosition.mockClear();
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(native.appWindow.setPosition).toHaveBeenLastCalledWith({ x: 300, y: 200 });

    // The user drags it.
    pointer('pointerdown', 50, 50);
    pointer('pointermove', 60, 50);
    expect(native.appWindow.startDragging).toHaveBeenCalled();
    native.listeners.get('window-moved')!({ x: 500, y: 500 });
    await act(() => vi.advanceTimersByTimeAsync(300));
    native.listeners.get('window-moved')!({ x: 900, y: 700 });
    await act(() => vi.advanceTimersByTimeAsync(399));
    expect(loadSettings().micPosition).toEqual({ x: 300, y: 200 });
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(loadSettings().micPosition).toEqual({ x: 450, y: 350 });
    // The drag is over: a later move by anyone else is not stored.
    native.listeners.get('window-moved')!({ x: 100, y: 100 });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(loadSettings().micPosition).toEqual({ x: 450, y: 350 });

    act(() => saveSettings({ ...loadSettings(), micPosition: null }));
    expect(native.appWindow.setPosition).toHaveBeenLastCalledWith({ x: 40, y: 120 });
  });

  it('hides itself from the hide button and remembers that', () => {
    mount();
    const hideButton = host.querySelector<HTMLButtonElement>('[aria-label="Hide the mic"]')!;
    expect(hideButton.title).toBe('Hide (turn it back on in Settings or the tray)');
    act(() => hideButton.click());
    expect(loadSettings().showMic).toBe(false);
    expect(native.appWindow.hide).toHaveBeenCalledOnce();
  });
});
