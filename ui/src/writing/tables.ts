// Writing actions, tones and languages shared by the assistant, the settings and the chat.

export const writingActions = [
  { key: 'improve', label: 'Improve', takesTone: true },
  { key: 'fix-grammar', label: 'Fix grammar', takesTone: false },
  { key: 'rewrite', label: 'Rewrite', takesTone: true },
  { key: 'shorten', label: 'Shorten', takesTone: true },
  { key: 'expand', label: 'Expand', takesTone: true },
  { key: 'translate', label: 'Translate', takesTone: false },
  { key: 'summarize', label: 'Summarize', takesTone: false },
  { key: 'reply', label: 'Reply', takesTone: true },
] as const;

export type WritingActionKey = (typeof writingActions)[number]['key'];

export const writingActionKeys: WritingActionKey[] = writingActions.map((a) => a.key);

export const isWritingActionKey = (v: unknown): v is WritingActionKey =>
  typeof v === 'string' && (writingActionKeys as string[]).includes(v);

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
