// Dictation's audio code in chromium: the platform's decoder, which resamples to 16 kHz, and the
// mic window recording raw samples through Web Audio from a microphone fed by a sound file.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openPage, waitFor } from './helpers/bridge';
import { launchBrowser, useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
const uiRoot = fileURLToPath(new URL('../..', import.meta.url));

/** The pages' WAV module as a script that defines `lettrickWav`. */
let wavScript = '';
beforeAll(() => {
  wavScript = execFileSync(`${uiRoot}/node_modules/.bin/rolldown`, ['src/dictation/wav.ts', '--format', 'iife', '--name', 'lettrickWav'], {
    cwd: uiRoot,
    encoding: 'utf8',
    timeout: 60_000,
  });
});

async function withWav<T>(run: (page: Page) => Promise<T>): Promise<T> {
  const page = await env.browser.newPage();
  try {
    await page.addScriptTag({ content: wavScript });
    return await run(page);
  } finally {
    await page.close();
  }
}

describe('convertToWav with the platform decoder', () => {
  it('turns a 44.1 kHz stereo recording into a 16 kHz mono WAV, resampled and mixed', async () => {
    // Half a second of 1 kHz: 0.6 on the left, 0.2 on the right, so the mix peaks at 0.4.
    const got = await withWav((page) =>
      page.evaluate(async () => {
        const w = (window as unknown as { lettrickWav: typeof import('../../src/dictation/wav') }).lettrickWav;
        const rate = 44100;
        const frames = rate / 2;
        const samples = new DataView(new ArrayBuffer(frames * 4));
        for (let i = 0; i < frames; i++) {
          const s = Math.sin((2 * Math.PI * 1000 * i) / rate);
          samples.setInt16(i * 4, w.toInt16(0.6 * s), true);
          samples.setInt16(i * 4 + 2, w.toInt16(0.2 * s), true);
        }
        const stereo = new Blob([w.wavHeader(rate, 2, frames * 4), samples.buffer], { type: 'audio/wav' });
        const out = await w.convertToWav(stereo);
        const bytes = await out.arrayBuffer();
        const v = new DataView(bytes);
        const n = v.getUint32(40, true) / 2;
        let peak = 0;
        // Rises from below -1000 to above 1000: once a cycle, whatever ripple lies near zero.
        let rises = 0;
        let low = false;
        for (let i = 0; i < n; i++) {
          const x = v.getInt16(44 + 2 * i, true);
          peak = Math.max(peak, Math.abs(x));
          if (x < -1000) low = true;
          else if (x > 1000 && low) {
            rises++;
            low = false;
          }
        }
        return { type: out.type, format: w.wavFormat(bytes), byteRate: v.getUint32(28, true), size: bytes.byteLength, n, peak, rises };
      }),
    );
    expect(got.type).toBe('audio/wav');
    expect(got.format).toEqual({ format: 1, channels: 1, sampleRate: 16000, bits: 16 });
    expect(got.byteRate).toBe(32000);
    expect(got.size).toBe(44 + 2 * got.n);
    // Half a second at 16 kHz, still 1 kHz (about 500 rising zero crossings), mixed to 0.4.
    expect(Math.abs(got.n - 8000)).toBeLessThanOrEqual(2);
    expect(Math.abs(got.rises - 500)).toBeLessThanOrEqual(3);
    expect(got.peak / 32767).toBeGreaterThan(0.37);
    expect(got.peak / 32767).toBeLessThan(0.43);
  });
});

describe('the mic window recording raw samples', () => {
  const dir = mkdtempSync(join(tmpdir(), 'lettrick-takes-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));
  const sounds: Record<string, string> = {
    silence: join(dir, 'silence.wav'),
    speech: join(dir, 'speech.wav'),
  };
  beforeAll(() => {
    execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', sounds.silence, 'trim', '0', '3'], { timeout: 30_000 });
    execFileSync('espeak-ng', ['-w', sounds.speech, 'Please write this down for me, it is a short note.'], { timeout: 30_000 });
  });

  // As in the program's web view, the engine has no media recorder, so the page takes the samples.
  const noMediaRecorder = 'delete window.MediaRecorder;';

  it.each([
    ['silence', false],
    ['speech', true],
  ] as const)('a take of %s: sent %s', async (sound, sent) => {
    await env.ai.reset();
    await env.ai.script({ path: '/v1/ai/transcribe', body: { text: 'a short note' } });
    // Chromium plays the file as its microphone, over and over.
    const browser = await launchBrowser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${sounds[sound]}`]);
    try {
      const b = await openPage(browser, {
        base: env.site.url,
        serviceBase: env.ai.base,
        label: 'mic',
        viewport: { width: 430, height: 112 },
        initScript: noMediaRecorder,
        storage: { 'lettrick-settings': JSON.stringify({ micSounds: false, afterDictation: 'copy' }) },
      });
      const { page } = b;
      expect(await page.evaluate(() => typeof MediaRecorder)).toBe('undefined');
      const state = () => page.evaluate(() => document.querySelector('[data-view=mic]')?.className ?? '');
      await page.locator('.orb').click();
      await waitFor(async () => (await state()).includes('mic-listening'), 'listening');
      await page.waitForTimeout(1500);
      await page.locator('.orb').click();
      await waitFor(async () => /mic-(done|error)/.test(await state()), 'the end of the take');
      const requests = (await env.ai.log()).filter((r) => r.path === '/v1/ai/transcribe');
      expect(requests).toHaveLength(sent ? 1 : 0);
      if (sent) {
        expect(await state()).toContain('mic-done');
        expect(b.callsOf('clipboard/write_text')).toEqual([{ text: 'a short note' }]);
        expect((requests[0].json as { mimeType: string }).mimeType).toBe('audio/wav');
      } else {
        expect(await state()).toContain('mic-error');
        expect(await page.locator('.mic-text').textContent()).toBe('Nothing was heard. Try again a little closer to the mic.');
      }
      await b.close();
    } finally {
      await browser.close();
    }
  });
});
