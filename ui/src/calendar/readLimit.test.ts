import { afterEach, describe, expect, it, vi } from 'vitest';
import { Deadline, READ_TIMEOUT_MS, readTimeoutMs, TIMED_OUT } from './readers';

afterEach(() => {
  delete window.__LETTRICK__;
  vi.useRealTimers();
});

describe('the read limit', () => {
  it('is 30 s unless a test start hands the pages a whole positive number', () => {
    expect(READ_TIMEOUT_MS).toBe(30_000);
    const cases: [unknown, number][] = [
      [undefined, 30_000],
      [5000, 5000],
      [0, 30_000],
      [-1, 30_000],
      ['5000', 30_000],
    ];
    for (const [given, want] of cases) {
      window.__LETTRICK__ = (given === undefined ? {} : { testCalendarReadMs: given }) as never;
      expect(readTimeoutMs(), String(given)).toBe(want);
    }
  });

  it('is what a new read waits for', async () => {
    vi.useFakeTimers();
    window.__LETTRICK__ = { testCalendarReadMs: 2000 } as never;
    const read = new Deadline().run(() => new Promise(() => {}));
    const failed = expect(read).rejects.toThrow(TIMED_OUT);
    await vi.advanceTimersByTimeAsync(2000);
    await failed;
  });
});
