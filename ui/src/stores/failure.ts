// Saves a store could not make: shown as one sentence in the main window until that store saves again.
import { useEffect, useState } from 'react';

const names: Record<string, string> = {
  'lettrick-settings': 'the settings',
  'lettrick-tasks': 'the tasks',
  'lettrick-meetings': 'the meetings',
  'lettrick-events': 'the calendar events',
  'lettrick-calendars': 'the calendars',
  'lettrick-chat': 'the chat',
};

const EVENT = 'lettrick-store-failure';
const failed = new Map<string, string>();

const sentence = (key: string, err: unknown) => {
  const what = names[key] ?? 'some changes';
  const full = err instanceof DOMException && err.name === 'QuotaExceededError';
  return full ? `Could not save ${what}: the storage is full.` : `Could not save ${what}.`;
};

export function reportStoreFailure(key: string, err: unknown): void {
  console.error(`${key} not saved`, err);
  failed.set(key, sentence(key, err));
  window.dispatchEvent(new Event(EVENT));
}

export function clearStoreFailure(key: string): void {
  if (failed.delete(key)) window.dispatchEvent(new Event(EVENT));
}

/** The sentences of the stores whose last save failed, oldest first. */
export function storeFailures(): string[] {
  return [...failed.values()];
}

export function useStoreFailures(): string[] {
  const [list, setList] = useState(storeFailures);
  useEffect(() => {
    const update = () => setList(storeFailures());
    window.addEventListener(EVENT, update);
    return () => window.removeEventListener(EVENT, update);
  }, []);
  return list;
}
