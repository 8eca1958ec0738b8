// The chat: turns as bubbles, starters while empty, and the composer. `compact` is the
// assistant window's form.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ArrowUp, Copy, RotateCcw } from 'lucide-react';
import { clipboard } from '../native';
import type { UseChat } from './useChat';
import './chat.css';

export const starters = [
  { label: 'Explain something', text: 'Explain in simple words: ' },
  { label: 'Make a plan', text: 'Help me plan ' },
  { label: 'Get ideas', text: 'Give me ideas for ' },
  { label: 'Write an email', text: 'Write an email to ' },
];

const COMPOSER_MAX = 132;
const COPIED_MS = 1500;

export function ChatView({ chat, compact = false }: { chat: UseChat; compact?: boolean }) {
  const { turns, busy, send, retry } = chat;
  const [draft, setDraft] = useState('');
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const composer = useRef<HTMLTextAreaElement>(null);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [turns.length, busy]);

  useEffect(() => () => clearTimeout(copyTimer.current), []);

  // Grows with the text up to its limit.
  useLayoutEffect(() => {
    const el = composer.current;
    if (!el) return;
    el.style.height = 'auto';
    // A hidden pane has no layout: measuring there would collapse the composer to nothing.
    if (el.scrollHeight === 0) return;
    el.style.height = `${Math.min(el.scrollHeight, COMPOSER_MAX)}px`;
  }, [draft]);

  const submit = () => {
    if (busy || draft.trim() === '') return;
    send(draft);
    setDraft('');
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    submit();
  };

  const copy = async (id: string, text: string) => {
    try {
      await clipboard.writeText(text);
    } catch {
      return;
    }
    setCopiedId(id);
    clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => setCopiedId(null), COPIED_MS);
  };

  const pickStarter = (text: string) => {
    setDraft(text);
    const el = composer.current;
    if (!el) return;
    el.focus();
    requestAnimationFrame(() => el.setSelectionRange(text.length, text.length));
  };

  return (
    <div className={compact ? 'chat chat-compact' : 'chat'}>
      <div className="chat-list" ref={list} aria-live="polite">
        {turns.length === 0 ? (
          <div className="chat-empty">
            <h2>Ask anything</h2>
            <p>Questions, plans, ideas or a quick draft.</p>
            <div className="chat-starters">
              {starters.map((s) => (
                <button key={s.label} type="button" className="chat-starter" onClick={() => pickStarter(s.text)}>
                  {s.label}
                </button>
              ))}
            </div>
          </div>
        ) : (
          turns.map((t, i) => (
            <div key={t.id} className={`turn turn-${t.role}${t.failed ? ' turn-failed' : ''}`}>
              <div className="bubble selectable">{t.content}</div>
              {t.role === 'assistant' && (t.failed ? i === turns.length - 1 : true) && (
                <div className="turn-actions">
                  {t.failed ? (
                    <button type="button" className="turn-btn" disabled={busy} onClick={retry}>
                      <RotateCcw size={13} aria-hidden="true" /> Try again
                    </button>
                  ) : (
                    <button type="button" className="turn-btn" onClick={() => void copy(t.id, t.content)}>
                      <Copy size={13} aria-hidden="true" /> {copiedId === t.id ? 'Copied' : 'Copy'}
                    </button>
                  )}
                </div>
              )}
            </div>
          ))
        )}
        {busy && (
          <div className="turn turn-assistant">
            <div className="bubble typing" role="status" aria-label="Lettrick is writing">
              <span />
              <span />
              <span />
            </div>
          </div>
        )}
      </div>
      <div className="composer">
        <textarea
          ref={composer}
          rows={1}
          placeholder="Message Lettrick"
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="send-btn" aria-label="Send" title="Send" disabled={busy || draft.trim() === ''} onClick={submit}>
          <ArrowUp size={17} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
