// Recording the microphone stream: the platform's media recorder where it can encode, else the
// raw samples through Web Audio (an audio worklet, or a script processor where worklets fail),
// kept as 16-bit PCM and handed over as one WAV file at the capture's own rate and channels.
import workletUrl from './capture-worklet.js?url';
import { toInt16, wavHeader } from './wav';

export const TIME_SLICE_MS = 250;
const RECORDER_TYPES = ['audio/webm;codecs=opus', 'audio/mp4', 'audio/webm'];

/** The first type the media recorder supports, or '' for the recorder's default. */
export function pickRecorderType(isSupported: (type: string) => boolean = (t) => MediaRecorder.isTypeSupported(t)): string {
  for (const type of RECORDER_TYPES) {
    try {
      if (isSupported(type)) return type;
    } catch {
      // An engine without the check has no preference.
    }
  }
  return '';
}

/** A running recording; `onStop` receives every piece and the pieces' type once it has stopped. */
export interface Recorder {
  readonly kind: 'media-recorder' | 'worklet' | 'script-processor';
  readonly recording: boolean;
  stop(): void;
}

/** What a recorder of raw samples heard: its length and its loudest sample (0 to 1). */
export interface Heard {
  seconds: number;
  peak: number;
}

/** `heard` comes only from a recorder of raw samples; an encoder's pieces say nothing of it. */
export type StopHandler = (pieces: Blob[], type: string, heard?: Heard) => void;

/** Opens the media recorder on the stream; throws when the engine cannot encode. */
export function startMediaRecorder(stream: MediaStream, onStop: StopHandler): Recorder {
  const type = pickRecorderType();
  const recorder = type ? new MediaRecorder(stream, { mimeType: type }) : new MediaRecorder(stream);
  const pieces: Blob[] = [];
  recorder.ondataavailable = (e) => {
    if (e.data && e.data.size > 0) pieces.push(e.data);
  };
  recorder.onstop = () => onStop(pieces, recorder.mimeType || type);
  recorder.start(TIME_SLICE_MS);
  return {
    kind: 'media-recorder',
    get recording() {
      return recorder.state === 'recording';
    },
    stop: () => {
      if (recorder.state === 'recording') recorder.stop();
    },
  };
}

/** Collects blocks of samples as interleaved 16-bit PCM, cut into pieces. */
export class PcmPieces {
  private pending: Int16Array[] = [];
  readonly pieces: Blob[] = [];
  channels = 0;
  bytes = 0;
  frames = 0;
  /** The loudest sample so far, 0 to 1. */
  peak = 0;

  push(block: Float32Array[]): void {
    const channels = block.length;
    const frames = channels ? block[0].length : 0;
    if (frames === 0) return;
    if (this.channels === 0) this.channels = channels;
    const c = this.channels;
    const out = new Int16Array(frames * c);
    let peak = this.peak;
    for (let i = 0; i < frames; i++) {
      for (let ch = 0; ch < c; ch++) {
        const v = (block[ch] ?? block[0])[i];
        out[i * c + ch] = toInt16(v);
        const a = Math.abs(v);
        if (a > peak) peak = Math.min(1, a);
      }
    }
    this.peak = peak;
    this.frames += frames;
    this.pending.push(out);
  }

  /** Turns what came since the last cut into one piece (none when nothing came). */
  cut(): void {
    if (this.pending.length === 0) return;
    const piece = new Blob(this.pending as BlobPart[]);
    this.pending = [];
    this.bytes += piece.size;
    this.pieces.push(piece);
  }

  /** The pieces behind a WAV header: together one WAV file. */
  wav(sampleRate: number): Blob[] {
    this.cut();
    return [new Blob([wavHeader(sampleRate, this.channels || 1, this.bytes)]), ...this.pieces];
  }
}

/** Records the stream's samples in `ctx`, through a worklet or else a script processor. */
export async function startPcmRecorder(ctx: AudioContext, stream: MediaStream, onStop: StopHandler): Promise<Recorder> {
  const source = ctx.createMediaStreamSource(stream);
  const pcm = new PcmPieces();
  let node: AudioNode;
  let kind: Recorder['kind'];
  let flush: () => Promise<void>;
  const sink = ctx.createGain();
  sink.gain.value = 0;
  sink.connect(ctx.destination);

  let worklet: AudioWorkletNode | null = null;
  if (ctx.audioWorklet && typeof AudioWorkletNode !== 'undefined') {
    try {
      await ctx.audioWorklet.addModule(workletUrl);
      worklet = new AudioWorkletNode(ctx, 'lettrick-capture', { numberOfOutputs: 1, outputChannelCount: [1] });
    } catch {
      worklet = null;
    }
  }
  if (worklet) {
    const w = worklet;
    kind = 'worklet';
    node = w;
    let flushed: (() => void) | null = null;
    w.port.onmessage = (e: MessageEvent) => {
      if (e.data === 'flushed') flushed?.();
      else if (Array.isArray(e.data)) pcm.push(e.data as Float32Array[]);
    };
    flush = () =>
      new Promise<void>((resolve) => {
        const done = () => {
          clearTimeout(timer);
          resolve();
        };
        const timer = setTimeout(done, 1000);
        flushed = done;
        w.port.postMessage('flush');
      });
    source.connect(w);
    // Connected to a silent sink so the graph keeps pulling it.
    w.connect(sink);
  } else {
    kind = 'script-processor';
    const channels = Math.max(1, Math.min(2, source.channelCount || 1));
    const sp = ctx.createScriptProcessor(4096, channels, 1);
    sp.onaudioprocess = (e) => {
      const block: Float32Array[] = [];
      for (let c = 0; c < e.inputBuffer.numberOfChannels; c++) block.push(new Float32Array(e.inputBuffer.getChannelData(c)));
      pcm.push(block);
    };
    node = sp;
    flush = async () => undefined;
    source.connect(sp);
    sp.connect(sink);
  }

  const slicer = setInterval(() => pcm.cut(), TIME_SLICE_MS);
  let recording = true;
  return {
    kind,
    get recording() {
      return recording;
    },
    stop: () => {
      if (!recording) return;
      recording = false;
      clearInterval(slicer);
      void flush().then(() => {
        try {
          source.disconnect();
          node.disconnect();
          sink.disconnect();
        } catch {
          // Already torn down with the context.
        }
        onStop(pcm.wav(ctx.sampleRate), 'audio/wav', { seconds: pcm.frames / ctx.sampleRate, peak: pcm.peak });
      });
    },
  };
}

/** The media recorder when the engine can encode, else the Web Audio recorder. */
export async function startRecorder(ctx: AudioContext, stream: MediaStream, onStop: StopHandler): Promise<Recorder> {
  if (typeof MediaRecorder !== 'undefined') {
    try {
      return startMediaRecorder(stream, onStop);
    } catch {
      // This engine has the recorder but no encoder for audio.
    }
  }
  return startPcmRecorder(ctx, stream, onStop);
}
