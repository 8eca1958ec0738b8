// Where the small stores' texts live. In the program the shell keeps each in a file of its own,
// written whole (`store_write`), and hands every page their texts before its scripts run
// (window.__LETTRICK_STORES__): reads stay synchronous, and a value is on disk moments after
// its save, whatever ends the program next. Local storage, which WebKit writes to disk about a
// second later, serves only where the shell hands no texts (tests, a plain browser).
// A value found in local storage (kept there by an earlier version, or put there by a script)
// moves over when read, as the large stores do.
// Other windows hear of a change on a broadcast channel, as a "storage" event for its key.
import { commands } from '../native/commands';
import { clearStoreFailure, reportStoreFailure } from './failure';

const CHANNEL = 'lettrick-small-stores';

type Texts = Record<string, string>;

interface Writer {
  /** The text (null: removal) waiting for the write in flight to end. */
  pending?: { text: string | null };
  writing: boolean;
}

declare global {
  interface Window {
    __LETTRICK_STORES__?: Texts;
  }
}

let texts: Texts | null = null;
let channel: BroadcastChannel | null = null;
const writers = new Map<string, Writer>();
/** Keys whose last write failed: the same text saved again is written again. */
const unsaved = new Set<string>();

/** Whether the shell handed the page its stores (read once, at the first use). */
function kept(): Texts | null {
  if (texts || typeof window === 'undefined') return texts;
  const given = window.__LETTRICK_STORES__;
  if (!given || typeof given !== 'object') return null;
  texts = given;
  if (typeof BroadcastChannel !== 'undefined') {
    channel = new BroadcastChannel(CHANNEL);
    channel.onmessage = (m: MessageEvent<{ key?: unknown; text?: unknown }>) => {
      const { key, text } = m.data ?? {};
      if (typeof key !== 'string' || !texts) return;
      if (typeof text === 'string') texts[key] = text;
      else if (text === null) delete texts[key];
      else return;
      window.dispatchEvent(new StorageEvent('storage', { key }));
    };
  }
  return texts;
}

/** Quota errors keep their name, so the failure says the storage is full. */
function asError(e: unknown): unknown {
  const text = typeof e === 'string' ? e : String(e);
  return /no space left|quota/i.test(text) ? new DOMException(text, 'QuotaExceededError') : new Error(text);
}

async function write(key: string, w: Writer): Promise<void> {
  if (w.writing) return;
  w.writing = true;
  while (w.pending) {
    const { text } = w.pending;
    w.pending = undefined;
    try {
      await commands.storeWrite(key, text);
      if (!w.pending) unsaved.delete(key);
      clearStoreFailure(key);
    } catch (e) {
      unsaved.add(key);
      reportStoreFailure(key, asError(e));
    }
  }
  w.writing = false;
}

function keep(t: Texts, key: string, text: string | null): void {
  if ((t[key] ?? null) === text && !unsaved.has(key)) return;
  if (text === null) delete t[key];
  else t[key] = text;
  let w = writers.get(key);
  if (!w) writers.set(key, (w = { writing: false }));
  w.pending = { text };
  void write(key, w);
  channel?.postMessage({ key, text });
}

/** The text under `key`, null when absent. */
export function readText(key: string): string | null {
  const t = kept();
  if (!t) return localStorage.getItem(key);
  const old = localStorage.getItem(key);
  if (old !== null) {
    keep(t, key, old);
    localStorage.removeItem(key);
  }
  return t[key] ?? null;
}

/**
 * Keeps `text` under `key` (null removes it); false, with the failure shown, when it is refused at
 * once. A write that fails later is shown when it fails.
 */
export function writeText(key: string, text: string | null): boolean {
  const t = kept();
  if (t) {
    // a value a script left in the old place is older than this one
    if (localStorage.getItem(key) !== null) localStorage.removeItem(key);
    keep(t, key, text);
    return true;
  }
  try {
    if (text === null) localStorage.removeItem(key);
    else localStorage.setItem(key, text);
  } catch (err) {
    reportStoreFailure(key, err);
    return false;
  }
  clearStoreFailure(key);
  return true;
}

/** Forgets the handed texts and the channel (tests). */
export function resetKept(): void {
  channel?.close();
  channel = null;
  texts = null;
  writers.clear();
  unsaved.clear();
}
