// The main window's pages: sidebar entry, section, gating feature and the view. A page whose
// view has not landed yet shows an empty content area.
import { lazy, type ComponentType } from 'react';
import {
  AudioLines, CalendarDays, ClipboardList, Cpu, LayoutDashboard, ListChecks, MessageCircle, Mic, Palette,
  PenLine, ShieldCheck, SlidersHorizontal, Users, type LucideIcon,
} from 'lucide-react';
import type { Feature } from '../service/remoteConfig';
import type { PageProps } from './types';

// Each page is its own script, loaded when first shown.
const view = <K extends string>(load: () => Promise<Record<K, ComponentType<PageProps>>>, name: K) =>
  lazy(() => load().then((m) => ({ default: m[name] })));
const AccountPage = view(() => import('./account/AccountPage'), 'AccountPage');
const CalendarPage = view(() => import('./calendar/CalendarPage'), 'CalendarPage');
const ChatPage = view(() => import('./chat/ChatPage'), 'ChatPage');
const ClipboardPage = view(() => import('./clipboard/ClipboardPage'), 'ClipboardPage');
const GeneralPage = view(() => import('./general/GeneralPage'), 'GeneralPage');
const HomePage = view(() => import('./home/HomePage'), 'HomePage');
const LocalAiPage = view(() => import('./local-ai/LocalAiPage'), 'LocalAiPage');
const MeetingsPage = view(() => import('./meetings/MeetingsPage'), 'MeetingsPage');
const PermissionsPage = view(() => import('./permissions/PermissionsPage'), 'PermissionsPage');
const AppearancePage = view(() => import('./settings/AppearancePage'), 'AppearancePage');
const DictationPage = view(() => import('./settings/DictationPage'), 'DictationPage');
const MeetingSettingsPage = view(() => import('./settings/MeetingSettingsPage'), 'MeetingSettingsPage');
const WritingPage = view(() => import('./settings/WritingPage'), 'WritingPage');
const TasksPage = view(() => import('./tasks/TasksPage'), 'TasksPage');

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
