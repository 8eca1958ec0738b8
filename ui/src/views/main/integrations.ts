import { snoozeEvent, testAlarm, useCalendarReminders } from '../../calendar/reminders';
import { useCalendarSync } from '../../calendar/sync';
import { useAnnouncements } from '../../announcements/announcements';
import { startMeetingRecording, useRecordingSync } from '../../meetings/meetings';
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
  snoozeEvent: async (event: AlarmEvent, minutes: number): Promise<void> => snoozeEvent(event, minutes),
  startMeetingRecording: async (title: string, attendees: unknown[]): Promise<void> => {
    await startMeetingRecording(title || undefined, attendees.filter((a): a is string => typeof a === 'string'));
  },
  /** Rings the alarm window with a sample event. */
  testAlarm: (): Promise<void> => testAlarm(),
  /**
   * Hooks that run while the main page lives, after the appearance, in this order: recording
   * synchronisation, reminders and alarms, remote configuration polling, announcements. Each is
   * called on every render, so the list must not change after start.
   */
  backgroundHooks: [useRecordingSync, useCalendarSync, useCalendarReminders, useRemoteConfigPolling, useAnnouncements] as (() => void)[],
};
