// A fetch-compatible function over the shell's HTTP plug-in (no browser cross-origin rules).
import { bytesToBase64 } from './base64';
import { plugin } from './bridge';

export interface NativeRequestInit extends RequestInit {
  /** Ends the request when it has not finished in this time. */
  timeoutMs?: number;
  /** Ends the request when the connection is not made in this time. */
  connectTimeoutMs?: number;
  maxRedirections?: number;
}

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

function call<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  return plugin<T>('http', cmd, args);
}

function abortError(signal?: AbortSignal | null): unknown {
  if (signal?.reason !== undefined) return signal.reason;
  return new DOMException('The operation was aborted.', 'AbortError');
}

const nullBodyStatus = new Set([101, 103, 204, 205, 304]);

export async function nativeFetch(input: RequestInfo | URL, init: NativeRequestInit = {}): Promise<Response> {
  const source = input instanceof Request ? input : null;
  const url = source ? source.url : String(input instanceof URL ? input.href : input);
  const method = (init.method ?? source?.method ?? 'GET').toUpperCase();
  const headers = new Headers(init.headers ?? source?.headers);
  const signal = init.signal ?? source?.signal ?? null;

  let body: string | null = null;
  const rawBody = init.body !== undefined ? init.body : source && source.body ? await source.arrayBuffer() : null;
  if (rawBody !== null && rawBody !== undefined) {
    const wrapped = new Response(rawBody as BodyInit);
    const implied = wrapped.headers.get('content-type');
    if (implied && !headers.has('content-type')) headers.set('content-type', implied);
    body = bytesToBase64(new Uint8Array(await wrapped.arrayBuffer()));
  }

  if (signal?.aborted) throw abortError(signal);

  const args: Record<string, unknown> = { method, url, headers: [...headers.entries()], body };
  if (init.timeoutMs !== undefined) args.timeoutMs = init.timeoutMs;
  if (init.connectTimeoutMs !== undefined) args.connectTimeoutMs = init.connectTimeoutMs;
  if (init.maxRedirections !== undefined) args.maxRedirections = init.maxRedirections;
  // "omit" (and "same-origin": the page's origin is never the address's) leaves the cookie jar out.
  if (init.credentials !== undefined) args.credentials = init.credentials;
  const { rid } = await call<{ rid: number }>('fetch', args);

  let done = false;
  const onAbort = () => {
    if (!done) void call('fetch_cancel', { rid }).catch(() => {});
  };
  signal?.addEventListener('abort', onAbort, { once: true });

  let head: FetchHead;
  try {
    const sending = call<FetchHead>('fetch_send', { rid });
    head = signal
      ? await Promise.race([
          sending,
          new Promise<never>((_, reject) => {
            if (signal.aborted) reject(abortError(signal));
            signal.addEventListener('abort', () => reject(abortError(signal)), { once: true });
          }),
        ])
      : await sending;
  } catch (e) {
    done = true;
    signal?.removeEventListener('abort', onAbort);
    if (signal?.aborted) throw abortError(signal);
    throw new TypeError(typeof e === 'string' ? e : 'Failed to fetch');
  }

  const finish = () => {
    done = true;
    signal?.removeEventListener('abort', onAbort);
  };

  let stream: ReadableStream<Uint8Array> | null = null;
  if (!nullBodyStatus.has(head.status) && method !== 'HEAD') {
    stream = new ReadableStream<Uint8Array>({
      async pull(controller) {
        if (signal?.aborted) {
          finish();
          controller.error(abortError(signal));
          return;
        }
        try {
          const chunk = await call<Uint8Array | ArrayBuffer | null>('fetch_read_body', { rid });
          const bytes = chunk instanceof Uint8Array ? chunk : chunk ? new Uint8Array(chunk) : new Uint8Array();
          if (bytes.length === 0) {
            finish();
            controller.close();
          } else {
            controller.enqueue(bytes);
          }
        } catch (e) {
          finish();
          controller.error(signal?.aborted ? abortError(signal) : new TypeError(String(e)));
        }
      },
      cancel() {
        finish();
        return call('fetch_cancel_body', { rid }).then(() => undefined, () => undefined);
      },
    });
  } else {
    finish();
    void call('fetch_cancel_body', { rid }).catch(() => {});
  }

  const response = new Response(stream, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, 'url', { value: head.url || url });
  return response;
}
