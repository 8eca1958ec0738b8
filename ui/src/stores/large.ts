// The large stores (meetings with their transcripts, calendar events) live in IndexedDB, whose
// quota is the disk's, not local storage's 5 MiB shared by every store. The window that uses them
// reads them once at start (openLargeStores) and then serves loads from memory; saves go to memory
// at once and to the database in order, the latest value only. Other windows hear of a written
// value on a broadcast channel. A value found in local storage (kept there by an earlier version)
// moves over when read.
// Without IndexedDB (or before it is open) a large store stays in local storage.
import type { Store } from './store';
import { useStoredValue } from './store';
import { clearStoreFailure, reportStoreFailure } from './failure';

const DB_NAME = 'lettrick';
const DB_STORE = 'stores';
const CHANNEL = 'lettrick-large-stores';

interface Entry {
  key: string;
  event: string;
  fallback: unknown;
  value: unknown;
  /** The value waiting for the write in flight to end. */
  pending?: { value: unknown };
  writing: boolean;
  /** Bumped by every local save: a reload started before it is stale. */
  generation: number;
}

const entries = new Map<string, Entry>();
let db: IDBDatabase | null = null;
let channel: BroadcastChannel | null = null;

const kindOf = (v: unknown) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);
const fit = (e: Entry, v: unknown) =>
  v === null || v === undefined || (e.fallback !== null && kindOf(v) !== kindOf(e.fallback)) ? e.fallback : v;

function readLocal(key: string): unknown {
  try {
    return JSON.parse(localStorage.getItem(key) ?? 'null');
  } catch {
    return null;
  }
}

const done = (r: IDBRequest | IDBTransaction) =>
  new Promise<void>((resolve, reject) => {
    if (r instanceof IDBTransaction) {
      r.oncomplete = () => resolve();
      r.onabort = r.onerror = () => reject(r.error ?? new Error('transaction aborted'));
    } else {
      r.onsuccess = () => resolve();
      r.onerror = () => reject(r.error);
    }
  });

function openDb(): Promise<IDBDatabase> {
  const req = indexedDB.open(DB_NAME, 1);
  req.onupgradeneeded = () => req.result.createObjectStore(DB_STORE);
  return done(req).then(() => req.result);
}

/**
 * Reads every large store into memory, moving a value still in local storage into the database
 * (in one transaction, so windows opening at once move it once), and freeing local storage of it.
 */
export async function openLargeStores(): Promise<void> {
  if (db || typeof indexedDB === 'undefined') return;
  let opened: IDBDatabase;
  try {
    opened = await openDb();
  } catch (e) {
    console.error('IndexedDB unavailable; large stores stay in local storage', e);
    return;
  }
  const tx = opened.transaction(DB_STORE, 'readwrite');
  const os = tx.objectStore(DB_STORE);
  const moved: string[] = [];
  const found = new Map<string, unknown>();
  for (const e of entries.values()) {
    const get = os.get(e.key);
    get.onsuccess = () => {
      if (get.result !== undefined) {
        found.set(e.key, get.result);
        return;
      }
      const old = readLocal(e.key);
      if (old === null) return;
      os.put(old, e.key);
      found.set(e.key, old);
      moved.push(e.key);
    };
  }
  try {
    await done(tx);
  } catch (e) {
    console.error('large stores not read', e);
    opened.close();
    return;
  }
  for (const key of moved) localStorage.removeItem(key);
  db = opened;
  for (const e of entries.values()) e.value = fit(e, found.get(e.key));
  channel = new BroadcastChannel(CHANNEL);
  channel.onmessage = (m: MessageEvent<{ key?: unknown }>) => {
    const e = typeof m.data?.key === 'string' ? entries.get(m.data.key) : undefined;
    if (e) void reload(e);
  };
}

async function reload(e: Entry): Promise<void> {
  if (!db) return;
  const generation = e.generation;
  const req = db.transaction(DB_STORE, 'readonly').objectStore(DB_STORE).get(e.key);
  try {
    await done(req);
  } catch {
    return;
  }
  if (generation !== e.generation || e.writing) return;
  e.value = fit(e, req.result);
  window.dispatchEvent(new Event(e.event));
}

async function write(e: Entry): Promise<void> {
  if (!db || e.writing) return;
  e.writing = true;
  while (e.pending) {
    const { value } = e.pending;
    e.pending = undefined;
    try {
      const tx = db.transaction(DB_STORE, 'readwrite');
      tx.objectStore(DB_STORE).put(value, e.key);
      await done(tx);
      clearStoreFailure(e.key);
      channel?.postMessage({ key: e.key });
    } catch (err) {
      reportStoreFailure(e.key, err);
    }
  }
  e.writing = false;
}

/** A large JSON value under `key`, with the loading rules of createStore. */
export function createLargeStore<T>(key: string, fallback: T, event: string = `${key}-changed`): Store<T> {
  const e: Entry = { key, event, fallback, value: fallback, writing: false, generation: 0 };
  entries.set(key, e);
  const load = (): T => {
    if (!db) return fit(e, readLocal(key)) as T;
    // A value written to the old place meanwhile (an earlier version's window, a script) is taken over.
    if (localStorage.getItem(key) !== null) {
      e.value = fit(e, readLocal(key));
      localStorage.removeItem(key);
      e.generation++;
      e.pending = { value: e.value };
      void write(e);
    }
    return e.value as T;
  };
  return {
    key,
    load,
    save(value: T) {
      if (db) {
        // a copy, as local storage kept one: a caller changing its value later changes nothing stored
        e.value = structuredClone(value);
        e.generation++;
        e.pending = { value };
        void write(e);
      } else {
        try {
          localStorage.setItem(key, JSON.stringify(value));
        } catch (err) {
          reportStoreFailure(key, err);
          return false;
        }
        clearStoreFailure(key);
      }
      window.dispatchEvent(new Event(event));
      return true;
    },
    use: () => useStoredValue(key, event, load),
  };
}

/** Forgets the open database (tests). */
export function closeLargeStores(): void {
  db?.close();
  db = null;
  channel?.close();
  channel = null;
}
