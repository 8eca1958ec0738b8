// One view per window label; any other label shows the main window. Each view is its own script,
// loaded by the window that shows it.
import type { ComponentType } from 'react';
import { openLargeStores } from '../stores/large';

type Loader = () => Promise<ComponentType>;

export const views: Record<string, Loader> = {
  assistant: () => import('./assistant/AssistantView').then((m) => m.AssistantView),
  mic: () => import('./mic/MicView').then((m) => m.MicView),
  alarm: () => import('./alarm/AlarmView').then((m) => m.AlarmView),
  capture: () => import('./capture/CaptureView').then((m) => m.CaptureView),
  clipboard: () => import('./clipboard/ClipboardView').then((m) => m.ClipboardView),
};

const mainWindow: Loader = async () => {
  // The large stores are read before the first render, so every view's first load sees them;
  // they are declared in the store keys, which must be loaded before they are opened.
  const [{ MainWindow }] = await Promise.all([import('./main/MainWindow'), import('../stores/keys').then(openLargeStores)]);
  return MainWindow;
};

export function viewFor(label: string): Loader {
  return Object.hasOwn(views, label) ? views[label] : mainWindow;
}

/** The window label from the address fragment; "main" when there is none. */
export function windowLabel(hash: string = window.location.hash): string {
  return hash.replace(/^#/, '') || 'main';
}
