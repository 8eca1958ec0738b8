import { describe, expect, it, vi } from 'vitest';
import { convertToWav, encodeWav16, mixToMono, wavFormat, type ChannelSource } from './wav';

const view = (b: ArrayBuffer) => new DataView(b);
const tag = (b: ArrayBuffer, o: number) => String.fromCharCode(...new Uint8Array(b, o, 4));

function buffer(channels: number[][], sampleRate: number): ChannelSource & { sampleRate: number } {
  return {
    sampleRate,
    numberOfChannels: channels.length,
    length: channels[0].length,
    getChannelData: (c) => Float32Array.from(channels[c]),
  };
}

describe('encodeWav16', () => {
  it('clamps, scales negatives by 32768 and others by 32767, truncates, and writes NaN as 0', () => {
    const out = encodeWav16([-1, 1, 0.5, NaN, -0.5, 2, -3, -0.00001], 16000);
    const v = view(out);
    const samples = Array.from({ length: 8 }, (_, i) => v.getInt16(44 + 2 * i, true));
    expect(samples).toEqual([-32768, 32767, 16383, 0, -16384, 32767, -32768, 0]);
  });

  it('writes the 44-byte PCM header for n mono samples', () => {
    const n = 5;
    const out = encodeWav16(new Float32Array(n), 16000);
    const v = view(out);
    expect(out.byteLength).toBe(44 + 2 * n);
    expect([tag(out, 0), tag(out, 8), tag(out, 12), tag(out, 36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([v.getUint32(4, true), v.getUint32(16, true), v.getUint16(20, true), v.getUint16(22, true)]).toEqual([36 + 2 * n, 16, 1, 1]);
    expect([v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true), v.getUint16(34, true)]).toEqual([16000, 32000, 2, 16]);
    expect(v.getUint32(40, true)).toBe(2 * n);
  });
});

describe('mixToMono', () => {
  it('keeps one channel and averages more', () => {
    expect(Array.from(mixToMono(buffer([[0.25, -0.5]], 16000)))).toEqual([0.25, -0.5]);
    const mixed = Array.from(mixToMono(buffer([[1, 0.5, 0], [0, -0.5, 0.5], [0.5, 0, 1]], 16000)));
    [0.5, 0, 0.5].forEach((want, i) => expect(mixed[i]).toBeCloseTo(want, 6));
  });
});

describe('convertToWav', () => {
  it("encodes what the decoder gives, mixed to mono at the decoder's rate", async () => {
    // A stand-in for the platform's decoder, which resamples (that is shown in chromium) and
    // keeps both channels.
    const decode = vi.fn(async () => buffer([[0.5, 0.5, 1], [0.5, -0.5, 0]], 16000));
    const stereo = new Blob([new Uint8Array(encodeWav16(new Float32Array(4410), 44100))], { type: 'audio/webm' });
    const out = await convertToWav(stereo, decode);
    expect(decode).toHaveBeenCalledOnce();
    expect(out.type).toBe('audio/wav');
    const bytes = await out.arrayBuffer();
    expect(wavFormat(bytes)).toEqual({ format: 1, channels: 1, sampleRate: 16000, bits: 16 });
    expect(view(bytes).getUint32(28, true)).toBe(32000);
    expect(view(bytes).getUint32(40, true)).toBe(6);
    expect([0, 1, 2].map((i) => view(bytes).getInt16(44 + 2 * i, true))).toEqual([16383, 0, 16383]);
  });

  it('returns a 16 kHz mono WAV unchanged but converts a WAV in any other form', async () => {
    const decode = vi.fn(async () => buffer([[0]], 16000));
    const ready = new Blob([new Uint8Array(encodeWav16([0.1, 0.2], 16000))], { type: 'audio/x-wav' });
    expect(await convertToWav(ready, decode)).toBe(ready);
    expect(decode).not.toHaveBeenCalled();

    const captured = new Blob([new Uint8Array(encodeWav16([0.1, 0.2], 48000))], { type: 'audio/wav' });
    const out = await convertToWav(captured, decode);
    expect(out).not.toBe(captured);
    expect(decode).toHaveBeenCalledOnce();
  });

  it('rejects when the audio cannot be decoded', async () => {
    const decode = vi.fn(async () => {
      throw new Error('EncodingError');
    });
    await expect(convertToWav(new Blob(['junk'], { type: 'audio/webm' }), decode)).rejects.toThrow();
  });
});
