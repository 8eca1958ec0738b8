// The chat turns shared by the assistant's chat tab and the main window's chat page.
import { useEffect, useState } from 'react';
import { readText, writeText } from '../stores/kept';
import { keys } from '../stores/keys';
import { loadSettings } from '../stores/settings';

export interface ChatTurn {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  /** An assistant turn holding an error text instead of an answer. */
  failed?: boolean;
}

export const CHAT_LIMIT = 40;
export const CHAT_EVENT = 'lettrick-chat';

/** Time in ms (base 36) followed by four random base-36 characters. */
export function newTurnId(now: number = Date.now()): string {
  let tail = '';
  for (let i = 0; i < 4; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return now.toString(36) + tail;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The stored turns; [] when absent, unreadable or not an array. Malformed elements are skipped. */
export function loadChat(): ChatTurn[] {
  let v: unknown;
  try {
    v = JSON.parse(readText(keys.chat) ?? 'null');
  } catch {
    return [];
  }
  if (!Array.isArray(v)) return [];
  const turns: ChatTurn[] = [];
  for (const t of v) {
    if (!isObject(t) || (t.role !== 'user' && t.role !== 'assistant') || typeof t.content !== 'string') continue;
    const turn: ChatTurn = { id: typeof t.id === 'string' ? t.id : newTurnId(), role: t.role, content: t.content };
    if (t.failed === true) turn.failed = true;
    turns.push(turn);
  }
  return turns;
}

// The page's latest list. With `keepChat` off nothing is stored, so this is the only copy.
let latest: ChatTurn[] | null = null;

/** The chat as this page knows it now: the store while `keepChat` is on, else the last list saved or received. */
export function currentChat(): ChatTurn[] {
  if (loadSettings().keepChat) return loadChat();
  return latest ?? loadChat();
}

/** Keeps the last 40 turns; stored only while `keepChat` is on; tells this page's views. */
export function saveChat(turns: ChatTurn[]): ChatTurn[] {
  const cut = turns.slice(-CHAT_LIMIT);
  writeText(keys.chat, loadSettings().keepChat ? JSON.stringify(cut) : null);
  latest = cut;
  window.dispatchEvent(new CustomEvent<ChatTurn[]>(CHAT_EVENT, { detail: cut }));
  return cut;
}

if (typeof window !== 'undefined') {
  // Another window saved (or removed) the chat.
  window.addEventListener('storage', (e) => {
    if (e.key === keys.chat || e.key === null) latest = loadChat();
  });
}

export const chatStore = { key: keys.chat, load: loadChat, save: saveChat, current: currentChat };

/** The turns, following saves in this page ("lettrick-chat") and in other windows ("storage"). */
export function useChatTurns(): ChatTurn[] {
  const [turns, setTurns] = useState(currentChat);
  useEffect(() => {
    const onChat = (e: Event) => setTurns((e as CustomEvent<ChatTurn[]>).detail ?? currentChat());
    const onStorage = (e: StorageEvent) => {
      if (e.key === keys.chat || e.key === null) setTurns(loadChat());
    };
    window.addEventListener(CHAT_EVENT, onChat);
    window.addEventListener('storage', onStorage);
    // A save between the first render and this effect would otherwise be missed.
    setTurns(currentChat());
    return () => {
      window.removeEventListener(CHAT_EVENT, onChat);
      window.removeEventListener('storage', onStorage);
    };
  }, []);
  return turns;
}
