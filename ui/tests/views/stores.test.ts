// Where the pages keep their data, in chromium: the large stores in IndexedDB (taken over once
// from local storage), and a store that cannot be written saying so on screen.
import { describe, expect, it } from 'vitest';
import { openPage, storedValue, waitFor, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
const open = (o: Partial<OpenOptions> = {}) => openPage(env.browser, { base: env.site.url, ...o });

const meeting = (id: string, title: string) => ({
  id, title, source: 'file', fileName: `${title}.wav`, createdAt: 1000, seconds: 60, status: 'ready', complete: true,
  chunks: [], language: 'auto', summary: 'S',
});
// A calendar big enough to fill most of local storage's quota the old way.
const bigCalendar = () =>
  Array.from({ length: 9000 }, (_, i) => ({
    id: `e${i}`, calendarId: 'cal-1', title: `Event ${i} ${'x'.repeat(400)}`, start: 4e12 + i * 3.6e6, end: 4e12 + i * 3.6e6 + 1e6,
    allDay: false, attendees: [],
  }));

describe('stores', () => {
  it('moves meetings and a large calendar out of local storage once, and keeps them', async () => {
    const events = bigCalendar();
    const b = await open({
      query: 'page=meetings',
      storage: {
        'lettrick-calendars': JSON.stringify([{ id: 'cal-1', kind: 'link', name: 'Work' }]),
        'lettrick-meetings': JSON.stringify([meeting('rec-1', 'Planning')]),
        'lettrick-events': JSON.stringify(events),
      },
    });
    const { page } = b;
    try {
      await page.getByRole('button', { name: /Planning/ }).waitFor();
      expect(await page.evaluate(() => [localStorage.getItem('lettrick-meetings'), localStorage.getItem('lettrick-events')])).toEqual([null, null]);
      expect(((await storedValue(page, 'lettrick-events')) as unknown[]).length).toBe(events.length);
      // a page load later they are read from their new place
      await page.reload();
      await page.getByRole('button', { name: /Planning/ }).waitFor();
      expect(((await storedValue(page, 'lettrick-meetings')) as { id: string }[]).map((m) => m.id)).toEqual(['rec-1']);
    } finally {
      await b.close();
    }
  });

  it('keeps an imported meeting when local storage is full, and says when a small store cannot be saved', async () => {
    const b = await open({ query: 'page=meetings', handlers: { import_audio: () => 'rec-9', system_audio_supported: () => true } });
    const { page } = b;
    try {
      await page.getByRole('button', { name: 'Start recording' }).waitFor();
      // fill the shared local-storage quota to the last few bytes
      await page.evaluate(() => {
        let size = 1 << 24;
        let n = 0;
        while (size >= 16) {
          try {
            localStorage.setItem(`fill-${n}`, 'x'.repeat(size));
            n++;
          } catch {
            size >>= 1;
          }
        }
      });
      await b.emit('drag-drop', { type: 'drop', paths: ['/home/u/Call 9.wav'] });
      await page.getByText('Call 9', { exact: false }).first().waitFor();
      await waitFor(async () => ((await storedValue(page, 'lettrick-meetings')) as { id: string }[] | null)?.[0]?.id === 'rec-9', 'the meeting stored');
      expect(await page.locator('[data-notice="store"]').count()).toBe(0);

      await page.locator('[data-page="tasks"]').first().click();
      await page.getByLabel('New task').fill('Write the agenda');
      await page.getByLabel('New task').press('Enter');
      await page.getByRole('alert').filter({ hasText: 'Could not save the tasks: the storage is full.' }).waitFor();
      await page.screenshot({ path: 'test-results/store-full.png' });
    } finally {
      await b.close();
    }
  });
});
