// What the native side really has registered for each shortcut kind, and sending a whole set.
import { useSyncExternalStore } from 'react';
import { commands } from '../../native';
import { defaultShortcuts, shortcutKinds, type ShortcutKind, type Shortcuts } from '../../stores/settings';

// The native side starts with the defaults; every successful set_shortcut moves one kind.
let registered: Shortcuts = { ...defaultShortcuts };
const subscribers = new Set<() => void>();

export function registeredShortcuts(): Shortcuts {
  return registered;
}

export function noteRegistered(kind: ShortcutKind, accelerator: string): void {
  registered = { ...registered, [kind]: accelerator };
  for (const fn of subscribers) fn();
}

export function useRegisteredShortcuts(): Shortcuts {
  return useSyncExternalStore(
    (fn) => {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    registeredShortcuts,
  );
}

/** For tests: back to the native side's start state. */
export function resetRegisteredShortcuts(): void {
  registered = { ...defaultShortcuts };
  for (const fn of subscribers) fn();
}

// Spare combinations a kind can hold for a moment so that two kinds can trade keys.
const PARKING = ['CommandOrControl+Shift+Alt+F12', 'CommandOrControl+Shift+Alt+F11', 'CommandOrControl+Shift+Alt+F10'];

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

async function trySet(kind: ShortcutKind, accelerator: string): Promise<boolean> {
  try {
    await commands.setShortcut(kind, accelerator);
    noteRegistered(kind, accelerator);
    return true;
  } catch {
    return false;
  }
}

/**
 * Sends the four accelerators in kind order, then again those refused, for as long as that makes
 * progress, so that chains (a kind wanting a key another kind gives up later) survive. Kinds that
 * trade keys with each other are resolved by moving one of them to a spare combination first.
 * Failures are not reported: `registeredShortcuts` tells what holds.
 */
export async function applyShortcuts(wanted: Shortcuts): Promise<void> {
  let pending = [...shortcutKinds];
  for (let round = 0; pending.length > 0 && round < 8; round++) {
    const left: ShortcutKind[] = [];
    for (const kind of pending) {
      if (!(await trySet(kind, wanted[kind]))) left.push(kind);
    }
    const progressed = left.length < pending.length;
    pending = left;
    if (progressed || pending.length === 0) continue;

    // No progress: find a refused kind whose key another refused kind holds, and move that holder.
    const holder = pending
      .map((kind) => pending.find((other) => other !== kind && same(registered[other], wanted[kind])))
      .find((h): h is ShortcutKind => h !== undefined);
    if (!holder) break;
    let parked = false;
    for (const spare of PARKING) {
      if (Object.values(registered).some((a) => same(a, spare))) continue;
      if (await trySet(holder, spare)) {
        parked = true;
        break;
      }
    }
    if (!parked) break;
  }
}
