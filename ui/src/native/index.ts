// The one module that talks to the native shell: commands, plug-in calls and events.
import { bytesToBase64 } from './base64';
import { plugin } from './bridge';

export { invoke, plugin } from './bridge';

/** What the shell injects before any script of the page runs. */
export interface BootInfo {
  label: string;
  serviceBase: string;
  version: string;
  identifier: string;
  productName: string;
}

declare global {
  interface Window {
    __LETTRICK__?: Partial<BootInfo>;
    __lettrickEvent?: (name: string, payload: unknown) => void;
  }
}

export function bootInfo(): Partial<BootInfo> {
  return (typeof window !== 'undefined' && window.__LETTRICK__) || {};
}

/** Whether the page runs in the program's own window (the shell injects its boot information). */
export const insideShell = (): boolean => typeof window !== 'undefined' && window.__LETTRICK__ !== undefined;

// ---- events --------------------------------------------------------------------------------

type Callback = (payload: unknown) => void;
const listeners = new Map<string, Set<Callback>>();

function dispatch(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  for (const cb of [...set]) {
    try {
      cb(payload);
    } catch (e) {
      console.error(`listener of "${name}" failed`, e);
    }
  }
}

if (typeof window !== 'undefined') window.__lettrickEvent = dispatch;

/** Listens for an event from the native side or another window; returns the unlisten function. */
export function listen<T = unknown>(event: string, cb: (payload: T) => void): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry = cb as Callback;
  set.add(entry);
  return () => {
    set.delete(entry);
    if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
  };
}

/**
 * Tells the shell that the page's listeners are in place: it holds the window's events until then
 * (and again after a reload), and sends what it held, in order.
 */
export function pageListens(): Promise<void> {
  return plugin<void>('event', 'ready');
}

/** Sends an event to every window. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return plugin<void>('event', 'emit', { event, payload: payload ?? null });
}

/** Sends an event to the window with that label. */
export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return plugin<void>('event', 'emit_to', { target: label, event, payload: payload ?? null });
}

// ---- plug-in wrappers ----------------------------------------------------------------------

export interface Point { x: number; y: number }
export interface Size { width: number; height: number }
export interface Monitor { name: string | null; position: Point; size: Size; scaleFactor: number }

const withLabel = (label?: string, rest: Record<string, unknown> = {}) =>
  label === undefined ? rest : { label, ...rest };

/** Window commands; without a label they act on the calling window. */
export const appWindow = {
  hide: (label?: string) => plugin<null>('window', 'hide', withLabel(label)),
  show: (label?: string) => plugin<null>('window', 'show', withLabel(label)),
  setFocus: (label?: string) => plugin<null>('window', 'set_focus', withLabel(label)),
  startDragging: (label?: string) => plugin<null>('window', 'start_dragging', withLabel(label)),
  setPosition: (pos: Point, label?: string) => plugin<null>('window', 'set_position', withLabel(label, { ...pos })),
  setSize: (size: Size, label?: string) => plugin<null>('window', 'set_size', withLabel(label, { ...size })),
  scaleFactor: (label?: string) => plugin<number>('window', 'scale_factor', withLabel(label)),
  isVisible: (label?: string) => plugin<boolean>('window', 'is_visible', withLabel(label)),
  outerPosition: (label?: string) => plugin<Point>('window', 'outer_position', withLabel(label)),
  innerSize: (label?: string) => plugin<Size>('window', 'inner_size', withLabel(label)),
  currentMonitor: (label?: string) => plugin<Monitor | null>('window', 'current_monitor', withLabel(label)),
  primaryMonitor: (label?: string) => plugin<Monitor | null>('window', 'primary_monitor', withLabel(label)),
  /** "window-moved" carries the physical outer position. */
  onMoved: (cb: (pos: Point) => void) => listen<Point>('window-moved', cb),
};

export const clipboard = {
  writeText: (text: string) => plugin<null>('clipboard', 'write_text', { text }),
  writeImage: (png: Uint8Array) => plugin<null>('clipboard', 'write_image', { png: bytesToBase64(png) }),
};

export interface DialogFilter { name: string; extensions: string[] }
/** `startIn`: the known folder to start in when `defaultPath` names none; the folder last used for it afterwards. */
export interface DialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  startIn?: 'music' | 'documents' | 'downloads' | 'pictures' | 'videos' | 'desktop';
}

export const dialog = {
  /** The chosen path, or null when the user cancelled. */
  open: (options: DialogOptions = {}) => plugin<string | null>('dialog', 'open', { ...options }),
  save: (options: DialogOptions = {}) => plugin<string | null>('dialog', 'save', { ...options }),
};

export const notification = {
  isPermissionGranted: () => plugin<boolean>('notification', 'is_permission_granted'),
  requestPermission: () => plugin<'granted' | 'denied'>('notification', 'request_permission'),
  notify: (title: string, body: string) => plugin<null>('notification', 'notify', { title, body }),
};

/** Shows a system notification, asking for permission first; a refusal or failure is ignored. */
export async function notifyUser(title: string, body: string): Promise<void> {
  try {
    const granted = (await notification.isPermissionGranted()) || (await notification.requestPermission()) === 'granted';
    if (granted) await notification.notify(title, body);
  } catch {
    // ignored
  }
}

export const opener = {
  openUrl: (url: string) => plugin<null>('opener', 'open_url', { url }),
  revealItemInDir: (path: string) => plugin<null>('opener', 'reveal_item_in_dir', { path }),
};

export const autostart = {
  enable: () => plugin<null>('autostart', 'enable'),
  disable: () => plugin<null>('autostart', 'disable'),
  isEnabled: () => plugin<boolean>('autostart', 'is_enabled'),
};

export const app = {
  version: () => plugin<string>('app', 'version'),
  name: () => plugin<string>('app', 'name'),
  identifier: () => plugin<string>('app', 'identifier'),
};

export { commands } from './commands';
export type { ShortcutKind } from './commands';
export { nativeFetch } from './http';
export type { NativeRequestInit } from './http';
