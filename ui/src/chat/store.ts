// The chat turns shared by the assistant's chat tab and the main window's chat page.
import { useEffect, useState } from 'react';
import { keys } from '../stores/keys';
import { loadSettings } from '../stores/settings';

export interface ChatTurn {
  role: 'user' | 'assistant';
  content: string;
  failed?: boolean;
}

export const CHAT_LIMIT = 40;
export const CHAT_EVENT = 'lettrick-chat';

export function loadChat(): ChatTurn[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(keys.chat) ?? 'null');
    return Array.isArray(v) ? (v as ChatTurn[]) : [];
  } catch {
    return [];
  }
}

/** Keeps the last 40 turns; stored only while `keepChat` is on. */
export function saveChat(turns: ChatTurn[]): ChatTurn[] {
  const cut = turns.slice(-CHAT_LIMIT);
  if (loadSettings().keepChat) localStorage.setItem(keys.chat, JSON.stringify(cut));
  else localStorage.removeItem(keys.chat);
  window.dispatchEvent(new CustomEvent<ChatTurn[]>(CHAT_EVENT, { detail: cut }));
  return cut;
}

export function useChatTurns(): ChatTurn[] {
  const [turns, setTurns] = useState(loadChat);
  useEffect(() => {
    const onChat = (e: Event) => setTurns((e as CustomEvent<ChatTurn[]>).detail ?? loadChat());
    const onStorage = (e: StorageEvent) => {
      if (e.key === keys.chat || e.key === null) setTurns(loadChat());
    };
    window.addEventListener(CHAT_EVENT, onChat);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(CHAT_EVENT, onChat);
      window.removeEventListener('storage', onStorage);
    };
  }, []);
  return turns;
}
