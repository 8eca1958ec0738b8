// Turning recorded audio into the 16 kHz mono 16-bit PCM WAV the AI service expects.

export const TARGET_RATE = 16000;

/** What `mixToMono` needs of a decoded buffer. */
export interface ChannelSource {
  numberOfChannels: number;
  length: number;
  getChannelData(channel: number): Float32Array;
}

/** One channel is taken as it is; more are averaged sample by sample. */
export function mixToMono(buffer: ChannelSource): Float32Array {
  if (buffer.numberOfChannels === 1) return buffer.getChannelData(0);
  const out = new Float32Array(buffer.length);
  const n = buffer.numberOfChannels;
  for (let c = 0; c < n; c++) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < out.length; i++) out[i] += data[i] / n;
  }
  return out;
}

/** One sample as signed 16-bit: clamped, negatives scaled by 32768, others by 32767, truncated. */
export function toInt16(sample: number): number {
  if (Number.isNaN(sample)) return 0;
  const s = Math.max(-1, Math.min(1, sample));
  return Math.trunc(s < 0 ? s * 32768 : s * 32767);
}

function ascii(view: DataView, offset: number, text: string): void {
  for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
}

/** The 44-byte header of a PCM 16-bit WAV file holding `dataBytes` bytes of samples. */
export function wavHeader(sampleRate: number, channels: number, dataBytes: number): ArrayBuffer {
  const header = new ArrayBuffer(44);
  const v = new DataView(header);
  ascii(v, 0, 'RIFF');
  v.setUint32(4, 36 + dataBytes, true);
  ascii(v, 8, 'WAVE');
  ascii(v, 12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, channels, true);
  v.setUint32(24, sampleRate, true);
  v.setUint32(28, sampleRate * channels * 2, true);
  v.setUint16(32, channels * 2, true);
  v.setUint16(34, 16, true);
  ascii(v, 36, 'data');
  v.setUint32(40, dataBytes, true);
  return header;
}

/** A mono 16-bit PCM WAV file of the samples: 44 + 2 × n bytes. */
export function encodeWav16(samples: ArrayLike<number>, sampleRate: number): ArrayBuffer {
  const n = samples.length;
  const out = new ArrayBuffer(44 + 2 * n);
  new Uint8Array(out).set(new Uint8Array(wavHeader(sampleRate, 1, 2 * n)));
  const v = new DataView(out);
  for (let i = 0; i < n; i++) v.setInt16(44 + 2 * i, toInt16(samples[i]), true);
  return out;
}

const WAV_TYPES = ['audio/wav', 'audio/x-wav', 'audio/wave'];
const isWavType = (type: string) => WAV_TYPES.some((t) => type.toLowerCase().startsWith(t));

/** The format of a RIFF/WAVE file's "fmt " chunk, or null when the bytes are not one. */
export function wavFormat(bytes: ArrayBuffer): { format: number; channels: number; sampleRate: number; bits: number } | null {
  const v = new DataView(bytes);
  const tag = (o: number) => String.fromCharCode(v.getUint8(o), v.getUint8(o + 1), v.getUint8(o + 2), v.getUint8(o + 3));
  if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  let o = 12;
  while (o + 8 <= bytes.byteLength) {
    const size = v.getUint32(o + 4, true);
    if (tag(o) === 'fmt ' && o + 24 <= bytes.byteLength) {
      return { format: v.getUint16(o + 8, true), channels: v.getUint16(o + 10, true), sampleRate: v.getUint32(o + 12, true), bits: v.getUint16(o + 22, true) };
    }
    o += 8 + size + (size % 2);
  }
  return null;
}

export type Decoder = (bytes: ArrayBuffer) => Promise<ChannelSource & { sampleRate: number }>;

/** The web platform's decoder, resampling to 16 kHz and keeping the file's channels. */
export const platformDecoder: Decoder = (bytes) => new OfflineAudioContext(1, 1, TARGET_RATE).decodeAudioData(bytes);

/**
 * The recording as a 16 kHz mono 16-bit WAV blob. A WAV already in that form is returned
 * unchanged; anything else (a WAV at another rate or with more channels included) is decoded,
 * resampled by the platform's decoder, mixed to mono and encoded. Rejects when decoding fails.
 */
export async function convertToWav(blob: Blob, decode: Decoder = platformDecoder): Promise<Blob> {
  const bytes = await blob.arrayBuffer();
  if (isWavType(blob.type)) {
    const f = wavFormat(bytes);
    if (f && f.format === 1 && f.channels === 1 && f.sampleRate === TARGET_RATE && f.bits === 16) return blob;
  }
  const decoded = await decode(bytes);
  return new Blob([encodeWav16(mixToMono(decoded), decoded.sampleRate)], { type: 'audio/wav' });
}
