import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFetch, json, nativeError } from '../test/fetchStandIn';
import { setIdTokenSource } from './auth';
import { chatRequest, deleteAccount, extractTasks, getAccount, runAction, summarize, transcribe } from './client';
import { deviceIdHash, resetDeviceIdHash } from './device';
import { ServiceError } from './errors';
import { createHash } from 'node:crypto';

const BASE = 'https://ai.test';
const NETWORK = 'Could not reach Lettrick. Check your connection and try again.';
const UNREADABLE = 'Lettrick sent an answer this version cannot read.';

beforeEach(() => {
  window.__LETTRICK__ = { serviceBase: `${BASE}//` };
  resetDeviceIdHash();
  setIdTokenSource(async () => null);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const realSetTimeout = globalThis.setTimeout;
/** The expected header, from Node's own digest. */
const sha256Hex = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');

const fail = async (p: Promise<unknown>) => {
  const e = await p.then(() => null, (err: unknown) => err);
  expect(e).toBeInstanceOf(ServiceError);
  return { message: (e as ServiceError).message, kind: (e as ServiceError).kind };
};

describe('requests', () => {
  it('posts JSON with the device hash, and the bearer token only when signed in', async () => {
    const f = installFetch({
      '/__ipc/device_fingerprint': () => json('machine-1'),
      '/v1/ai/run': () => json({ text: 'Better.' }),
    });
    await expect(runAction({ action: 'improve', text: ' hi ', tone: 'Friendly' })).resolves.toBe('Better.');
    setIdTokenSource(async () => 'tok');
    await runAction({ action: 'fix-grammar', text: 'x' });

    const [first, second] = f.to('/v1/ai/run');
    expect(first.url).toBe(`${BASE}/v1/ai/run`);
    expect(first.method).toBe('POST');
    expect(first.body).toEqual({ action: 'improve', text: ' hi ', tone: 'Friendly' });
    expect(first.headers['content-type']).toBe('application/json');
    expect(first.headers['x-device-id']).toBe(sha256Hex('lettrick-desktop:machine-1'));
    expect(first.headers.authorization).toBeUndefined();
    expect(second.headers.authorization).toBe('Bearer tok');
    expect(second.body).toEqual({ action: 'fix-grammar', text: 'x' });
  });

  it.each<[string, () => Response | { throws: unknown }, { message: string; kind: string }]>([
    ['401 with a message', () => json({ error: { message: 'Sign in again.' } }, 401), { message: 'Sign in again.', kind: 'auth' }],
    ['500 with a message', () => json({ error: { message: 'Sign in again.' } }, 500), { message: 'Sign in again.', kind: 'provider' }],
    ['400 with an empty body', () => new Response('', { status: 400 }), { message: 'Request failed (400)', kind: 'invalid' }],
    ['429 with a non-text message', () => json({ error: { message: 5 } }, 429), { message: 'Request failed (429)', kind: 'provider' }],
    ['503 with HTML', () => new Response('<h1>down</h1>', { status: 503 }), { message: 'Request failed (503)', kind: 'provider' }],
    ['500 with an empty message', () => json({ error: { message: '' } }, 500), { message: 'Request failed (500)', kind: 'provider' }],
    ['401 with a blank message', () => json({ error: { message: ' \n ' } }, 401), { message: 'Request failed (401)', kind: 'auth' }],
    ['a number in text', () => json({ text: 3 }), { message: UNREADABLE, kind: 'provider' }],
    ['an empty text', () => json({ text: '' }), { message: UNREADABLE, kind: 'provider' }],
    ['a text of spaces', () => json({ text: '  \n' }), { message: UNREADABLE, kind: 'provider' }],
    ['a list as the answer', () => json([{ text: 'x' }]), { message: UNREADABLE, kind: 'provider' }],
    ['no connection', () => ({ throws: new TypeError('Failed to fetch') }), { message: NETWORK, kind: 'network' }],
  ])('maps %s', async (_, answer, want) => {
    installFetch({ '/v1/ai/chat': answer });
    expect(await fail(chatRequest([{ role: 'user', content: 'hi' }]))).toEqual(want);
  });

  it('reads a blank writing answer as unreadable, but a blank transcript as heard nothing', async () => {
    installFetch({ '/v1/ai/run': () => json({ text: ' ' }), '/v1/ai/transcribe': () => json({ text: '' }) });
    expect(await fail(runAction({ action: 'improve', text: 'x' }))).toEqual({ message: UNREADABLE, kind: 'provider' });
    expect(await transcribe(new Blob(['a'], { type: 'audio/wav' }))).toEqual({ text: '' });
  });

  it('gives up a writing request when its caller aborts', async () => {
    const hang = (req: { signal?: AbortSignal | null }) =>
      new Promise<Response>((_, reject) => req.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    const f = installFetch({ '/v1/ai/run': hang });
    const caller = new AbortController();
    const result = runAction({ action: 'improve', text: 'x' }, caller.signal);
    for (let i = 0; i < 200 && f.to('/v1/ai/run').length === 0; i++) await new Promise((r) => setTimeout(r, 0));
    caller.abort();
    expect(await fail(result)).toEqual({ message: NETWORK, kind: 'network' });
    expect(f.to('/v1/ai/run')[0].signal?.aborted).toBe(true);
  });

  it('times out each operation after its own limit as a network error', async () => {
    const cases: [() => Promise<unknown>, string, number][] = [
      [() => runAction({ action: 'improve', text: 'x' }), '/v1/ai/run', 40_000],
      [() => chatRequest([]), '/v1/ai/chat', 60_000],
      [() => transcribe(new Blob(['a'], { type: 'audio/wav' })), '/v1/ai/transcribe', 90_000],
      [() => extractTasks('x', '2026-01-01'), '/v1/ai/tasks', 60_000],
      [() => summarize({ transcript: 't', sections: [], length: 'short' }), '/v1/ai/summarize', 90_000],
      [() => deleteAccount(), '/v1/me', 20_000],
    ];
    for (const [call, path, limit] of cases) {
      vi.useFakeTimers();
      const hang = (req: { signal?: AbortSignal | null }) =>
        new Promise<Response>((_, reject) => req.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
      const f = installFetch({ [path]: hang });
      let settled = false;
      const result = call().finally(() => (settled = true));
      result.catch(() => {});
      // The limit runs from the moment the request goes out; the device hash before it settles on
      // the real clock, so wait for it in real time.
      for (let i = 0; i < 1000 && f.to(path).length === 0; i++) {
        await vi.advanceTimersByTimeAsync(0);
        await new Promise((r) => realSetTimeout(r, 5));
      }
      expect(f.to(path)).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(limit - 1);
      expect(settled, `${path} before ${limit}`).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await fail(result)).toEqual({ message: NETWORK, kind: 'network' });
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('keeps only well-formed transcription segments and sends speaker fields only when asked', async () => {
    const f = installFetch({
      '/v1/ai/transcribe': () => json({ text: 'Hi all', segments: [{ speaker: 'A', text: 'Hi' }, { text: 'all' }, 'x'] }),
    });
    const audio = new Blob(['RIFF'], { type: 'audio/wav' });
    expect(await transcribe(audio, { language: 'German' })).toEqual({ text: 'Hi all', segments: [{ speaker: 'A', text: 'Hi' }] });
    await transcribe(audio, { speakers: true, previous: 'before' });
    const [plain, labelled] = f.to('/v1/ai/transcribe').map((s) => s.body);
    expect(plain).toEqual({ audio: btoa('RIFF'), mimeType: 'audio/wav', language: 'German' });
    expect(labelled).toEqual({ audio: btoa('RIFF'), mimeType: 'audio/wav', speakers: true, youSpoke: [], previous: 'before' });

    installFetch({ '/v1/ai/transcribe': () => json({ text: 'Hi', segments: 'nope' }) });
    expect(await transcribe(audio)).toEqual({ text: 'Hi' });
  });

  it('cleans extracted tasks and refuses an answer without a task list', async () => {
    const f = installFetch({
      '/v1/ai/tasks': () =>
        json({
          tasks: [
            { title: '  Send notes ', owner: ' Sam ', due: '2026-03-04' },
            { title: 'Call back', owner: '   ', due: 'next Friday' },
            { title: '   ' },
            { owner: 'x' },
            'text',
            { title: 'Plan', due: '2026-3-4' },
            { title: 'Review', due: '2025-02-30' },
            { title: 'Leap', due: '2028-02-29' },
          ],
        }),
    });
    expect(await extractTasks('notes', '2026-03-01')).toEqual([
      { title: 'Send notes', owner: 'Sam', due: '2026-03-04' },
      { title: 'Call back' },
      { title: 'Plan' },
      { title: 'Review' },
      { title: 'Leap', due: '2028-02-29' },
    ]);
    expect(f.to('/v1/ai/tasks')[0].body).toEqual({ text: 'notes', today: '2026-03-01' });

    installFetch({ '/v1/ai/tasks': () => json({ tasks: {} }) });
    expect(await fail(extractTasks('x'))).toEqual({ message: UNREADABLE, kind: 'provider' });
  });

  it('leaves absent optional summary fields out', async () => {
    const f = installFetch({ '/v1/ai/summarize': () => json({ text: 'Sum' }) });
    await summarize({ transcript: 't', sections: ['overview'], length: 'short' });
    await summarize({ transcript: 't', notes: 'n', sections: [], length: 'detailed', language: 'French' });
    expect(f.to('/v1/ai/summarize').map((s) => s.body)).toEqual([
      { transcript: 't', sections: ['overview'], length: 'short' },
      { transcript: 't', notes: 'n', sections: [], length: 'detailed', language: 'French' },
    ]);
  });
});

describe('account', () => {
  it('getAccount sends nothing when signed out and never raises', async () => {
    const f = installFetch({ '/v1/me': () => json({ uid: 'u1' }) });
    await expect(getAccount()).resolves.toBeNull();
    expect(f.to('/v1/me')).toHaveLength(0);

    setIdTokenSource(async () => 'tok');
    await expect(getAccount()).resolves.toEqual({ uid: 'u1' });
    expect(f.to('/v1/me')[0].method).toBe('GET');
    expect(f.to('/v1/me')[0].body).toBeUndefined();

    for (const answer of [() => json({ uid: 3 }), () => json({ error: {} }, 401), () => ({ throws: new TypeError('x') })]) {
      installFetch({ '/v1/me': answer });
      await expect(getAccount()).resolves.toBeNull();
    }
  });

  it('deleteAccount confirms and raises refusals', async () => {
    const f = installFetch({ '/v1/me': () => new Response(null, { status: 204 }) });
    await expect(deleteAccount()).resolves.toBeUndefined();
    expect(f.to('/v1/me')[0]).toMatchObject({ method: 'DELETE', body: { confirm: 'delete' } });
    installFetch({ '/v1/me': () => json({ error: { message: 'No.' } }, 403) });
    expect(await fail(deleteAccount())).toEqual({ message: 'No.', kind: 'provider' });
  });
});

describe('deviceIdHash', () => {
  it('is computed once for concurrent callers', async () => {
    const f = installFetch({ '/__ipc/device_fingerprint': () => json('m') });
    const hashes = await Promise.all([deviceIdHash(), deviceIdHash(), deviceIdHash()]);
    expect(new Set(hashes)).toEqual(new Set([sha256Hex('lettrick-desktop:m')]));
    expect(hashes[0]).toMatch(/^[0-9a-f]{64}$/);
    expect(f.to('/__ipc/device_fingerprint')).toHaveLength(1);
  });

  it('falls back to the stored and then a new random identifier', async () => {
    let f = installFetch({
      '/__ipc/device_fingerprint': () => nativeError('no machine id'),
      '/__ipc/secret_get': () => json('random:abc'),
    });
    expect(await deviceIdHash()).toBe(sha256Hex('lettrick-desktop:random:abc'));

    resetDeviceIdHash();
    f = installFetch({
      '/__ipc/device_fingerprint': () => json(''),
      '/__ipc/secret_get': () => nativeError('Only calendar- keys can be stored'),
      '/__ipc/secret_set': () => nativeError('Only calendar- keys can be stored'),
    });
    const hash = await deviceIdHash();
    const made = (f.to('/__ipc/secret_set')[0].body as { key: string; value: string });
    expect(made.key).toBe('device-id');
    expect(made.value).toMatch(/^random:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(hash).toBe(sha256Hex(`lettrick-desktop:${made.value}`));
  });

  it("hashes with the platform's digest and makes the identifier with its UUID", async () => {
    const digest = vi.spyOn(crypto.subtle, 'digest');
    const uuid = vi.spyOn(crypto, 'randomUUID').mockReturnValue('0f0e0d0c-0b0a-4908-8706-050403020100');
    const f = installFetch({ '/__ipc/device_fingerprint': () => json(null), '/__ipc/secret_get': () => json(null) });
    expect(await deviceIdHash()).toBe(sha256Hex('lettrick-desktop:random:0f0e0d0c-0b0a-4908-8706-050403020100'));
    expect(f.to('/__ipc/secret_set')[0].body).toEqual({ key: 'device-id', value: 'random:0f0e0d0c-0b0a-4908-8706-050403020100' });
    expect(uuid).toHaveBeenCalledOnce();
    expect(digest).toHaveBeenCalledWith('SHA-256', expect.anything());

    // Several blocks and a multi-byte character.
    resetDeviceIdHash();
    const long = 'a'.repeat(1000) + 'ü';
    installFetch({ '/__ipc/device_fingerprint': () => json(long) });
    expect(await deviceIdHash()).toBe(sha256Hex(`lettrick-desktop:${long}`));
  });
});
