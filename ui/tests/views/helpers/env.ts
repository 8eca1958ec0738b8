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

export interface EmulatorUser {
  localId: string;
  email?: string;
  providerUserInfo?: { providerId: string }[];
}

export interface AuthEmulator {
  /** The address pages use. */
  base: string;
  projectId: string;
  /** The emulator's accounts by uid. */
  users(): Promise<Record<string, EmulatorUser>>;
  clear(): Promise<void>;
  stop(): Promise<void>;
}

const freePort = () =>
  new Promise<number>((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });

/** The sign-in service's own Authentication emulator, alone, on free ports, configured in a temporary HOME. */
export async function startAuthEmulator(): Promise<AuthEmulator> {
  const { mkdtemp, writeFile, rm } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  const folder = await mkdtemp(join(tmpdir(), 'lettrick-auth-emulator-'));
  const [port, hub, logging] = [await freePort(), await freePort(), await freePort()];
  const projectId = 'demo-lettrick';
  await writeFile(
    join(folder, 'firebase.json'),
    JSON.stringify({
      emulators: {
        auth: { host: '127.0.0.1', port },
        hub: { host: '127.0.0.1', port: hub },
        logging: { host: '127.0.0.1', port: logging },
        ui: { enabled: false },
      },
    }),
  );
  const child = spawn(join(uiRoot, 'node_modules/.bin/firebase'), ['emulators:start', '--only', 'auth', '--project', projectId, '--non-interactive'], {
    cwd: folder,
    env: { ...process.env, HOME: folder, XDG_CONFIG_HOME: join(folder, '.config'), CI: 'true' },
    stdio: 'ignore',
  });
  const origin = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 120_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`the auth emulator exited with ${child.exitCode}`);
    const up = await fetch(origin).then(() => true, () => false);
    if (up) break;
    if (Date.now() > deadline) throw new Error('the auth emulator did not start');
    await new Promise((r) => setTimeout(r, 300));
  }
  const owner = { Authorization: 'Bearer owner' };
  return {
    base: `http://localhost:${port}`,
    projectId,
    users: async () => {
      const res = await fetch(`${origin}/identitytoolkit.googleapis.com/v1/projects/${projectId}/accounts:batchGet?maxResults=100`, { headers: owner });
      const body = (await res.json()) as { users?: EmulatorUser[] };
      return Object.fromEntries((body.users ?? []).map((u) => [u.localId, u]));
    },
    clear: async () => void (await fetch(`${origin}/emulator/v1/projects/${projectId}/accounts`, { method: 'DELETE' })),
    stop: async () => {
      if (child.exitCode === null) {
        const gone = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await gone;
      }
      await rm(folder, { recursive: true, force: true });
    },
  };
}
