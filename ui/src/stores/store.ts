// Small values shared by all windows, kept where ./kept keeps them. A change reaches the views of
// the saving window through an in-page event and the other windows through "storage".
import { useEffect, useState } from 'react';
import { readText, writeText } from './kept';

export interface Store<T> {
  key: string;
  load(): T;
  /** False when the value could not be kept (the failure is shown, not thrown). */
  save(value: T): boolean;
  use(): T;
}

const kindOf = (v: unknown) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

function readJson(key: string): unknown {
  try {
    return JSON.parse(readText(key) ?? 'null');
  } catch {
    return null;
  }
}

/** Subscribes to a stored key: the in-page event `event` and "storage" for `key`. */
export function useStoredValue<T>(key: string, event: string, read: () => T): T {
  const [value, setValue] = useState(read);
  useEffect(() => {
    const reload = () => setValue(read);
    const onStorage = (e: StorageEvent) => {
      if (e.key === key || e.key === null) reload();
    };
    window.addEventListener(event, reload);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(event, reload);
      window.removeEventListener('storage', onStorage);
    };
    // `read` is stable per key for every caller
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, event]);
  return value;
}

/**
 * A JSON value under `key`. Loading gives `fallback` when the key is absent, does not parse, holds
 * null, or holds a value of another JSON type than the fallback (a fallback of null takes any value).
 */
export function createStore<T>(key: string, fallback: T): Store<T> {
  const event = `${key}-changed`;
  const load = (): T => {
    const v = readJson(key);
    if (v === null) return fallback;
    if (fallback !== null && kindOf(v) !== kindOf(fallback)) return fallback;
    return v as T;
  };
  return {
    key,
    load,
    save(value: T) {
      if (!writeText(key, JSON.stringify(value))) return false;
      window.dispatchEvent(new Event(event));
      return true;
    },
    use: () => useStoredValue(key, event, load),
  };
}

export interface Flag {
  key: string;
  get(): string | null;
  set(value: string | null): void;
  use(): string | null;
}

/** A plain-text value (not JSON) under `key`; null means absent. */
export function createFlag(key: string): Flag {
  const event = `${key}-changed`;
  const get = () => readText(key);
  return {
    key,
    get,
    set(value) {
      if (!writeText(key, value)) return;
      window.dispatchEvent(new Event(event));
    },
    use: () => useStoredValue(key, event, get),
  };
}
