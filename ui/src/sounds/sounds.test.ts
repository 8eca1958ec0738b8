import { afterEach, describe, expect, it } from 'vitest';
import { playAlarmSound, playStartCue, playStopCue, setSoundContextFactory } from './sounds';

type Call = [string, ...number[]];

/** A fake audio context that records every oscillator with its schedule. */
function fakeContext(currentTime = 10) {
  const oscillators: { type: string; freq: Call[]; gain: Call[]; start: number; stop: number }[] = [];
  let created = 0;
  const param = (calls: Call[]) => ({
    setValueAtTime: (v: number, t: number) => calls.push(['set', v, t]),
    exponentialRampToValueAtTime: (v: number, t: number) => calls.push(['exp', v, t]),
  });
  const make = () => {
    created++;
    return {
      currentTime,
      state: 'running',
      destination: {},
      resume: async () => undefined,
      createGain() {
        const calls: Call[] = [];
        return { gain: param(calls), calls, connect: (n: unknown) => n };
      },
      createOscillator() {
        const o = { type: 'sine', freq: [] as Call[], gain: [] as Call[], start: NaN, stop: NaN };
        oscillators.push(o);
        return {
          set type(t: string) {
            o.type = t;
          },
          frequency: param(o.freq),
          connect(g: { calls: Call[] }) {
            o.gain = g.calls;
            return g;
          },
          start: (t: number) => (o.start = t),
          stop: (t: number) => (o.stop = t),
        };
      },
    } as unknown as AudioContext;
  };
  setSoundContextFactory(make);
  return { oscillators, created: () => created };
}

afterEach(() => setSoundContextFactory());

const near = (got: number, want: number) => expect(got).toBeCloseTo(want, 9);

describe('alarm sounds', () => {
  it('plays "chime" for a name outside the table', () => {
    const { oscillators } = fakeContext();
    playAlarmSound('klaxon');
    expect(oscillators.map((o) => [o.type, o.freq[0][1]])).toEqual([
      ['sine', 880],
      ['sine', 1175],
      ['sine', 1568],
    ]);
  });

  it('plays "digital" as four square beeps 0.16 s apart, each 0.1 s long', () => {
    const { oscillators } = fakeContext(10);
    playAlarmSound('digital');
    expect(oscillators).toHaveLength(4);
    oscillators.forEach((o, i) => {
      const start = 10 + 0.16 * i;
      expect(o.type).toBe('square');
      near(o.start, start);
      near(o.stop, start + 0.1 + 0.05);
      expect(o.gain.map((c) => c[0])).toEqual(['set', 'exp', 'exp']);
      expect(o.gain.map((c) => c[1])).toEqual([0.0001, 0.07, 0.0001]);
      near(o.gain[1][2], start + 0.02);
      near(o.gain[2][2], start + 0.1);
    });
  });

  it('shares one audio context between every sound of the page', () => {
    const ctx = fakeContext();
    playAlarmSound('bell');
    playStartCue();
    playAlarmSound('soft');
    expect(ctx.created()).toBe(1);
    expect(ctx.oscillators).toHaveLength(4 + 1 + 3);
  });
});

describe('cues', () => {
  it.each([
    ['start', playStartCue, 620, 930],
    ['stop', playStopCue, 930, 620],
  ] as const)('the %s cue sweeps from %i Hz to %i Hz', (_name, play, from, to) => {
    const { oscillators } = fakeContext(3);
    play();
    const [o] = oscillators;
    expect(o.freq).toEqual([
      ['set', from, 3],
      ['exp', to, 3.09],
    ]);
    expect(o.gain.map((c) => c[1])).toEqual([0.0001, 0.12, 0.0001]);
    near(o.gain[1][2], 3.015);
    near(o.gain[2][2], 3.14);
    expect([o.start, o.stop]).toEqual([3, 3.15]);
  });
});
