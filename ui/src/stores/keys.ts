// Every value the pages keep: in local storage, the large ones in IndexedDB (./large).
import { createLargeStore } from './large';
import { createFlag, createStore } from './store';

export const keys = {
  settings: 'lettrick-settings',
  remoteConfig: 'lettrick-remote-config',
  calendars: 'lettrick-calendars',
  events: 'lettrick-events',
  remindersFired: 'lettrick-reminders-fired',
  snoozes: 'lettrick-snoozes',
  tasks: 'lettrick-tasks',
  meetings: 'lettrick-meetings',
  chat: 'lettrick-chat',
  announcement: 'lettrick-announcement',
  announcementNotified: 'lettrick-announcement-notified',
  announcementDismissed: 'lettrick-announcement-dismissed',
  signedOut: 'lettrick-signed-out',
  micAllowed: 'lettrick-mic-allowed',
  sidebarSettingsOpen: 'lettrick-sidebar-settings-open',
  onboardingComplete: 'lettrick-onboarding-complete',
} as const;

// The record types of calendars, events, tasks and meetings belong to their own modules, which
// narrow these stores' element type.
export const calendarsStore = createStore<unknown[]>(keys.calendars, []);
export const eventsStore = createLargeStore<unknown[]>(keys.events, []);
export const tasksStore = createStore<unknown[]>(keys.tasks, []);
// The in-page event of a meetings save has no "-changed" suffix, unlike the other stores.
export const meetingsStore = createLargeStore<unknown[]>(keys.meetings, [], 'lettrick-meetings');
export const snoozesStore = createStore<Record<string, number>>(keys.snoozes, {});
export const announcementStore = createStore<unknown>(keys.announcement, null);
export const announcementNotifiedStore = createStore<number>(keys.announcementNotified, 0);
export const announcementDismissedStore = createStore<number>(keys.announcementDismissed, 0);

export const signedOutFlag = createFlag(keys.signedOut);
export const micAllowedFlag = createFlag(keys.micAllowed);
export const sidebarSettingsOpenFlag = createFlag(keys.sidebarSettingsOpen);
export const onboardingCompleteFlag = createFlag(keys.onboardingComplete);

// Reminder key -> time fired (ms since 1970). Entries 48 hours old or older are dropped at each write.
export const FIRED_KEEP_MS = 48 * 60 * 60 * 1000;
const firedStore = createStore<Record<string, number>>(keys.remindersFired, {});

export const remindersFiredStore = {
  key: firedStore.key,
  load: firedStore.load,
  use: firedStore.use,
  save(fired: Record<string, number>, now: number = Date.now()) {
    const kept: Record<string, number> = {};
    for (const [k, at] of Object.entries(fired)) {
      if (typeof at === 'number' && now - at < FIRED_KEEP_MS) kept[k] = at;
    }
    firedStore.save(kept);
  },
};
