// A stand-in for window.fetch in unit tests: answers the native bridge's routes and the
// service's paths from per-test handlers and records every request.
import { vi } from 'vitest';

export interface Seen {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  signal?: AbortSignal | null;
}

export type Answer = Response | Promise<Response> | { json: unknown; status?: number } | { throws: unknown };
export type Route = (req: Seen) => Answer;

export function json(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
}

export function installFetch(routes: Record<string, Route>) {
  const seen: Seen[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input instanceof Request ? input.url : input);
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((v, k) => (headers[k.toLowerCase()] = v));
    let body: unknown = init.body;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        /* keep text */
      }
    }
    const req: Seen = { url, method: init.method ?? 'GET', headers, body, signal: init.signal };
    seen.push(req);
    const key = Object.keys(routes).find((k) => url.endsWith(k) || url.includes(`${k}?`));
    if (!key) {
      // The bridge's default: every command answers null.
      if (url.includes('/__ipc/') || url.includes('/__plugin/')) return json(null);
      throw new TypeError('Failed to fetch');
    }
    const answer = await routes[key](req);
    if (answer instanceof Response) return answer;
    if ('throws' in answer) throw answer.throws;
    return json(answer.json, answer.status ?? 200);
  });
  vi.stubGlobal('fetch', fetchMock);
  return {
    seen,
    fetchMock,
    to: (suffix: string) => seen.filter((s) => s.url.endsWith(suffix)),
  };
}

/** A bridge command that fails with the given text (500, text body). */
export const nativeError = (text: string) => new Response(text, { status: 500, headers: { 'Content-Type': 'text/plain' } });
