// The fake native side for view tests: window.__LETTRICK__, the command and plug-in routes
// (answered by per-test handlers, every call recorded) and event delivery.
import type { Browser, BrowserContext, Page, Route } from 'playwright-core';

export type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

/** Thrown (or returned rejected) by a handler to answer 500 with this text. */
export class BridgeError {
  constructor(readonly text: string) {}
}

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export interface OpenOptions {
  base: string;
  /** The window label, as the fragment. */
  label?: string;
  /** Query text without "?", e.g. "page=general". */
  query?: string;
  serviceBase?: string;
  /** Local storage before the first load, values as stored (JSON text or plain text). */
  storage?: Record<string, string>;
  colorScheme?: 'light' | 'dark';
  userAgent?: string;
  handlers?: Record<string, Handler>;
  viewport?: { width: number; height: number };
  deviceScaleFactor?: number;
  /** Script run in the page before its own, e.g. to take a web platform feature away. */
  initScript?: string;
  /** Further members of the boot information. */
  boot?: Record<string, unknown>;
}

const defaults: Record<string, Handler> = {
  'app/version': () => '0.1.0',
  'app/name': () => 'Lettrick',
  'app/identifier': () => 'com.lettrick.desktop',
  'autostart/is_enabled': () => false,
  'window/scale_factor': () => 1,
  'window/is_visible': () => true,
  device_fingerprint: () => 'test-machine',
  accessibility_status: () => null,
};

export class FakeBridge {
  readonly calls: Call[] = [];
  readonly handlers: Record<string, Handler>;
  constructor(readonly context: BrowserContext, readonly page: Page, handlers: Record<string, Handler>) {
    this.handlers = { ...defaults, ...handlers };
  }

  /** Replaces the answer of one command ("set_shortcut") or plug-in command ("window/hide"). */
  handle(name: string, fn: Handler): void {
    this.handlers[name] = fn;
  }

  callsOf(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  /** Delivers an event the way the native side does: once the page has said it listens. */
  async emit(event: string, payload: unknown): Promise<void> {
    await waitFor(() => this.callsOf('event/ready').length > 0, 'the page to say it listens');
    return this.page.evaluate(([n, p]) => window.__lettrickEvent?.(n as string, p), [event, payload] as const);
  }

  async route(route: Route, name: string): Promise<void> {
    let args: Record<string, unknown> = {};
    try {
      args = JSON.parse(route.request().postData() || '{}');
    } catch {
      args = {};
    }
    this.calls.push({ name, args });
    const handler = this.handlers[name];
    try {
      const value = handler ? await handler(args) : null;
      if (value instanceof Uint8Array) {
        await route.fulfill({ status: 200, contentType: 'application/octet-stream', body: Buffer.from(value) });
      } else {
        await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value ?? null) });
      }
    } catch (e) {
      const text = e instanceof BridgeError ? e.text : e instanceof Error ? e.message : String(e);
      await route.fulfill({ status: 500, contentType: 'text/plain', body: text });
    }
  }

  close(): Promise<void> {
    return this.context.close();
  }
}

export async function openPage(browser: Browser, options: OpenOptions): Promise<FakeBridge> {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 940, height: 660 },
    colorScheme: options.colorScheme ?? 'light',
    userAgent: options.userAgent,
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
  });
  const page = await context.newPage();
  const bridge = new FakeBridge(context, page, options.handlers ?? {});
  const label = options.label ?? 'main';
  await context.addInitScript(
    ([boot, storage]) => {
      window.__LETTRICK__ = boot;
      if (!sessionStorage.getItem('__fake-bridge-seeded')) {
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
        sessionStorage.setItem('__fake-bridge-seeded', '1');
      }
    },
    [
      {
        label,
        serviceBase: options.serviceBase ?? 'http://localhost:9',
        version: '0.1.0',
        identifier: 'com.lettrick.desktop',
        productName: 'Lettrick',
        ...options.boot,
      },
      // The welcome card is finished unless a test asks for it.
      { 'lettrick-onboarding-complete': 'yes', ...options.storage },
    ] as const,
  );
  if (options.initScript) await context.addInitScript(options.initScript);
  await page.route(/\/__ipc\//, (route) => bridge.route(route, new URL(route.request().url()).pathname.replace(/^\/__ipc\//, '')));
  await page.route(/\/__plugin\//, (route) =>
    bridge.route(route, new URL(route.request().url()).pathname.replace(/^\/__plugin\//, '')),
  );
  page.on('pageerror', (e) => console.error('page error:', e.message));
  const query = options.query ? `?${options.query}` : '';
  const hash = options.label && options.label !== 'main' ? `#${options.label}` : '';
  await page.goto(`${options.base}/index.html${query}${hash}`);
  // The view's script loads after the page: it has rendered once it says it listens.
  await waitFor(() => bridge.callsOf('event/ready').length > 0, 'the view to render');
  return bridge;
}

/** Polls until `check` returns true (generous bound for loaded machines). */
export async function waitFor(check: () => boolean | Promise<boolean>, what: string, timeoutMs = 15_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** The stores the pages keep in IndexedDB rather than local storage. */
export const largeStoreKeys = ['lettrick-meetings', 'lettrick-events'];

/** A stored value as JSON (null when absent): a large store's from IndexedDB once its writes rest. */
export async function storedValue(page: Page, key: string): Promise<unknown> {
  if (!largeStoreKeys.includes(key)) return page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), key);
  const read = () =>
    page.evaluate(
      (k) =>
        new Promise<string>((resolve, reject) => {
          const open = indexedDB.open('lettrick');
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const db = open.result;
            if (!db.objectStoreNames.contains('stores')) return resolve('null');
            const get = db.transaction('stores', 'readonly').objectStore('stores').get(k);
            get.onsuccess = () => resolve(JSON.stringify(get.result ?? null));
            get.onerror = () => reject(get.error);
          };
        }),
      key,
    );
  // a save writes after the one in flight: read until two reads a moment apart agree
  let last = await read();
  for (;;) {
    await new Promise((r) => setTimeout(r, 60));
    const next = await read();
    if (next === last) return JSON.parse(next);
    last = next;
  }
}
