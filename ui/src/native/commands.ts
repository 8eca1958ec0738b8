// Typed calls of the application commands the pages use so far.
import { invoke } from './bridge';

/** One clipboard history item, as `clipboard_list` gives it. */
export interface ClipItem {
  id: number;
  text: string;
  createdAt: number;
  pinned: boolean;
}

/** `clipboard_list` for a page that polls: the items only when they changed since `since`. */
export interface ClipList {
  revision: number;
  items?: ClipItem[];
}

export type ShortcutKind = 'assistant' | 'dictation' | 'capture' | 'clipboard';

export const commands = {
  setShortcut: (kind: ShortcutKind, accelerator: string) => invoke<null>('set_shortcut', { kind, accelerator }),
  /** While a shortcut recorder listens: our global shortcuts let their keys through. */
  pauseShortcuts: (paused: boolean) => invoke<null>('pause_shortcuts', { paused }),
  setMicVisible: (visible: boolean) => invoke<null>('set_mic_visible', { visible }),
  openWindow: (label: string) => invoke<null>('open_window', { label }),
  showAlarm: (payload: unknown) => invoke<null>('show_alarm', { payload }),
  openIcs: (name: string, contents: string) => invoke<null>('open_ics', { name, contents }),
  accessibilityStatus: () => invoke<boolean | null>('accessibility_status'),
  requestAccessibility: () => invoke<null>('request_accessibility'),
  deviceFingerprint: () => invoke<string | null>('device_fingerprint'),
  secretGet: (key: string) => invoke<string | null>('secret_get', { key }),
  secretSet: (key: string, value: string) => invoke<null>('secret_set', { key, value }),
  secretDelete: (key: string) => invoke<null>('secret_delete', { key }),
  /** Writes a small store's file whole (null removes it). */
  storeWrite: (key: string, value: string | null) => invoke<null>('store_write', { key, value }),
  oauthListen: () => invoke<number>('oauth_listen'),
  oauthToken: (url: string, form: Record<string, string>) => invoke<unknown>('oauth_token', { url, form }),
  macCalendarStatus: () => invoke<string>('mac_calendar_status'),
  macCalendarRequest: () => invoke<boolean>('mac_calendar_request'),
  macCalendarEvents: (from: number, until: number) => invoke<unknown[]>('mac_calendar_events', { from, until }),
  clipboardListSince: (since: number | null) => invoke<ClipList | ClipItem[]>('clipboard_list', { since }),
  clipboardSetEnabled: (enabled: boolean) => invoke<null>('clipboard_set_enabled', { enabled }),
  clipboardPin: (id: number, pinned: boolean) => invoke<null>('clipboard_pin', { id, pinned }),
  clipboardRemove: (id: number) => invoke<null>('clipboard_remove', { id }),
  clipboardClear: () => invoke<null>('clipboard_clear'),
  clipboardCopy: (id: number) => invoke<null>('clipboard_copy', { id }),
  clipboardPaste: (id: number) => invoke<null>('clipboard_paste', { id }),
};
