// What the view tests run against: the built pages on a local static server, Debian's chromium
// and the stand-in AI service.
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';

const uiRoot = fileURLToPath(new URL('../../..', import.meta.url));
const repoRoot = join(uiRoot, '..');

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

/** Serves the pages the global set-up built. */
export async function serveDist(): Promise<{ url: string; close: () => Promise<void> }> {
  const dist = inject('distDir');
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' }).end(data);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as { port: number }).port;
  return {
    url: `http://localhost:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

/** `args`: further chromium switches, e.g. a fake microphone. */
export function launchBrowser(args: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.LETTRICK_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--disable-gpu', '--font-render-hinting=none', ...args],
  });
}

export interface AiService {
  base: string;
  script(s: Record<string, unknown>): Promise<void>;
  reset(): Promise<void>;
  log(): Promise<{ method: string; path: string; headers: Record<string, string>; body: string; json: unknown }[]>;
  stop(): Promise<void>;
}

export async function startAiService(): Promise<AiService> {
  const child: ChildProcess = spawn('/usr/bin/python3', [join(repoRoot, 'tests/fixtures/ai_service.py')], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise<number>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the stand-in AI service did not start')), 20_000);
    child.stdout!.on('data', (d: Buffer) => {
      out += d.toString();
      const line = out.split('\n')[0];
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(Number(line.trim()));
      }
    });
    child.on('exit', (code) => reject(new Error(`the stand-in AI service exited with ${code}`)));
  });
  const base = `http://localhost:${port}`;
  const admin = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(`http://127.0.0.1:${port}/__admin/${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json();
  };
  return {
    base,
    script: async (s) => void (await admin('POST', 'script', s)),
    reset: async () => void (await admin('POST', 'reset', {})),
    log: () => admin('GET', 'log'),
    stop: async () => {
      if (child.exitCode !== null) return;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await gone;
    },
  };
}

export interface ViewEnvironment {
  browser: Browser;
  site: { url: string; close: () => Promise<void> };
  ai: AiService;
}

/** Chromium, the page server and the stand-in AI service for the tests of one file: started
 * before them, stopped after. The members are set once the file's tests start. */
export function useViewEnvironment(): ViewEnvironment {
  const env = {} as ViewEnvironment;
  beforeAll(async () => {
    [env.browser, env.site, env.ai] = await Promise.all([launchBrowser(), serveDist(), startAiService()]);
  });
  afterAll(async () => {
    await env.browser?.close();
    await env.site?.close();
    await env.ai?.stop();
  });
  return env;
}
