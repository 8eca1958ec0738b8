// The request half of the bridge: application commands and plug-in commands.

function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

async function post(path: string, args: unknown): Promise<unknown> {
  let res: Response;
  try {
    res = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
  } catch (e) {
    throw errorText(e);
  }
  if (!res.ok) throw await res.text().catch(() => `Request failed (${res.status})`);
  const type = res.headers.get('content-type') ?? '';
  if (type.includes('application/octet-stream')) return new Uint8Array(await res.arrayBuffer());
  const text = await res.text();
  return text === '' ? null : JSON.parse(text);
}

/** Calls an application command; rejects with the command's error text (a string). */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return post(`/__ipc/${cmd}`, args) as Promise<T>;
}

/** Calls a command of a shell plug-in module. */
export function plugin<T = unknown>(module: string, cmd: string, args?: Record<string, unknown>): Promise<T> {
  return post(`/__plugin/${module}/${cmd}`, args) as Promise<T>;
}

