// The AI service: every endpoint with its body, time-out, answer checks and error mapping.
import { idToken } from './auth';
import { serviceBase } from './base';
import { deviceIdHash } from './device';
import { NETWORK_MESSAGE, ServiceError, UNREADABLE_MESSAGE, serviceErrorFromStatus } from './errors';
import { isDateKey, localDateKey } from '../stores/settings';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The ID token and the device hash, each only when there is one. */
export async function authHeaders(): Promise<Record<string, string>> {
  const [token, device] = await Promise.all([idToken(), deviceIdHash()]);
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (device) headers['X-Device-Id'] = device;
  return headers;
}

export interface Answer {
  status: number;
  ok: boolean;
  body: unknown;
}

/**
 * Sends one request with a time-out covering the answer's body; failures before an answer are
 * "network". `signal` lets the caller give up on the request as well.
 */
async function send(
  method: string,
  path: string,
  timeoutMs: number,
  headers: Record<string, string>,
  body?: unknown,
  signal?: AbortSignal,
): Promise<Answer> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  const giveUp = () => controller.abort();
  if (signal?.aborted) controller.abort();
  signal?.addEventListener('abort', giveUp);
  try {
    let res: Response;
    try {
      res = await fetch(`${serviceBase()}${path}`, {
        method,
        headers: body === undefined ? headers : { ...headers, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: controller.signal,
      });
    } catch {
      throw new ServiceError(NETWORK_MESSAGE, 'network');
    }
    let parsed: unknown = null;
    try {
      const text = await res.text();
      parsed = JSON.parse(text);
    } catch {
      // A body cut off by the time-out is a failed request; one that does not parse counts as null.
      if (controller.signal.aborted) throw new ServiceError(NETWORK_MESSAGE, 'network');
      parsed = null;
    }
    return { status: res.status, ok: res.ok, body: parsed };
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', giveUp);
  }
}

/** POST with the auth headers; returns the parsed answer object after the status check. */
async function post(path: string, body: unknown, timeoutMs: number, signal?: AbortSignal): Promise<Record<string, unknown>> {
  const answer = await send('POST', path, timeoutMs, await authHeaders(), body, signal);
  if (!answer.ok) throw serviceErrorFromStatus(answer.status, answer.body);
  if (!isObject(answer.body)) throw new ServiceError(UNREADABLE_MESSAGE, 'provider');
  return answer.body;
}

/** The answer's `text`; with `filled`, a blank text is as unreadable as a missing one. */
async function postForText(
  path: string,
  body: unknown,
  timeoutMs: number,
  options: { filled?: boolean; signal?: AbortSignal } = {},
): Promise<{ text: string; answer: Record<string, unknown> }> {
  const answer = await post(path, body, timeoutMs, options.signal);
  if (typeof answer.text !== 'string' || (options.filled && answer.text.trim() === '')) {
    throw new ServiceError(UNREADABLE_MESSAGE, 'provider');
  }
  return { text: answer.text, answer };
}

const withOptional = (base: Record<string, unknown>, extra: Record<string, unknown | undefined>) => {
  for (const [k, v] of Object.entries(extra)) if (v !== undefined && v !== null) base[k] = v;
  return base;
};

// ---- text ----------------------------------------------------------------------------------

export interface WritingRequest {
  action: string;
  text: string;
  tone?: string;
  targetLanguage?: string;
}

export async function runAction(request: WritingRequest, signal?: AbortSignal): Promise<string> {
  const body = withOptional({ action: request.action, text: request.text }, { tone: request.tone, targetLanguage: request.targetLanguage });
  return (await postForText('/v1/ai/run', body, 40_000, { filled: true, signal })).text;
}

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

export async function chatRequest(messages: ChatMessage[]): Promise<string> {
  const body = { messages: messages.map((m) => ({ role: m.role, content: m.content })) };
  return (await postForText('/v1/ai/chat', body, 60_000, { filled: true })).text;
}

// ---- audio ---------------------------------------------------------------------------------

/** The Base64 part of the audio's data URL. */
export function audioToBase64(audio: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const fail = () => reject(new ServiceError('Could not read the recording.', 'invalid'));
    try {
      const reader = new FileReader();
      reader.onload = () => {
        const url = typeof reader.result === 'string' ? reader.result : '';
        const comma = url.indexOf(',');
        if (comma < 0) fail();
        else resolve(url.slice(comma + 1));
      };
      reader.onerror = fail;
      reader.readAsDataURL(audio);
    } catch {
      fail();
    }
  });
}

export interface TranscribeOptions {
  /** Defaults to the audio's own media type. */
  mimeType?: string;
  language?: string;
  /** Ask for speaker labels. */
  speakers?: boolean;
  /** [start, end] seconds where the user spoke; sent with speaker labels. */
  youSpoke?: [number, number][];
  previous?: string;
}

export interface Segment {
  speaker: string;
  text: string;
}

export interface Transcript {
  text: string;
  segments?: Segment[];
}

export async function transcribe(audio: Blob, options: TranscribeOptions = {}): Promise<Transcript> {
  const body: Record<string, unknown> = {
    audio: await audioToBase64(audio),
    mimeType: options.mimeType ?? audio.type,
  };
  withOptional(body, { language: options.language });
  if (options.speakers) {
    body.speakers = true;
    body.youSpoke = options.youSpoke ?? [];
  }
  withOptional(body, { previous: options.previous });
  const { text, answer } = await postForText('/v1/ai/transcribe', body, 90_000);
  if (!Array.isArray(answer.segments)) return { text };
  const segments = answer.segments.filter(
    (s): s is Segment => isObject(s) && typeof s.speaker === 'string' && typeof s.text === 'string',
  );
  return { text, segments: segments.map((s) => ({ speaker: s.speaker, text: s.text })) };
}

// ---- tasks and summaries -------------------------------------------------------------------

export interface ExtractedTask {
  title: string;
  owner?: string;
  due?: string;
}

export async function extractTasks(text: string, today: string = localDateKey()): Promise<ExtractedTask[]> {
  const answer = await post('/v1/ai/tasks', { text, today }, 60_000);
  if (!Array.isArray(answer.tasks)) throw new ServiceError(UNREADABLE_MESSAGE, 'provider');
  const tasks: ExtractedTask[] = [];
  for (const t of answer.tasks) {
    if (!isObject(t) || typeof t.title !== 'string' || t.title.trim() === '') continue;
    const task: ExtractedTask = { title: t.title.trim() };
    if (typeof t.owner === 'string' && t.owner.trim() !== '') task.owner = t.owner.trim();
    if (isDateKey(t.due)) task.due = t.due;
    tasks.push(task);
  }
  return tasks;
}

export interface SummaryRequest {
  transcript: string;
  notes?: string;
  sections: string[];
  length: string;
  language?: string;
}

export async function summarize(request: SummaryRequest): Promise<string> {
  const body: Record<string, unknown> = { transcript: request.transcript };
  withOptional(body, { notes: request.notes });
  body.sections = request.sections;
  body.length = request.length;
  withOptional(body, { language: request.language });
  return (await postForText('/v1/ai/summarize', body, 90_000)).text;
}

// ---- account -------------------------------------------------------------------------------

export interface Account {
  uid: string;
}

/** The signed-in account, or null: without a token nothing is sent, and it never raises. */
export async function getAccount(): Promise<Account | null> {
  try {
    const headers = await authHeaders();
    if (!headers.Authorization) return null;
    const answer = await send('GET', '/v1/me', 15_000, headers);
    if (!answer.ok || !isObject(answer.body) || typeof answer.body.uid !== 'string') return null;
    return { uid: answer.body.uid };
  } catch {
    return null;
  }
}

export async function deleteAccount(): Promise<void> {
  const answer = await send('DELETE', '/v1/me', 20_000, await authHeaders(), { confirm: 'delete' });
  if (!answer.ok) throw serviceErrorFromStatus(answer.status, answer.body);
}

/** The remote configuration answer (sent without headers); raises ServiceError when unreachable. */
export function fetchRemoteConfig(): Promise<Answer> {
  return send('GET', '/v1/config', 15_000, {});
}
