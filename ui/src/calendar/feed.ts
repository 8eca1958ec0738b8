// Reading a feed in workers of its own, ended when they take too long: a feed can cost time and
// memory there, never the pages (all windows share one web process). A large feed is read in two
// workers at once, each taking its share of the series.
import type { SyncWindow } from './links';
import { joinShares, type FeedResult, type FeedShare } from './shares';

/** The longest a feed may take in its workers; the reading itself stops its expansion sooner. */
export const WORKER_LIMIT_MS = 10_000;
export const TOO_COMPLEX = 'This calendar is too large or too complex to read.';
/**
 * Feeds of this size are read in several workers. Every worker cuts the whole feed and holds its
 * own copy, so a feed beyond it, which is mostly history passed over unparsed, is read in one.
 */
const SHARED_FROM = 512 * 1024;
const SHARED_UP_TO = 8 * 1024 * 1024;
/**
 * The most workers one feed is read in. The workers share the web process's compiler threads, so
 * a third one gave no more speed, only more memory.
 */
const MAX_WORKERS = 2;

/** How many workers read a feed of `length` characters on a machine of `cores` cores. */
function workersFor(length: number, cores: number = navigator.hardwareConcurrency || 1): number {
  if (length < SHARED_FROM || length > SHARED_UP_TO) return 1;
  return Math.max(1, Math.min(MAX_WORKERS, cores - 1));
}

export interface ShareRequest {
  body: string;
  calendarId: string;
  window: SyncWindow;
  part: number;
  parts: number;
}
export type ShareReply = { share: FeedShare } | { error: string };

export function readFeed(body: string, calendarId: string, window: SyncWindow): Promise<FeedResult> {
  const parts = workersFor(body.length);
  const workers: Worker[] = [];
  try {
    while (workers.length < parts) workers.push(new Worker(new URL('./feed.worker.ts', import.meta.url), { type: 'module' }));
  } catch {
    for (const w of workers) w.terminate();
    // no workers here (the unit tests' simulated page): the reading's own bounds hold
    return import('./ical').then((m) => m.readICalendar(body, calendarId, window));
  }
  return new Promise<FeedResult>((resolve, reject) => {
    const shares: FeedShare[] = [];
    let waiting = parts;
    let settled = false;
    const end = (settle: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      for (const w of workers) w.terminate();
      settle();
    };
    const timer = setTimeout(() => end(() => reject(new Error(TOO_COMPLEX))), WORKER_LIMIT_MS);
    workers.forEach((worker, part) => {
      worker.onmessage = (e: MessageEvent<ShareReply>) => {
        const reply = e.data;
        if (!('share' in reply)) {
          end(() => reject(new Error(reply.error || TOO_COMPLEX)));
          return;
        }
        shares[part] = reply.share;
        // its memory goes as soon as its share is in
        worker.terminate();
        if (--waiting === 0) {
          end(() => {
            try {
              resolve(joinShares(shares));
            } catch (err) {
              reject(err);
            }
          });
        }
      };
      worker.onerror = (e) => {
        e.preventDefault();
        end(() => reject(new Error(TOO_COMPLEX)));
      };
      worker.postMessage({ body, calendarId, window, part, parts } satisfies ShareRequest);
    });
  });
}
