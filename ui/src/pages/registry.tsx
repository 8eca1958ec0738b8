// The main window's pages: sidebar entry, section, gating feature and the view. A page whose
// view has not landed yet shows an empty content area.
import type { ComponentType } from 'react';
import {
  AudioLines, CalendarDays, ClipboardList, Cpu, LayoutDashboard, ListChecks, MessageCircle, Mic, Palette,
  PenLine, ShieldCheck, SlidersHorizontal, Users, type LucideIcon,
} from 'lucide-react';
import type { Feature } from '../service/remoteConfig';
import { AccountPage } from './account/AccountPage';
import { CalendarPage } from './calendar/CalendarPage';
import { ChatPage } from './chat/ChatPage';
import { ClipboardPage } from './clipboard/ClipboardPage';
import { GeneralPage } from './general/GeneralPage';
import { HomePage } from './home/HomePage';
import { LocalAiPage } from './local-ai/LocalAiPage';
import { MeetingsPage } from './meetings/MeetingsPage';
import { PermissionsPage } from './permissions/PermissionsPage';
import { AppearancePage } from './settings/AppearancePage';
import { DictationPage } from './settings/DictationPage';
import { MeetingSettingsPage } from './settings/MeetingSettingsPage';
import { WritingPage } from './settings/WritingPage';
import { TasksPage } from './tasks/TasksPage';
import type { PageProps } from './types';

export interface PageEntry {
  id: string;
  label: string;
  section: 'workspace' | 'settings' | 'bottom';
  icon: LucideIcon;
  /** Hidden from the sidebar while the remote configuration disables it. */
  feature?: Feature;
  /** Opening the page while its feature is disabled shows the "turned off" notice. */
  refused?: boolean;
  /** Fills the content area instead of scrolling it. */
  fill?: boolean;
  view?: ComponentType<PageProps>;
}

export const pages: PageEntry[] = [
  { id: 'home', label: 'Dashboard', section: 'workspace', icon: LayoutDashboard, view: HomePage },
  { id: 'chat', label: 'Chat', section: 'workspace', icon: MessageCircle, feature: 'chat', refused: true, fill: true, view: ChatPage },
  { id: 'meetings', label: 'Meetings', section: 'workspace', icon: Users, feature: 'meetings', refused: true, view: MeetingsPage },
  { id: 'tasks', label: 'Tasks', section: 'workspace', icon: ListChecks, feature: 'tasks', refused: true, view: TasksPage },
  { id: 'general', label: 'General', section: 'settings', icon: SlidersHorizontal, view: GeneralPage },
  { id: 'writing', label: 'Writing', section: 'settings', icon: PenLine, view: WritingPage },
  { id: 'dictation', label: 'Dictation', section: 'settings', icon: Mic, feature: 'dictation', refused: true, view: DictationPage },
  { id: 'meeting-settings', label: 'Recording', section: 'settings', icon: AudioLines, feature: 'meetings', view: MeetingSettingsPage },
  { id: 'calendar', label: 'Calendar', section: 'settings', icon: CalendarDays, feature: 'calendar', refused: true, view: CalendarPage },
  { id: 'appearance', label: 'Appearance', section: 'settings', icon: Palette, view: AppearancePage },
  { id: 'local-ai', label: 'Local AI', section: 'settings', icon: Cpu, view: LocalAiPage },
  { id: 'clipboard', label: 'Clipboard', section: 'settings', icon: ClipboardList, view: ClipboardPage },
  { id: 'permissions', label: 'Permissions', section: 'bottom', icon: ShieldCheck, view: PermissionsPage },
  { id: 'account', label: 'Account', section: 'bottom', icon: Users, view: AccountPage },
];

export const pageById = (id: string): PageEntry | undefined => pages.find((p) => p.id === id);

export const isSettingsPage = (id: string) => pageById(id)?.section === 'settings';
