// One view's use of the shared chat: its turns, its own busy flag, send, retry and clear.
import { useCallback, useEffect, useRef, useState } from 'react';
import { chatRequest, failureText } from '../writing/ai';
import { currentChat, newTurnId, saveChat, useChatTurns, type ChatTurn } from './store';

/** How many of the latest good turns a request carries. */
export const REQUEST_WINDOW = 12;

export function requestMessages(turns: ChatTurn[]) {
  return turns
    .filter((t) => !t.failed)
    .slice(-REQUEST_WINDOW)
    .map((t) => ({ role: t.role, content: t.content }));
}

/**
 * Sends the turns and appends the answer (or the failure) to the chat as it is when the request
 * ends, so turns added meanwhile by another view stay. When the turn the request ended with is
 * gone by then, the user started a new chat: the answer is dropped.
 */
export async function askAndAppend(turns: ChatTurn[]): Promise<void> {
  const anchor = turns.length > 0 ? turns[turns.length - 1].id : null;
  let reply: ChatTurn;
  try {
    reply = { id: newTurnId(), role: 'assistant', content: await chatRequest(requestMessages(turns)) };
  } catch (e) {
    reply = { id: newTurnId(), role: 'assistant', content: failureText(e), failed: true };
  }
  const now = currentChat();
  if (anchor !== null && !now.some((t) => t.id === anchor)) return;
  saveChat([...now, reply]);
}

export interface UseChat {
  turns: ChatTurn[];
  busy: boolean;
  send: (text: string) => void;
  retry: () => void;
  clear: () => void;
}

export function useChat(): UseChat {
  const turns = useChatTurns();
  const [busy, setBusy] = useState(false);
  // Guards against a second send in the same tick, before `busy` re-renders.
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(async (list: ChatTurn[]) => {
    running.current = true;
    setBusy(true);
    try {
      await askAndAppend(list);
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  }, []);

  const send = useCallback(
    (text: string) => {
      const content = text.trim();
      if (content === '' || running.current) return;
      const list = saveChat([...currentChat(), { id: newTurnId(), role: 'user', content }]);
      void run(list);
    },
    [run],
  );

  const retry = useCallback(() => {
    if (running.current) return;
    const now = currentChat();
    const last = now[now.length - 1];
    const list = saveChat(last?.failed ? now.slice(0, -1) : now);
    if (list.length > 0) void run(list);
  }, [run]);

  const clear = useCallback(() => {
    saveChat([]);
  }, []);

  return { turns, busy, send, retry, clear };
}
