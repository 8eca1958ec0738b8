import { useCalendarSync } from '../../calendar/sync';
import { useRemoteConfigPolling } from '../../service/remoteConfig';

// Work of other modules that the main window triggers. Each module installs its own function
// here as it lands; until then the call does nothing.

export interface AlarmEvent {
  id?: string;
  title?: string;
  attendees?: unknown[];
  [k: string]: unknown;
}

export interface AlarmAction {
  type: string;
  event: AlarmEvent;
  minutes?: number;
}

export const integrations = {
  snoozeEvent: async (_event: AlarmEvent, _minutes: number): Promise<void> => {},
  startMeetingRecording: async (_title: string, _attendees: unknown[]): Promise<void> => {},
  /** Rings the alarm window with a sample event. */
  testAlarm: async (): Promise<void> => {},
  /** The onboarding that shows until "lettrick-onboarding-complete" is "yes"; none lets the shell show. */
  onboarding: null as null | import('react').ComponentType<{ onDone: () => void }>,
  /**
   * Hooks that run while the main page lives, after the appearance, in this order: recording
   * synchronisation, reminders and alarms, remote configuration polling, announcements. Each is
   * called on every render, so the list must not change after start.
   */
  backgroundHooks: [useCalendarSync, useRemoteConfigPolling] as (() => void)[],
};
