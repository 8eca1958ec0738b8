// Writing actions, tones and languages shared by the assistant, the settings and the chat.

export const writingActions = [
  { key: 'improve', label: 'Improve', takesTone: true, instruction: 'Improve the writing while keeping the meaning.' },
  { key: 'fix-grammar', label: 'Fix grammar', takesTone: false, instruction: 'Fix grammar, spelling, and punctuation only.' },
  { key: 'rewrite', label: 'Rewrite', takesTone: true, instruction: 'Rewrite the text clearly and naturally.' },
  { key: 'shorten', label: 'Shorten', takesTone: true, instruction: 'Shorten the text without losing important meaning.' },
  { key: 'expand', label: 'Expand', takesTone: true, instruction: 'Expand the text with useful detail while keeping its intent.' },
  // The translate sentence names the target language; see `actionPrompt`.
  { key: 'translate', label: 'Translate', takesTone: false, instruction: 'Translate the text into {language}.' },
  { key: 'summarize', label: 'Summarize', takesTone: false, instruction: 'Summarize the text concisely.' },
  { key: 'reply', label: 'Reply', takesTone: true, instruction: 'Write a helpful reply to this text.' },
] as const;

export type WritingActionKey = (typeof writingActions)[number]['key'];

export const writingActionKeys: WritingActionKey[] = writingActions.map((a) => a.key);

export const isWritingActionKey = (v: unknown): v is WritingActionKey =>
  typeof v === 'string' && (writingActionKeys as string[]).includes(v);

export type WritingAction = (typeof writingActions)[number];

export const actionByKey = (key: string): WritingAction | undefined => writingActions.find((a) => a.key === key);

export const actionLabel = (key: string): string => actionByKey(key)?.label ?? key;

export const takesTone = (key: string): boolean => actionByKey(key)?.takesTone ?? false;

export const tones = ['Friendly', 'Professional', 'Formal', 'Casual', 'Funny', 'Emotional', 'Confident', 'Polite'];

export const languages = [
  'English (US)', 'Bangla', 'Hindi', 'Urdu', 'Arabic', 'Spanish', 'Portuguese', 'French', 'German', 'Turkish',
  'Russian', 'Indonesian', 'Chinese (Simplified)', 'Japanese', 'Italian', 'Vietnamese', 'Persian', 'Filipino',
  'Polish', 'Dutch', 'Ukrainian', 'Malay',
];

export const spokenLanguageOptions = [
  { value: 'auto', label: 'Detect automatically' },
  ...languages.map((l) => ({ value: l, label: l })),
];

/** The locally installed AI command-line tools; `id` is the `localCliProvider` setting. */
export const localCliTools = [
  { id: 'claude', name: 'Claude Code', note: 'Uses the Claude Code login on this computer.' },
  { id: 'codex', name: 'Codex CLI', note: 'Uses the Codex/ChatGPT login on this computer.' },
  { id: 'gemini', name: 'Gemini CLI', note: 'Uses the Gemini CLI login on this computer.' },
  { id: 'opencode', name: 'OpenCode', note: 'Uses the provider configured in OpenCode.' },
] as const;
