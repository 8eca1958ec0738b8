// Reading a feed in a worker of its own, ended when it takes too long: a feed can cost time and
// memory there, never the pages (all windows share one web process).
import type { FeedResult } from './ical';
import type { SyncWindow } from './links';

/** The longest a feed may take in its worker; the reading itself stops its expansion sooner. */
export const WORKER_LIMIT_MS = 10_000;
export const TOO_COMPLEX = 'This calendar is too large or too complex to read.';

export function readFeed(body: string, calendarId: string, window: SyncWindow): Promise<FeedResult> {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./feed.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    // no workers here (the unit tests' simulated page): the reading's own bounds hold
    return import('./ical').then((m) => m.readICalendar(body, calendarId, window));
  }
  return new Promise<FeedResult>((resolve, reject) => {
    const end = (settle: () => void) => {
      clearTimeout(timer);
      worker.terminate();
      settle();
    };
    const timer = setTimeout(() => end(() => reject(new Error(TOO_COMPLEX))), WORKER_LIMIT_MS);
    worker.onmessage = (e: MessageEvent<{ result?: FeedResult; error?: string }>) =>
      end(() => (e.data.result ? resolve(e.data.result) : reject(new Error(e.data.error || TOO_COMPLEX))));
    worker.onerror = (e) => {
      e.preventDefault();
      end(() => reject(new Error(TOO_COMPLEX)));
    };
    worker.postMessage({ body, calendarId, window });
  });
}
