import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../service/errors';
import { GENERIC_FAILURE, NO_PROVIDER_MESSAGE, chatRequest, failureText, runAction } from './ai';
import { pictureLayout } from './picture';
import { actionPrompt, chatPrompt, formWritingRequest } from './request';

describe('writing request', () => {
  it.each([
    ['improve', { tone: 'Casual' }],
    ['fix-grammar', {}],
    ['rewrite', { tone: 'Casual' }],
    ['shorten', { tone: 'Casual' }],
    ['expand', { tone: 'Casual' }],
    ['translate', { targetLanguage: 'German' }],
    ['summarize', {}],
    ['reply', { tone: 'Casual' }],
  ])('%s carries only its own choices', (action, extra) => {
    expect(formWritingRequest('  two\nlines  \n', action, 'Casual', 'German')).toEqual({ action, text: '  two\nlines  \n', ...extra });
  });
});

describe('local tool prompts', () => {
  it('words a toned action, a translation and an untoned action', () => {
    expect(actionPrompt({ action: 'improve', text: 'hi there', tone: 'Professional' })).toBe(
      'Improve the writing while keeping the meaning. Use a professional tone.\n' +
        'Return only the finished text, with no preamble or quotation marks.\n\nText:\nhi there',
    );
    expect(actionPrompt({ action: 'translate', text: 'x', targetLanguage: 'Chinese (Simplified)' }).split('\n')[0]).toBe(
      'Translate the text into Chinese (Simplified).',
    );
    expect(actionPrompt({ action: 'translate', text: 'x' }).split('\n')[0]).toBe('Translate the text into Bangla.');
    expect(actionPrompt({ action: 'fix-grammar', text: 'x' }).split('\n')[0]).toBe('Fix grammar, spelling, and punctuation only.');
  });

  it('writes a chat as labelled blocks after the opening sentence', () => {
    const prompt = chatPrompt([
      { role: 'user', content: 'Hello' },
      { role: 'assistant', content: 'Hi!\nHow can I help?' },
      { role: 'user', content: 'Plan my day' },
    ]);
    expect(prompt).toBe(
      'Continue this conversation. Reply directly to the latest User message.\n\n' +
        'User: Hello\n\nAssistant: Hi!\nHow can I help?\n\nUser: Plan my day',
    );
  });
});

describe('service or local tool', () => {
  const calls: { url: string; body: unknown }[] = [];
  let answer: (url: string) => Response;

  beforeEach(() => {
    calls.length = 0;
    answer = () => new Response(JSON.stringify('tool answer'), { status: 200, headers: { 'Content-Type': 'application/json' } });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url: String(url), body: JSON.parse(String(init.body ?? '{}')) });
      return answer(String(url));
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  const settings = (s: Record<string, unknown>) => localStorage.setItem('lettrick-settings', JSON.stringify(s));

  it('refuses before running anything when no local tool is chosen', async () => {
    settings({ aiMode: 'local-cli', localCliProvider: null });
    for (const request of [runAction({ action: 'improve', text: 'x' }), chatRequest([{ role: 'user', content: 'x' }])]) {
      const e = await request.then(() => null, (err: unknown) => err);
      expect(e).toBeInstanceOf(ServiceError);
      expect((e as ServiceError).message).toBe(NO_PROVIDER_MESSAGE);
      expect((e as ServiceError).kind).toBe('invalid');
    }
    expect(calls).toEqual([]);
  });

  it('runs the chosen tool with the prompt, and its failure is the generic text', async () => {
    settings({ aiMode: 'local-cli', localCliProvider: 'codex' });
    await expect(runAction({ action: 'summarize', text: 'long text' })).resolves.toBe('tool answer');
    expect(calls).toEqual([{ url: '/__ipc/run_local_cli', body: { provider: 'codex', prompt: actionPrompt({ action: 'summarize', text: 'long text' }) } }]);

    answer = () => new Response('codex timed out', { status: 500 });
    const e = await chatRequest([{ role: 'user', content: 'hi' }]).catch((err: unknown) => err);
    expect(e).toBe('codex timed out');
    expect(failureText(e)).toBe(GENERIC_FAILURE);
    expect(failureText(new ServiceError('Nope', 'auth'))).toBe('Nope');
  });
});

describe('text picture size', () => {
  const measure = (line: string) => line.length * 7.3;
  it.each([
    ['three short lines', 'one\r\ntwo\nthree', 360, 123],
    ['one line', 'x', 360, 96],
    ['a wide line', 'w'.repeat(100), 794, 96],
    ['a too wide line', 'w'.repeat(400), 1400, 96],
  ])('%s', (_name, text, width, height) => {
    const layout = pictureLayout(text, measure);
    expect([layout.width, layout.height]).toEqual([width, height]);
  });

  it('measures an empty line as a space', () => {
    const seen: string[] = [];
    pictureLayout('a\n\nb', (l) => (seen.push(l), 10));
    expect(seen).toEqual(['a', ' ', 'b']);
  });
});
