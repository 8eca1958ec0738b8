import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from '../service/errors';
import { defaultSettings, type Settings } from '../stores/settings';
import {
  BLANK,
  COPIED_INSTEAD,
  FAILED,
  LOCAL_WHISPER,
  MIC_REFUSED,
  SENT,
  TOO_SHORT,
  createDictation,
  type DictationDeps,
} from './dictation';
import { PcmPieces, type Heard, type StopHandler } from './recorder';

/** What the fake recorder hands over: its size and type, and what a raw-sample recorder heard. */
interface Take {
  bytes: number;
  type: string;
  heard?: Heard;
}
/** Two seconds of speech through the raw-sample recorder. */
const SPOKEN: Take = { bytes: 4000, type: 'audio/wav', heard: { seconds: 2, peak: 0.5 } };

/** A fake microphone, recorder and service, with a handle on each call. */
function rig(settings: Partial<Settings> = {}, take: Take = SPOKEN) {
  const tracks: { stopped: boolean }[] = [];
  const contexts: { closed: boolean }[] = [];
  let grant: (() => void) | null = null;
  let holdGrant = false;
  const recorders: { recording: boolean }[] = [];
  const deps = {
    getMicrophone: vi.fn(
      () =>
        new Promise<MediaStream>((resolve) => {
          const track = { stopped: false, stop: () => (track.stopped = true) };
          tracks.push(track);
          const stream = { getTracks: () => [track] } as unknown as MediaStream;
          grant = () => resolve(stream);
          if (!holdGrant) grant();
        }),
    ),
    createAudioContext: vi.fn(() => {
      const ctx = { closed: false, resume: async () => undefined, close: async () => void (ctx.closed = true) };
      contexts.push(ctx);
      return ctx as unknown as AudioContext;
    }),
    startRecorder: vi.fn(async (_ctx: AudioContext, _s: MediaStream, onStop: StopHandler) => {
      const r = {
        kind: 'worklet' as const,
        recording: true,
        stop: () => {
          if (!r.recording) return;
          r.recording = false;
          queueMicrotask(() => onStop([new Blob([new Uint8Array(take.bytes)])], take.type, take.heard));
        },
      };
      recorders.push(r);
      return r;
    }),
    startLevelMeter: vi.fn(() => () => undefined),
    convertToWav: vi.fn(async () => new Blob([new Uint8Array(3000)], { type: 'audio/wav' })),
    transcribe: vi.fn(async (_audio: Blob, _options: { mimeType: string; language?: string }) => ({ text: ' hello world' })),
    insertText: vi.fn(async () => null),
    sendToAssistant: vi.fn(async () => null),
    copyText: vi.fn(async () => null),
    loadSettings: vi.fn(() => ({ ...defaultSettings, ...settings })),
    playStartCue: vi.fn(),
    playStopCue: vi.fn(),
    now: () => Date.now(),
  } satisfies DictationDeps;
  const dictation = createDictation(deps);
  return {
    deps,
    dictation,
    tracks,
    contexts,
    recorders,
    holdGrant: () => (holdGrant = true),
    grant: () => grant?.(),
    snap: () => dictation.snapshot(),
  };
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function dictate(r: ReturnType<typeof rig>) {
  await r.dictation.start();
  expect(r.snap().state).toBe('listening');
  r.dictation.toggle();
  await settle();
}

describe('a dictation from start to delivery', () => {
  const cases: { name: string; settings: Partial<Settings>; message: string; delivery: string; called: keyof DictationDeps }[] = [
    { name: 'insert', settings: { afterDictation: 'insert' }, message: ' hello world', delivery: 'inserted', called: 'insertText' },
    { name: 'copy', settings: { afterDictation: 'copy' }, message: ' hello world', delivery: 'copied', called: 'copyText' },
    { name: 'assistant', settings: { afterDictation: 'assistant' }, message: SENT, delivery: 'assistant', called: 'sendToAssistant' },
  ];
  it.each(cases)('delivers by "$name" the untrimmed text and releases the microphone', async ({ settings, message, delivery, called }) => {
    const r = rig(settings);
    await dictate(r);
    expect(r.deps.transcribe).toHaveBeenCalledWith(expect.any(Blob), { mimeType: 'audio/wav' });
    expect(r.deps[called]).toHaveBeenCalledWith(' hello world');
    expect(r.snap()).toMatchObject({ state: 'done', message, delivery, level: 0 });
    expect(r.tracks.every((t) => t.stopped)).toBe(true);
    expect(r.contexts.every((c) => c.closed)).toBe(true);
    expect([r.deps.playStartCue.mock.calls.length, r.deps.playStopCue.mock.calls.length]).toEqual([1, 1]);
    vi.advanceTimersByTime(3500);
    expect(r.snap().state).toBe('idle');
  });

  it('sends the chosen language, none for "auto", and plays no cues when they are off', async () => {
    const r = rig({ dictationLanguage: 'French', micSounds: false });
    await dictate(r);
    expect(r.deps.transcribe).toHaveBeenCalledWith(expect.any(Blob), { mimeType: 'audio/wav', language: 'French' });
    expect(r.deps.playStartCue).not.toHaveBeenCalled();
    expect(r.deps.playStopCue).not.toHaveBeenCalled();
  });

  it('sends the recording as it is when it cannot be converted', async () => {
    const r = rig();
    r.deps.convertToWav.mockRejectedValueOnce(new Error('EncodingError'));
    await dictate(r);
    expect(r.deps.transcribe.mock.calls[0][0].size).toBe(4000);
  });

  it('copies the text when the insertion fails and shows the copy view', async () => {
    const r = rig({ afterDictation: 'insert' });
    r.deps.insertText.mockRejectedValueOnce('Open the assistant from another app to replace text there.');
    await dictate(r);
    expect(r.deps.copyText).toHaveBeenCalledWith(' hello world');
    expect(r.snap()).toMatchObject({ state: 'done', delivery: 'copied', message: COPIED_INSTEAD });
  });
});

describe('the silence rule', () => {
  // An encoder's output by its size; raw samples by their length and loudest sample.
  const cases: [string, Take, boolean][] = [
    ['encoded, 1999 bytes', { bytes: 1999, type: 'audio/webm' }, false],
    ['encoded, 2000 bytes', { bytes: 2000, type: 'audio/webm' }, true],
    ['raw, 0.25 s of silence', { bytes: 24_044, type: 'audio/wav', heard: { seconds: 0.25, peak: 0 } }, false],
    ['raw, 1 s of room hum under the floor', { bytes: 96_044, type: 'audio/wav', heard: { seconds: 1, peak: 0.0149 } }, false],
    ['raw, 0.49 s of loud sound', { bytes: 47_084, type: 'audio/wav', heard: { seconds: 0.49, peak: 0.8 } }, false],
    ['raw, 0.5 s just above the floor', { bytes: 48_044, type: 'audio/wav', heard: { seconds: 0.5, peak: 0.016 } }, true],
    ['raw, 2 s of speech', SPOKEN, true],
  ];
  it.each(cases)('%s: sent %s', async (_, take, sent) => {
    const r = rig({}, take);
    await dictate(r);
    expect(r.deps.transcribe).toHaveBeenCalledTimes(sent ? 1 : 0);
    expect(r.snap()).toMatchObject(sent ? { state: 'done' } : { state: 'error', message: TOO_SHORT });
  });

  it('the raw-sample recorder reports the length and the loudest sample of both channels', () => {
    const pcm = new PcmPieces();
    pcm.push([Float32Array.from([0, 0.1, -0.2]), Float32Array.from([0, -0.6, 0.3])]);
    pcm.push([Float32Array.from([0.05]), Float32Array.from([-0.05])]);
    expect([pcm.frames, pcm.peak]).toEqual([4, expect.closeTo(0.6, 6)]);
    pcm.push([Float32Array.from([-3])]);
    expect(pcm.peak).toBe(1);
  });
});

describe('failures end in the error state with one sentence', () => {
  const cases: { name: string; settings?: Partial<Settings>; take?: Take; prepare?: (r: ReturnType<typeof rig>) => void; message: string; sent: boolean }[] = [
    { name: 'an encoded recording under 2000 bytes', take: { bytes: 1999, type: 'audio/webm;codecs=opus' }, message: TOO_SHORT, sent: false },
    { name: 'two seconds of silent samples', take: { bytes: 64_044, type: 'audio/wav', heard: { seconds: 2, peak: 0 } }, message: TOO_SHORT, sent: false },
    { name: 'the local provider', settings: { dictationProvider: 'local-whisper' }, message: LOCAL_WHISPER, sent: false },
    { name: 'a blank answer', prepare: (r) => r.deps.transcribe.mockResolvedValueOnce({ text: ' \n ' }), message: BLANK, sent: true },
    {
      name: 'a refusal of the service',
      prepare: (r) => r.deps.transcribe.mockRejectedValueOnce(new ServiceError('Sign in to continue.', 'auth')),
      message: 'Sign in to continue.',
      sent: true,
    },
    {
      name: 'a failed hand-over to the assistant',
      settings: { afterDictation: 'assistant' },
      prepare: (r) => r.deps.sendToAssistant.mockRejectedValueOnce('no window'),
      message: FAILED,
      sent: true,
    },
    { name: 'a failed clipboard write', settings: { afterDictation: 'copy' }, prepare: (r) => r.deps.copyText.mockRejectedValueOnce('no clipboard'), message: FAILED, sent: true },
  ];
  it.each(cases)('$name', async ({ settings, take, prepare, message, sent }) => {
    const r = rig(settings, take);
    prepare?.(r);
    await dictate(r);
    expect(r.snap()).toMatchObject({ state: 'error', message });
    expect(r.deps.transcribe).toHaveBeenCalledTimes(sent ? 1 : 0);
    expect(r.tracks.every((t) => t.stopped)).toBe(true);
    vi.advanceTimersByTime(5999);
    expect(r.snap().state).toBe('error');
    vi.advanceTimersByTime(1);
    expect(r.snap().state).toBe('idle');
  });

  it('a refused microphone', async () => {
    const r = rig();
    r.deps.getMicrophone.mockRejectedValueOnce(new DOMException('denied', 'NotAllowedError'));
    await r.dictation.start();
    expect(r.snap()).toMatchObject({ state: 'error', message: MIC_REFUSED });
    expect(r.deps.createAudioContext).not.toHaveBeenCalled();
  });

  it('a recorder that cannot start closes the microphone again', async () => {
    const r = rig();
    r.deps.startRecorder.mockRejectedValueOnce(new Error('NotSupportedError'));
    await r.dictation.start();
    expect(r.snap()).toMatchObject({ state: 'error', message: FAILED });
    expect(r.tracks).toHaveLength(1);
    expect(r.tracks[0].stopped).toBe(true);
    expect(r.contexts[0].closed).toBe(true);
    // A new start is allowed at once.
    await r.dictation.start();
    expect(r.snap().state).toBe('listening');
  });
});

describe('keys, clicks and the microphone request', () => {
  it('opens one capture when starts come while the microphone request is pending', async () => {
    const r = rig({ micMode: 'hold' });
    r.holdGrant();
    const first = r.dictation.start();
    r.dictation.key('down');
    void r.dictation.start();
    expect(r.snap().state).toBe('starting');
    r.grant();
    await first;
    await settle();
    expect(r.deps.getMicrophone).toHaveBeenCalledOnce();
    expect(r.deps.startRecorder).toHaveBeenCalledOnce();
    expect(r.snap().state).toBe('listening');
  });

  it('in "hold" mode a release before the microphone is granted stops right after the start', async () => {
    const r = rig({ micMode: 'hold' });
    r.holdGrant();
    r.dictation.key('down');
    r.dictation.key('up');
    r.grant();
    await settle();
    expect(r.recorders).toHaveLength(1);
    expect(r.recorders[0].recording).toBe(false);
    expect(r.deps.transcribe).toHaveBeenCalledOnce();
    expect(r.snap().state).toBe('done');
  });

  it('follows the key table in both modes', async () => {
    const toggle = rig({ micMode: 'toggle' });
    toggle.dictation.key('up');
    expect(toggle.snap().state).toBe('idle');
    toggle.dictation.key('down');
    await settle();
    expect(toggle.snap().state).toBe('listening');
    toggle.dictation.key('up');
    expect(toggle.recorders[0].recording).toBe(true);
    toggle.dictation.key('toggle');
    await settle();
    expect(toggle.snap().state).toBe('done');

    const hold = rig({ micMode: 'hold' });
    hold.dictation.key('down');
    await settle();
    hold.dictation.key('down');
    hold.dictation.key('toggle');
    await settle();
    expect(hold.deps.getMicrophone).toHaveBeenCalledOnce();
    expect(hold.deps.transcribe).toHaveBeenCalledOnce();
  });

  it('ignores a toggle while the text is being written', async () => {
    const r = rig();
    let answer: (v: { text: string }) => void = () => undefined;
    r.deps.transcribe.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await dictate(r);
    expect(r.snap().state).toBe('working');
    r.dictation.toggle();
    expect(r.deps.getMicrophone).toHaveBeenCalledOnce();
    answer({ text: 'later' });
    await settle();
    expect(r.snap()).toMatchObject({ state: 'done', message: 'later' });
  });

  it('stops by itself at 120 seconds and sends the recording', async () => {
    const r = rig();
    await r.dictation.start();
    vi.advanceTimersByTime(119_750);
    expect(r.snap()).toMatchObject({ state: 'listening', elapsed: 119 });
    vi.advanceTimersByTime(250);
    await settle();
    expect(r.deps.transcribe).toHaveBeenCalledOnce();
    expect(r.snap().state).toBe('done');
  });

  it('releases a running capture when disposed and sends nothing', async () => {
    const r = rig();
    await r.dictation.start();
    r.dictation.dispose();
    await settle();
    expect(r.tracks[0].stopped).toBe(true);
    expect(r.deps.transcribe).not.toHaveBeenCalled();

    const pending = rig();
    pending.holdGrant();
    const start = pending.dictation.start();
    pending.dictation.dispose();
    pending.grant();
    await start;
    expect(pending.tracks[0].stopped).toBe(true);
    expect(pending.deps.startRecorder).not.toHaveBeenCalled();
  });
});
