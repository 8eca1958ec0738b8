import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHAT_EVENT, loadChat, newTurnId, saveChat, type ChatTurn } from './store';
import { REQUEST_WINDOW, useChat, type UseChat } from './useChat';

const chat = vi.hoisted(() => ({
  answer: (): Promise<string> => Promise.resolve('ok'),
  sent: [] as { role: string; content: string }[][],
}));
vi.mock('../service/client', () => ({
  chatRequest: (messages: { role: string; content: string }[]) => {
    chat.sent.push(messages);
    return chat.answer();
  },
  runAction: () => Promise.reject(new Error('not used')),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const turn = (i: number, extra: Partial<ChatTurn> = {}): ChatTurn => ({
  id: `t${i}`,
  role: i % 2 === 0 ? 'user' : 'assistant',
  content: `turn ${i}`,
  ...extra,
});
const settings = (s: Record<string, unknown>) => localStorage.setItem('lettrick-settings', JSON.stringify(s));

/** A view using the hook; `hook` always holds its latest value. */
function mountChat(): { hook: () => UseChat; root: Root } {
  let latest!: UseChat;
  function Probe() {
    latest = useChat();
    return null;
  }
  const root = createRoot(document.createElement('div'));
  act(() => root.render(<Probe />));
  return { hook: () => latest, root };
}

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

beforeEach(() => {
  localStorage.clear();
  chat.sent = [];
  chat.answer = () => Promise.resolve('ok');
});
afterEach(() => localStorage.clear());

describe('chat store', () => {
  it('keeps the last 40 turns and tells the page', () => {
    const heard: ChatTurn[][] = [];
    const on = (e: Event) => heard.push((e as CustomEvent<ChatTurn[]>).detail);
    window.addEventListener(CHAT_EVENT, on);
    const cut = saveChat(Array.from({ length: 90 }, (_, i) => turn(i)));
    window.removeEventListener(CHAT_EVENT, on);
    expect(cut.map((t) => t.id)).toEqual(Array.from({ length: 40 }, (_, i) => `t${i + 50}`));
    expect(loadChat()).toEqual(cut);
    expect(heard).toEqual([cut]);
  });

  it('stores nothing while keepChat is off', () => {
    saveChat([turn(0)]);
    settings({ keepChat: false });
    saveChat([turn(0), turn(1)]);
    expect(localStorage.getItem('lettrick-chat')).toBeNull();
  });

  it.each([['absent', null], ['not JSON', '[{'], ['an object', '{"a":1}'], ['null', 'null']])('reads [] when %s', (_n, raw) => {
    if (raw !== null) localStorage.setItem('lettrick-chat', raw);
    expect(loadChat()).toEqual([]);
  });

  it('makes ids of time and four random characters', () => {
    const id = newTurnId(1_700_000_000_000);
    expect(id.startsWith((1_700_000_000_000).toString(36))).toBe(true);
    expect(id).toMatch(/^[0-9a-z]+$/);
    expect(id.length).toBe((1_700_000_000_000).toString(36).length + 4);
  });
});

describe('useChat', () => {
  it('sends the trimmed message with at most 12 good turns and appends the answer', async () => {
    const old = Array.from({ length: 30 }, (_, i) => turn(i, i === 27 ? { failed: true } : {}));
    saveChat(old);
    const { hook, root } = mountChat();
    act(() => hook().send('   '));
    expect(chat.sent).toEqual([]);

    act(() => hook().send('  next question \n'));
    expect(hook().busy).toBe(true);
    act(() => hook().send('a second one while busy'));
    await settle();

    expect(chat.sent.length).toBe(1);
    const sent = chat.sent[0];
    expect(sent.length).toBe(REQUEST_WINDOW);
    expect(sent[sent.length - 1]).toEqual({ role: 'user', content: 'next question' });
    expect(sent.map((m) => m.content)).not.toContain('turn 27');
    expect(sent[0].content).toBe('turn 18');
    const stored = loadChat();
    expect(stored.slice(-2).map((t) => [t.role, t.content])).toEqual([['user', 'next question'], ['assistant', 'ok']]);
    expect(hook().turns).toEqual(stored);
    expect(hook().busy).toBe(false);
    act(() => root.unmount());
  });

  it('turns a failure into a failed turn, and Try again resends without leaving it behind', async () => {
    chat.answer = () => Promise.reject(new Error('boom'));
    const { hook, root } = mountChat();
    act(() => hook().send('hello'));
    await settle();
    expect(hook().turns.map((t) => [t.role, t.content, !!t.failed])).toEqual([
      ['user', 'hello', false],
      ['assistant', 'That did not work. Try again.', true],
    ]);

    chat.answer = () => Promise.resolve('hi!');
    act(() => hook().retry());
    await settle();
    expect(chat.sent).toEqual([[{ role: 'user', content: 'hello' }], [{ role: 'user', content: 'hello' }]]);
    expect(hook().turns.map((t) => [t.content, !!t.failed])).toEqual([['hello', false], ['hi!', false]]);
    act(() => root.unmount());
  });

  it('drops an answer that arrives after a new chat was started', async () => {
    let release!: (v: string) => void;
    chat.answer = () => new Promise((r) => (release = r));
    const { hook, root } = mountChat();
    act(() => hook().send('first chat'));
    act(() => hook().clear());
    await act(async () => release('late answer'));
    await settle();
    expect(loadChat()).toEqual([]);
    expect(hook().turns).toEqual([]);
    act(() => root.unmount());
  });

  it('keeps the turns another view added while a request ran', async () => {
    const releases: ((v: string) => void)[] = [];
    chat.answer = () => new Promise((r) => releases.push(r));
    const a = mountChat();
    const b = mountChat();
    act(() => a.hook().send('from A'));
    act(() => b.hook().send('from B'));
    expect([a.hook().busy, b.hook().busy]).toEqual([true, true]);
    await act(async () => releases[0]('answer A'));
    await act(async () => releases[1]('answer B'));
    await settle();
    expect(loadChat().map((t) => t.content)).toEqual(['from A', 'from B', 'answer A', 'answer B']);
    expect(a.hook().turns).toEqual(b.hook().turns);
    act(() => a.root.unmount());
    act(() => b.root.unmount());
  });
});
