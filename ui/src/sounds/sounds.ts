// The pages' few sounds, synthesised with Web Audio over one audio context per page.
import type { AlarmSound } from '../stores/settings';

export interface Note {
  frequency: number;
  /** Seconds after the sound starts. */
  offset: number;
  /** Seconds. */
  length: number;
}

export interface AlarmSoundSpec {
  label: string;
  wave: OscillatorType;
  peak: number;
  notes: Note[];
}

const notes = (...list: [number, number, number][]): Note[] =>
  list.map(([frequency, offset, length]) => ({ frequency, offset, length }));

export const alarmSoundTable: Record<AlarmSound, AlarmSoundSpec> = {
  chime: { label: 'Chime', wave: 'sine', peak: 0.22, notes: notes([880, 0, 0.5], [1175, 0.18, 0.6], [1568, 0.36, 0.9]) },
  bell: { label: 'Bell', wave: 'triangle', peak: 0.25, notes: notes([660, 0, 1.2], [990, 0, 1], [660, 0.6, 1.2], [990, 0.6, 1]) },
  digital: {
    label: 'Digital',
    wave: 'square',
    peak: 0.07,
    notes: notes([1000, 0, 0.1], [1000, 0.16, 0.1], [1000, 0.32, 0.1], [1000, 0.48, 0.1]),
  },
  soft: { label: 'Soft', wave: 'sine', peak: 0.16, notes: notes([523, 0, 0.9], [659, 0.3, 0.9], [784, 0.6, 1.2]) },
};

const QUIET = 0.0001;

let shared: AudioContext | null = null;
let makeContext: () => AudioContext = () => new AudioContext();

/** The page's one audio context for sounds, created on first use. */
export function soundContext(): AudioContext {
  if (!shared || shared.state === 'closed') shared = makeContext();
  return shared;
}

/** Tests swap the context factory; passing nothing restores the real one. */
export function setSoundContextFactory(factory?: () => AudioContext): void {
  makeContext = factory ?? (() => new AudioContext());
  shared = null;
}

/** Looks the sound up by name; a name outside the table is "chime". */
export function alarmSoundFor(name: string): AlarmSoundSpec {
  return Object.hasOwn(alarmSoundTable, name) ? alarmSoundTable[name as AlarmSound] : alarmSoundTable.chime;
}

/** Plays an alarm sound once; every note is scheduled at once against the context's clock. */
export function playAlarmSound(name: string): void {
  const sound = alarmSoundFor(name);
  try {
    const ctx = soundContext();
    void ctx.resume().catch(() => undefined);
    const t0 = ctx.currentTime;
    for (const note of sound.notes) {
      const start = t0 + note.offset;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = sound.wave;
      osc.frequency.setValueAtTime(note.frequency, start);
      gain.gain.setValueAtTime(QUIET, start);
      gain.gain.exponentialRampToValueAtTime(sound.peak, start + 0.02);
      gain.gain.exponentialRampToValueAtTime(QUIET, start + note.length);
      osc.connect(gain).connect(ctx.destination);
      osc.start(start);
      osc.stop(start + note.length + 0.05);
    }
  } catch {
    // No audio output: the alarm stays silent rather than failing its caller.
  }
}

function sweep(from: number, to: number): void {
  try {
    const ctx = soundContext();
    void ctx.resume().catch(() => undefined);
    const t = ctx.currentTime;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = 'sine';
    osc.frequency.setValueAtTime(from, t);
    osc.frequency.exponentialRampToValueAtTime(to, t + 0.09);
    gain.gain.setValueAtTime(QUIET, t);
    gain.gain.exponentialRampToValueAtTime(0.12, t + 0.015);
    gain.gain.exponentialRampToValueAtTime(QUIET, t + 0.14);
    osc.connect(gain).connect(ctx.destination);
    osc.start(t);
    osc.stop(t + 0.15);
  } catch {
    // A cue is a courtesy; dictation goes on without it.
  }
}

/** The rising cue that marks the start of a dictation. */
export const playStartCue = (): void => sweep(620, 930);
/** The falling cue that marks its end. */
export const playStopCue = (): void => sweep(930, 620);
