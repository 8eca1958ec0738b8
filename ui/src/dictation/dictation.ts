// The floating microphone's dictation: capture, the level meter, the elapsed time, the WAV
// conversion, the transcription request and the delivery of the text.
import { invoke, clipboard } from '../native';
import { transcribe } from '../service/client';
import { ServiceError } from '../service/errors';
import { loadSettings, type Settings } from '../stores/settings';
import { playStartCue, playStopCue } from '../sounds/sounds';
import { startRecorder, type Heard, type Recorder, type StopHandler } from './recorder';
import { convertToWav } from './wav';

export type MicState = 'idle' | 'starting' | 'listening' | 'working' | 'done' | 'error';
/** How a finished dictation was delivered. */
export type Delivery = 'assistant' | 'inserted' | 'copied';
export type DictationKey = 'toggle' | 'down' | 'up';

export interface MicSnapshot {
  state: MicState;
  /** Whole seconds of the current recording. */
  elapsed: number;
  message: string;
  /** Input level, 0 to 1. */
  level: number;
  delivery: Delivery | null;
}

export const LONGEST_SECONDS = 120;
export const TICK_MS = 250;
/** An encoded recording under this size holds no speech. */
export const SILENCE_BYTES = 2000;
/** Raw samples are judged by what was heard: a take this short, or never this loud, is silence. */
export const HEARD_SECONDS = 0.5;
export const SILENCE_LEVEL = 0.03;
export const DONE_MS = 3500;
export const ERROR_MS = 6000;

export const MIC_REFUSED = 'Lettrick cannot use the mic. Allow it in Permissions.';
export const TOO_SHORT = 'Nothing was heard. Try again a little closer to the mic.';
export const BLANK = 'Nothing was heard. Try again.';
export const LOCAL_WHISPER = 'Local Whisper is not installed yet. Choose Automatic fallback to use Lettrick transcription.';
export const SENT = 'Sent to the assistant';
export const COPIED_INSTEAD = 'The focused field was unavailable; copied instead.';
export const FAILED = 'That did not work. Try again.';

export interface DictationDeps {
  getMicrophone: () => Promise<MediaStream>;
  createAudioContext: () => AudioContext;
  startRecorder: (ctx: AudioContext, stream: MediaStream, onStop: StopHandler) => Promise<Recorder>;
  startLevelMeter: (ctx: AudioContext, stream: MediaStream, onLevel: (level: number) => void) => () => void;
  convertToWav: (blob: Blob) => Promise<Blob>;
  transcribe: (audio: Blob, options: { mimeType: string; language?: string }) => Promise<{ text: string }>;
  insertText: (text: string) => Promise<unknown>;
  sendToAssistant: (text: string) => Promise<unknown>;
  copyText: (text: string) => Promise<unknown>;
  loadSettings: () => Settings;
  playStartCue: () => void;
  playStopCue: () => void;
  now: () => number;
}

/** A sample's level on the meter's scale (a byte's distance from 128 over 64 is about 2 × |sample|). */
export const levelOf = (sample: number): number => Math.min(1, 2 * Math.abs(sample));

/**
 * Whether a take holds nothing to write down. An encoder's output is judged by its size; raw
 * 16-bit samples run to some 2,000 bytes in a few tens of milliseconds, so they are judged by their
 * length and by the loudest sample heard.
 */
export function isSilent(bytes: number, heard?: Heard): boolean {
  if (!heard) return bytes < SILENCE_BYTES;
  return heard.seconds < HEARD_SECONDS || levelOf(heard.peak) < SILENCE_LEVEL;
}

/** Level = the largest distance of a time-domain byte from 128, over 64, at most 1; every frame. */
export function startLevelMeter(ctx: AudioContext, stream: MediaStream, onLevel: (level: number) => void): () => void {
  const source = ctx.createMediaStreamSource(stream);
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 512;
  source.connect(analyser);
  const bytes = new Uint8Array(analyser.fftSize);
  let frame = 0;
  const measure = () => {
    analyser.getByteTimeDomainData(bytes);
    let most = 0;
    for (const b of bytes) most = Math.max(most, Math.abs(b - 128));
    onLevel(Math.min(1, most / 64));
    frame = requestAnimationFrame(measure);
  };
  frame = requestAnimationFrame(measure);
  return () => {
    cancelAnimationFrame(frame);
    try {
      source.disconnect();
    } catch {
      // The context may be closed already.
    }
  };
}

const defaultDeps: DictationDeps = {
  getMicrophone: () => navigator.mediaDevices.getUserMedia({ audio: true, video: false }),
  createAudioContext: () => new AudioContext(),
  startRecorder,
  startLevelMeter,
  convertToWav: (blob) => convertToWav(blob),
  transcribe: (audio, options) => transcribe(audio, options),
  insertText: (text) => invoke('insert_text', { text }),
  sendToAssistant: (text) => invoke('send_to_assistant', { text }),
  copyText: (text) => clipboard.writeText(text),
  loadSettings,
  playStartCue,
  playStopCue,
  now: () => Date.now(),
};

/** One open microphone with everything hanging off it. */
interface Session {
  stream: MediaStream;
  ctx: AudioContext | null;
  recorder: Recorder | null;
  stopMeter: (() => void) | null;
  tick: ReturnType<typeof setInterval> | undefined;
  released: boolean;
  /** Released without sending (the view went away). */
  abandoned: boolean;
}

export interface Dictation {
  snapshot(): MicSnapshot;
  subscribe(listener: () => void): () => void;
  start(): Promise<void>;
  stop(): void;
  toggle(): void;
  key(action: DictationKey): void;
  dispose(): void;
}

export function createDictation(overrides: Partial<DictationDeps> = {}): Dictation {
  const d: DictationDeps = { ...defaultDeps, ...overrides };
  let snap: MicSnapshot = { state: 'idle', elapsed: 0, message: '', level: 0, delivery: null };
  const listeners = new Set<() => void>();
  let stopOnStart = false;
  let session: Session | null = null;
  let backToIdle: ReturnType<typeof setTimeout> | undefined;
  let disposed = false;

  const set = (patch: Partial<MicSnapshot>) => {
    if (disposed) return;
    const next = { ...snap, ...patch };
    if ((Object.keys(patch) as (keyof MicSnapshot)[]).every((k) => next[k] === snap[k])) return;
    snap = next;
    for (const l of [...listeners]) l();
  };

  const settle = (state: 'done' | 'error', message: string, delivery: Delivery | null = null) => {
    set({ state, message, delivery, level: 0 });
    clearTimeout(backToIdle);
    backToIdle = setTimeout(() => {
      if (snap.state === state) set({ state: 'idle', message: '', delivery: null, elapsed: 0 });
    }, state === 'done' ? DONE_MS : ERROR_MS);
  };

  const release = (s: Session) => {
    if (s.released) return;
    s.released = true;
    s.stopMeter?.();
    clearInterval(s.tick);
    for (const track of s.stream.getTracks()) track.stop();
    void s.ctx?.close().catch(() => undefined);
    if (session === s) session = null;
    set({ level: 0 });
  };

  async function finish(s: Session, pieces: Blob[], type: string, heard?: Heard): Promise<void> {
    const abandoned = s.abandoned;
    release(s);
    if (abandoned || disposed) return;
    const settings = d.loadSettings();
    if (settings.micSounds) d.playStopCue();
    const blob = new Blob(pieces, { type: type || 'audio/webm' });
    if (isSilent(blob.size, heard)) return settle('error', TOO_SHORT);
    set({ state: 'working', message: '' });
    if (settings.dictationProvider === 'local-whisper') return settle('error', LOCAL_WHISPER);
    let audio = blob;
    try {
      audio = await d.convertToWav(blob);
    } catch {
      audio = blob;
    }
    try {
      const language = settings.dictationLanguage === 'auto' ? undefined : settings.dictationLanguage;
      const { text } = await d.transcribe(audio, language === undefined ? { mimeType: audio.type } : { mimeType: audio.type, language });
      if (text.trim() === '') return settle('error', BLANK);
      if (settings.afterDictation === 'assistant') {
        await d.sendToAssistant(text);
        return settle('done', SENT, 'assistant');
      }
      if (settings.afterDictation === 'insert') {
        try {
          await d.insertText(text);
          return settle('done', text, 'inserted');
        } catch {
          await d.copyText(text);
          return settle('done', COPIED_INSTEAD, 'copied');
        }
      }
      await d.copyText(text);
      settle('done', text, 'copied');
    } catch (e) {
      settle('error', e instanceof ServiceError ? e.message : FAILED);
    }
  }

  async function start(): Promise<void> {
    // One capture at a time: a start while the microphone request is pending opens nothing.
    if (disposed || session || snap.state === 'starting' || snap.state === 'listening' || snap.state === 'working') return;
    clearTimeout(backToIdle);
    stopOnStart = false;
    const settings = d.loadSettings();
    set({ state: 'starting', elapsed: 0, message: '', delivery: null, level: 0 });
    let stream: MediaStream;
    try {
      stream = await d.getMicrophone();
    } catch {
      return settle('error', MIC_REFUSED);
    }
    const s: Session = { stream, ctx: null, recorder: null, stopMeter: null, tick: undefined, released: false, abandoned: false };
    if (disposed) {
      s.abandoned = true;
      return release(s);
    }
    session = s;
    try {
      const ctx = d.createAudioContext();
      s.ctx = ctx;
      void ctx.resume().catch(() => undefined);
      s.stopMeter = d.startLevelMeter(ctx, stream, (level) => set({ level }));
      const startedAt = d.now();
      s.tick = setInterval(() => {
        const elapsed = Math.floor((d.now() - startedAt) / 1000);
        set({ elapsed });
        if (elapsed >= LONGEST_SECONDS && s.recorder?.recording) s.recorder.stop();
      }, TICK_MS);
      s.recorder = await d.startRecorder(ctx, stream, (pieces, type, heard) => void finish(s, pieces, type, heard));
    } catch {
      // Whatever failed after the microphone opened, it is closed again.
      release(s);
      return settle('error', FAILED);
    }
    if (s.released) return;
    if (settings.micSounds) d.playStartCue();
    set({ state: 'listening' });
    if (stopOnStart) s.recorder.stop();
  }

  function stop(): void {
    const recorder = session?.recorder;
    if (recorder?.recording) recorder.stop();
  }

  function toggle(): void {
    if (snap.state === 'listening') return stop();
    if (snap.state === 'working') return;
    // A second press before the microphone is granted stops the recording as soon as it starts.
    if (snap.state === 'starting') {
      stopOnStart = true;
      return;
    }
    void start();
  }

  function key(action: DictationKey): void {
    const mode = d.loadSettings().micMode;
    if (action === 'toggle') return toggle();
    if (action === 'down') {
      if (mode === 'hold') {
        if (snap.state !== 'listening' && snap.state !== 'working') void start();
      } else toggle();
      return;
    }
    if (action === 'up' && mode === 'hold') {
      stopOnStart = true;
      stop();
    }
  }

  function dispose(): void {
    if (session) {
      session.abandoned = true;
      const s = session;
      s.recorder?.stop();
      release(s);
    }
    clearTimeout(backToIdle);
    disposed = true;
    listeners.clear();
  }

  return {
    snapshot: () => snap,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start,
    stop,
    toggle,
    key,
    dispose,
  };
}
