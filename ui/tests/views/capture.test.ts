// The capture overlay: dragging out an area, the full screen, and the ways out.
import { describe, expect, it } from 'vitest';
import { openPage, waitFor, type FakeBridge } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();

const open = (deviceScaleFactor = 1, colorScheme: 'light' | 'dark' = 'light') =>
  openPage(env.browser, {
    base: env.site.url,
    label: 'capture',
    viewport: { width: 1280, height: 800 },
    deviceScaleFactor,
    colorScheme,
  });

async function drag(b: FakeBridge, from: [number, number], to: [number, number]) {
  await b.page.mouse.move(...from);
  await b.page.mouse.down();
  await b.page.mouse.move(from[0] + (to[0] - from[0]) / 2, from[1] + (to[1] - from[1]) / 2);
  await b.page.mouse.move(...to);
  await b.page.mouse.up();
}

describe('capture overlay', () => {
  it('sends a dragged area in device pixels, rounded, or hides when it is too small', async () => {
    const cases: { ratio: number; from: [number, number]; to: [number, number]; sent: unknown }[] = [
      // Halves go up.
      { ratio: 1.5, from: [10, 20], to: [111, 71], sent: { x: 15, y: 30, width: 152, height: 77 } },
      // Dragged up and to the left: the smaller corner is the origin.
      { ratio: 1, from: [400, 300], to: [200, 250], sent: { x: 200, y: 250, width: 200, height: 50 } },
      { ratio: 2, from: [100, 100], to: [104, 104], sent: { x: 200, y: 200, width: 8, height: 8 } },
      { ratio: 1, from: [100, 100], to: [103, 300], sent: null },
      { ratio: 1, from: [100, 100], to: [300, 103], sent: null },
      { ratio: 1, from: [100, 100], to: [100, 100], sent: null },
    ];
    for (const c of cases) {
      const b = await open(c.ratio);
      try {
        await b.page.locator('[data-view="capture"]').waitFor();
        await drag(b, c.from, c.to);
        const what = JSON.stringify(c);
        if (c.sent) {
          await waitFor(() => b.callsOf('capture_rect').length === 1, `capture_rect ${what}`);
          expect(b.callsOf('capture_rect')[0], what).toEqual(c.sent);
          expect(b.callsOf('window/hide'), what).toEqual([]);
        } else {
          await waitFor(() => b.callsOf('window/hide').length === 1, `hidden ${what}`);
          expect(b.callsOf('capture_rect'), what).toEqual([]);
        }
      } finally {
        await b.close();
      }
    }
  });

  it('draws the rectangle while dragging, not from the toolbar, and clears it after', async () => {
    const b = await open();
    const { page } = b;
    try {
      await page.locator('[data-view="capture"]').waitFor();
      await page.screenshot({ path: 'test-results/capture-light.png' });
      // A press on the toolbar starts no drag.
      const bar = await page.getByRole('toolbar', { name: 'Capture' }).boundingBox();
      await drag(b, [bar!.x + 4, bar!.y + 4], [bar!.x + 300, bar!.y + 300]);
      expect(await page.getByTestId('capture-rect').count()).toBe(0);
      expect(b.calls.filter((c) => c.name === 'capture_rect' || c.name === 'window/hide')).toEqual([]);

      await page.mouse.move(300, 200);
      await page.mouse.down();
      await page.mouse.move(700, 500);
      const rect = await page.getByTestId('capture-rect').boundingBox();
      expect(rect).toEqual({ x: 300, y: 200, width: 400, height: 300 });
      await page.screenshot({ path: 'test-results/capture-dragging.png' });
      await page.mouse.up();
      await waitFor(() => b.callsOf('capture_rect').length === 1, 'capture_rect');
      await waitFor(async () => (await page.getByTestId('capture-rect').count()) === 0, 'the rectangle cleared');
    } finally {
      await b.close();
    }
  });

  it('hides on Escape and on Cancel, and asks for the full screen', async () => {
    const b = await open(1, 'dark');
    const { page } = b;
    try {
      await page.locator('[data-view="capture"]').waitFor();
      await page.screenshot({ path: 'test-results/capture-dark.png' });
      await page.keyboard.press('Escape');
      await waitFor(() => b.callsOf('window/hide').length === 1, 'hidden by Escape');
      await page.getByRole('button', { name: 'Cancel' }).click();
      await waitFor(() => b.callsOf('window/hide').length === 2, 'hidden by Cancel');
      // The native side answers that this desktop cannot capture and hides the overlay itself.
      b.handle('capture_fullscreen', () => {
        throw new Error('Full-screen capture is currently available on macOS only');
      });
      await page.getByRole('button', { name: 'Full screen' }).click();
      await waitFor(() => b.callsOf('capture_fullscreen').length === 1, 'capture_fullscreen');
      expect(b.callsOf('window/hide')).toHaveLength(2);
      expect(b.callsOf('capture_rect')).toEqual([]);
      expect(await page.getByText('macOS').count()).toBe(0);
    } finally {
      await b.close();
    }
  });

  it('brings the floating mic back when it hides, if the user shows the mic', async () => {
    for (const showMic of [true, false]) {
      const b = await openPage(env.browser, {
        base: env.site.url,
        label: 'capture',
        storage: { 'lettrick-settings': JSON.stringify({ showMic }) },
      });
      try {
        await b.page.locator('[data-view="capture"]').waitFor();
        const hidden = (value: boolean) =>
          b.page.evaluate((v) => {
            Object.defineProperty(document, 'hidden', { value: v, configurable: true });
            document.dispatchEvent(new Event('visibilitychange'));
          }, value);
        await hidden(false);
        await hidden(true);
        if (showMic) await waitFor(() => b.callsOf('set_mic_visible').length === 1, 'the mic shown');
        else await b.page.waitForTimeout(300);
        expect(b.callsOf('set_mic_visible')).toEqual(showMic ? [{ visible: true }] : []);
      } finally {
        await b.close();
      }
    }
  });
});
