// One view per window label; any other label shows the main window.
import type { ComponentType } from 'react';
import { AlarmView } from './alarm/AlarmView';
import { AssistantView } from './assistant/AssistantView';
import { CaptureView } from './capture/CaptureView';
import { ClipboardView } from './clipboard/ClipboardView';
import { MainWindow } from './main/MainWindow';
import { MicView } from './mic/MicView';

export const views: Record<string, ComponentType> = {
  assistant: AssistantView,
  mic: MicView,
  alarm: AlarmView,
  capture: CaptureView,
  clipboard: ClipboardView,
};

export function viewFor(label: string): ComponentType {
  return Object.hasOwn(views, label) ? views[label] : MainWindow;
}

/** The window label from the address fragment; "main" when there is none. */
export function windowLabel(hash: string = window.location.hash): string {
  return hash.replace(/^#/, '') || 'main';
}
