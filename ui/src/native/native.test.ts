import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFetch, json, nativeError } from '../test/fetchStandIn';
import { emitTo, invoke, listen, nativeFetch, plugin } from './index';

afterEach(() => vi.unstubAllGlobals());

describe('bridge requests', () => {
  it('posts the JSON arguments and reads JSON, raw bytes and error texts', async () => {
    const f = installFetch({
      '/__ipc/recording_status': () => json({ active: false }),
      '/__ipc/read_chunk': () => new Response(new Uint8Array([1, 2, 3]), { headers: { 'Content-Type': 'application/octet-stream' } }),
      '/__ipc/set_shortcut': () => nativeError('That shortcut is already used by Lettrick'),
      '/__plugin/window/scale_factor': () => json(2),
    });
    await expect(invoke('recording_status')).resolves.toEqual({ active: false });
    const bytes = await invoke<Uint8Array>('read_chunk', { path: '/x' });
    expect([...bytes]).toEqual([1, 2, 3]);
    await expect(invoke('set_shortcut', { kind: 'assistant', accelerator: 'X' })).rejects.toBe(
      'That shortcut is already used by Lettrick',
    );
    await expect(plugin('window', 'scale_factor')).resolves.toBe(2);
    expect(f.seen.map((s) => [s.url, s.method, s.body])).toEqual([
      ['/__ipc/recording_status', 'POST', {}],
      ['/__ipc/read_chunk', 'POST', { path: '/x' }],
      ['/__ipc/set_shortcut', 'POST', { kind: 'assistant', accelerator: 'X' }],
      ['/__plugin/window/scale_factor', 'POST', {}],
    ]);
  });

  it('sends events to one window through the event plug-in', async () => {
    const f = installFetch({});
    await emitTo('main', 'alarm-action', { type: 'snooze' });
    expect(f.seen[0].url).toBe('/__plugin/event/emit_to');
    expect(f.seen[0].body).toEqual({ target: 'main', event: 'alarm-action', payload: { type: 'snooze' } });
  });
});

describe('events', () => {
  it('delivers native events to listeners until they unlisten, isolating a failing listener', () => {
    const got: unknown[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const offBad = listen('navigate', () => {
      throw new Error('boom');
    });
    const off = listen('navigate', (p) => got.push(p));
    window.__lettrickEvent!('navigate', 'settings');
    window.__lettrickEvent!('other', 'x');
    off();
    offBad();
    window.__lettrickEvent!('navigate', 'home');
    expect(got).toEqual(['settings']);
  });
});

describe('nativeFetch', () => {
  const b64 = (s: string) => btoa(s);

  it('sends the request through the plug-in and streams the body until an empty read', async () => {
    const chunks = [new TextEncoder().encode('hel'), new TextEncoder().encode('lo'), new Uint8Array()];
    const f = installFetch({
      '/__plugin/http/fetch': () => json({ rid: 7 }),
      '/__plugin/http/fetch_send': () =>
        json({ status: 201, statusText: 'Created', url: 'https://example.com/final', headers: [['content-type', 'text/plain']] }),
      '/__plugin/http/fetch_read_body': () =>
        new Response(chunks.shift(), { headers: { 'Content-Type': 'application/octet-stream' } }),
    });
    const res = await nativeFetch('https://example.com/x', {
      method: 'post',
      headers: { 'X-Test': '1' },
      body: 'a=b',
      timeoutMs: 5000,
      connectTimeoutMs: 20000,
    });
    expect(res.status).toBe(201);
    expect(res.url).toBe('https://example.com/final');
    expect(res.headers.get('content-type')).toBe('text/plain');
    expect(await res.text()).toBe('hello');
    const sent = f.to('/__plugin/http/fetch')[0].body as Record<string, unknown>;
    expect(sent).toMatchObject({ method: 'POST', url: 'https://example.com/x', body: b64('a=b'), timeoutMs: 5000, connectTimeoutMs: 20000 });
    const headers = (sent.headers as [string, string][]).map(([k, v]) => [k.toLowerCase(), v]);
    expect(headers).toEqual(expect.arrayContaining([['x-test', '1'], ['content-type', 'text/plain;charset=UTF-8']]));
    expect(f.to('/__plugin/http/fetch_read_body').map((s) => s.body)).toEqual([{ rid: 7 }, { rid: 7 }, { rid: 7 }]);
  });

  it('cancels the request when the signal aborts, rejecting with AbortError', async () => {
    let release!: () => void;
    const f = installFetch({
      '/__plugin/http/fetch': () => json({ rid: 3 }),
      '/__plugin/http/fetch_send': () => new Promise<Response>((r) => (release = () => r(json({ status: 200, statusText: '', url: '', headers: [] })))),
    });
    const controller = new AbortController();
    const pending = nativeFetch('https://example.com/slow', { signal: controller.signal });
    await vi.waitFor(() => expect(f.to('/__plugin/http/fetch_send')).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    await vi.waitFor(() => expect(f.to('/__plugin/http/fetch_cancel').map((s) => s.body)).toEqual([{ rid: 3 }]));
    release();
  });

  it('turns a failed send into a TypeError like fetch', async () => {
    installFetch({
      '/__plugin/http/fetch': () => json({ rid: 1 }),
      '/__plugin/http/fetch_send': () => nativeError('Could not resolve host'),
    });
    await expect(nativeFetch('https://nowhere.invalid/')).rejects.toBeInstanceOf(TypeError);
  });
});
