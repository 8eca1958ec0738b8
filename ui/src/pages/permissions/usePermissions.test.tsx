import { act } from 'react';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../native', () => ({
  commands: { accessibilityStatus: async () => null, requestAccessibility: async () => null },
  opener: { openUrl: async () => null },
}));

const { usePermissions, PERMISSIONS_CHECK_MS } = await import('./usePermissions');

function Probe() {
  usePermissions();
  return null;
}

let visibility: DocumentVisibilityState = 'visible';
function setVisibility(v: DocumentVisibilityState) {
  visibility = v;
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('usePermissions', () => {
  let root: Root;
  let queries: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    vi.useFakeTimers();
    visibility = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    queries = vi.fn(async () => ({ state: 'granted' }));
    Object.defineProperty(navigator, 'permissions', { value: { query: queries }, configurable: true });
    root = createRoot(document.createElement('div'));
  });

  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
  });

  it('checks at once and every two seconds while shown, not while its window is hidden', async () => {
    await act(async () => root.render(<Probe />));
    expect(queries).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(2 * PERMISSIONS_CHECK_MS));
    expect(queries).toHaveBeenCalledTimes(3);

    await act(async () => setVisibility('hidden'));
    await act(async () => vi.advanceTimersByTime(10 * PERMISSIONS_CHECK_MS));
    expect(queries).toHaveBeenCalledTimes(3);

    // Shown again: a check at once, then the two-second rhythm.
    await act(async () => setVisibility('visible'));
    expect(queries).toHaveBeenCalledTimes(4);
    await act(async () => vi.advanceTimersByTime(PERMISSIONS_CHECK_MS));
    expect(queries).toHaveBeenCalledTimes(5);
  });

  it('a view started in a hidden window checks once, then waits until shown', async () => {
    visibility = 'hidden';
    await act(async () => root.render(<Probe />));
    await act(async () => vi.advanceTimersByTime(10 * PERMISSIONS_CHECK_MS));
    expect(queries).toHaveBeenCalledTimes(1);
    await act(async () => setVisibility('visible'));
    expect(queries).toHaveBeenCalledTimes(2);
  });

  it('stops checking when the view goes away', async () => {
    await act(async () => root.render(<Probe />));
    act(() => root.unmount());
    root = createRoot(document.createElement('div'));
    await act(async () => vi.advanceTimersByTime(10 * PERMISSIONS_CHECK_MS));
    expect(queries).toHaveBeenCalledTimes(1);
  });
});
