// The settings record, stored under "lettrick-settings" and shared by every window.
import { useCallback } from 'react';
import { app } from '../native';
import { isWritingActionKey, writingActionKeys, type WritingActionKey } from '../writing/tables';
import { keys } from './keys';
import { readText, writeText } from './kept';
import { useStoredValue } from './store';

import type { ShortcutKind } from '../native';
export type { ShortcutKind };
export const shortcutKinds: ShortcutKind[] = ['assistant', 'dictation', 'capture', 'clipboard'];
export type Shortcuts = Record<ShortcutKind, string>;

export const defaultShortcuts: Shortcuts = {
  assistant: 'CommandOrControl+Shift+Space',
  dictation: 'CommandOrControl+Shift+M',
  capture: 'CommandOrControl+Shift+Alt+4',
  clipboard: 'CommandOrControl+Shift+V',
};

export const accents = [
  { key: 'violet', label: 'Violet', color: '#6a4bff' },
  { key: 'blue', label: 'Blue', color: '#2f6bff' },
  { key: 'teal', label: 'Teal', color: '#0f9b8e' },
  { key: 'rose', label: 'Rose', color: '#e0457b' },
  { key: 'amber', label: 'Amber', color: '#d9822b' },
] as const;
export type Accent = (typeof accents)[number]['key'];

export const summarySections = [
  { key: 'overview', label: 'Short overview' },
  { key: 'key-points', label: 'Key points' },
  { key: 'decisions', label: 'Decisions' },
  { key: 'action-items', label: 'Action items, with who and when' },
  { key: 'questions', label: 'Open questions' },
] as const;
export type SummarySection = (typeof summarySections)[number]['key'];

export const alarmSounds = [
  { key: 'chime', label: 'Chime' },
  { key: 'bell', label: 'Bell' },
  { key: 'digital', label: 'Digital' },
  { key: 'soft', label: 'Soft' },
] as const;
export type AlarmSound = (typeof alarmSounds)[number]['key'];

export type LocalCliProvider = 'claude' | 'codex' | 'gemini' | 'opencode';
const localCliProviders: LocalCliProvider[] = ['claude', 'codex', 'gemini', 'opencode'];

export interface Settings {
  aiMode: 'lettrick' | 'local-cli';
  localCliProvider: LocalCliProvider | null;
  dictationProvider: 'auto' | 'lettrick' | 'local-whisper';
  shortcuts: Shortcuts;
  defaultAction: WritingActionKey;
  tone: string;
  translateTo: string;
  shownActions: WritingActionKey[];
  showMic: boolean;
  micSize: 'small' | 'medium' | 'large';
  micMode: 'toggle' | 'hold';
  micSounds: boolean;
  afterDictation: 'copy' | 'insert' | 'assistant';
  dictationLanguage: string;
  micPosition: { x: number; y: number } | null;
  meetingMic: boolean;
  meetingSystem: boolean;
  meetingLanguage: string;
  autoSummary: boolean;
  summarySections: SummarySection[];
  summaryLength: 'short' | 'detailed';
  summaryLanguage: string;
  keepAudio: boolean;
  meetingSpeakers: boolean;
  autoTasks: boolean;
  notifyBefore: number;
  alarmBefore: number;
  alarmSound: AlarmSound;
  alarmRepeat: boolean;
  remindFor: 'all' | 'online';
  announcementNotify: boolean;
  keepChat: boolean;
  theme: 'system' | 'light' | 'dark';
  accent: Accent;
  textSize: 'small' | 'default' | 'large';
}

export const defaultSettings: Settings = {
  aiMode: 'lettrick',
  localCliProvider: null,
  dictationProvider: 'auto',
  shortcuts: { ...defaultShortcuts },
  defaultAction: 'improve',
  tone: 'Friendly',
  translateTo: 'Bangla',
  shownActions: [...writingActionKeys],
  showMic: true,
  micSize: 'small',
  micMode: 'toggle',
  micSounds: true,
  afterDictation: 'insert',
  dictationLanguage: 'auto',
  micPosition: null,
  meetingMic: true,
  meetingSystem: true,
  meetingLanguage: 'auto',
  autoSummary: true,
  summarySections: ['overview', 'key-points', 'decisions', 'action-items'],
  summaryLength: 'short',
  summaryLanguage: 'same',
  keepAudio: false,
  meetingSpeakers: true,
  autoTasks: true,
  notifyBefore: 5,
  alarmBefore: 1,
  alarmSound: 'chime',
  alarmRepeat: true,
  remindFor: 'all',
  announcementNotify: true,
  keepChat: true,
  theme: 'system',
  accent: 'violet',
  textSize: 'default',
};

const fresh = (): Settings => ({
  ...defaultSettings,
  shortcuts: { ...defaultShortcuts },
  shownActions: [...defaultSettings.shownActions],
  summarySections: [...defaultSettings.summarySections],
});

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const oneOf = <T extends string>(v: unknown, allowed: readonly T[]): v is T =>
  typeof v === 'string' && (allowed as readonly string[]).includes(v);

/**
 * The stored settings over the defaults. A field that fails its check takes its default alone;
 * every other stored field, known or not, is kept.
 */
export function parseSettings(stored: unknown): Settings {
  const out = fresh();
  if (!isObject(stored)) return out;
  Object.assign(out, stored);
  const d = fresh();

  out.shortcuts = { ...d.shortcuts };
  if (isObject(stored.shortcuts)) {
    for (const [kind, acc] of Object.entries(stored.shortcuts)) {
      if (typeof acc === 'string') (out.shortcuts as Record<string, string>)[kind] = acc;
    }
  }

  const shown = Array.isArray(stored.shownActions) ? stored.shownActions.filter(isWritingActionKey) : [];
  out.shownActions = shown.length > 0 ? shown : d.shownActions;

  if (!oneOf(out.accent, accents.map((a) => a.key))) out.accent = d.accent;
  if (!oneOf(out.alarmSound, alarmSounds.map((a) => a.key))) out.alarmSound = d.alarmSound;
  if (!oneOf(out.aiMode, ['lettrick', 'local-cli'] as const)) out.aiMode = d.aiMode;
  if (!oneOf(out.dictationProvider, ['auto', 'lettrick', 'local-whisper'] as const)) out.dictationProvider = d.dictationProvider;
  if (!oneOf(out.localCliProvider, localCliProviders)) out.localCliProvider = null;

  const sectionKeys = summarySections.map((s) => s.key);
  out.summarySections = Array.isArray(stored.summarySections)
    ? stored.summarySections.filter((k): k is SummarySection => oneOf(k, sectionKeys))
    : d.summarySections;
  return out;
}

export function loadSettings(): Settings {
  let stored: unknown = null;
  try {
    stored = JSON.parse(readText(keys.settings) ?? 'null');
  } catch {
    stored = null;
  }
  return parseSettings(stored);
}

export const SETTINGS_EVENT = 'lettrick-settings';

export function saveSettings(settings: Settings): void {
  if (!writeText(keys.settings, JSON.stringify(settings))) return;
  window.dispatchEvent(new Event(SETTINGS_EVENT));
}

/** Shallow merge over freshly loaded settings: a patch with `shortcuts` replaces all four. */
export function updateSettings(patch: Partial<Settings>): Settings {
  const next = { ...loadSettings(), ...patch };
  saveSettings(next);
  return next;
}

export function useSettings(): [Settings, (patch: Partial<Settings>) => void] {
  const settings = useStoredValue(keys.settings, SETTINGS_EVENT, loadSettings);
  const update = useCallback((patch: Partial<Settings>) => {
    updateSettings(patch);
  }, []);
  return [settings, update];
}

/** The program's version; the empty text when the shell cannot say. */
export async function appVersion(): Promise<string> {
  try {
    const v = await app.version();
    return typeof v === 'string' ? v : '';
  } catch {
    return '';
  }
}

/** Whether the text is a date of the calendar written YYYY-MM-DD ("2025-02-30" is not). */
export function isDateKey(text: unknown): text is string {
  if (typeof text !== 'string') return false;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(2000, mo - 1, d);
  date.setFullYear(y);
  return date.getFullYear() === y && date.getMonth() === mo - 1 && date.getDate() === d;
}

/** The date in local time as YYYY-MM-DD. */
export function localDateKey(date: Date = new Date()): string {
  const p = (n: number, w = 2) => String(n).padStart(w, '0');
  return `${p(date.getFullYear(), 4)}-${p(date.getMonth() + 1)}-${p(date.getDate())}`;
}
