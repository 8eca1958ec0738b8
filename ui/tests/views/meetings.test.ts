// The meetings page against a fake recorder that emits the native events, with the stand-in AI
// service: a live recording to its summary and tasks, an import with a failed piece and its
// retry, a dropped file, and the errors the page shows.
import { beforeEach, describe, expect, it } from 'vitest';
import { BridgeError, openPage, storedValue, waitFor, type FakeBridge, type OpenOptions } from './helpers/bridge';
import { useViewEnvironment } from './helpers/env';

const env = useViewEnvironment();
beforeEach(() => env.ai.reset());
const shot = (name: string) => `test-results/${name}.png`;

/** A short, real 16 kHz mono WAV file of silence. */
function wav(seconds = 1): Uint8Array {
  const samples = 16000 * seconds;
  const out = new Uint8Array(44 + samples * 2);
  const v = new DataView(out.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF'); v.setUint32(4, 36 + samples * 2, true); text(8, 'WAVE'); text(12, 'fmt ');
  v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, 16000, true);
  v.setUint32(28, 32000, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true); text(36, 'data'); v.setUint32(40, samples * 2, true);
  return out;
}

/** The recorder as the native side keeps it: one running recording or none. */
function recorder() {
  const state = { running: null as null | { id: string; startedAt: number }, deleted: [] as string[] };
  return {
    state,
    handlers: {
      system_audio_supported: () => true,
      start_recording: () => {
        state.running ??= { id: `rec-${Date.now()}`, startedAt: Date.now() };
        return state.running.id;
      },
      stop_recording: () => void (state.running = null),
      recording_status: () => (state.running ? { ...state.running, mic: true, system: true } : null),
      read_chunk: () => wav(),
      delete_recording: (a: Record<string, unknown>) => void state.deleted.push(String(a.id)),
    },
  };
}

const open = (o: Partial<OpenOptions> = {}) =>
  openPage(env.browser, { base: env.site.url, serviceBase: env.ai.base, query: 'page=meetings', ...o });
const stored = async (b: FakeBridge) => ((await storedValue(b.page, 'lettrick-meetings')) ?? []) as any; // eslint-disable-line @typescript-eslint/no-explicit-any
const piece = (id: string, index: number, seconds = 60) => ({ id, index, path: `/data/recordings/${id}/chunk-000${index}.wav`, seconds, youSpoke: [[1, 4]] });

describe('meetings page', () => {
  for (const scheme of ['light', 'dark'] as const) {
    it(`records a live meeting to its summary and tasks (${scheme})`, async () => {
      const rec = recorder();
      const b = await open({ handlers: rec.handlers, colorScheme: scheme });
      const { page } = b;
      try {
        await page.getByRole('heading', { level: 1, name: 'Meetings' }).waitFor();
        await page.getByText('Your recordings and their notes will show here.').waitFor();
        if (scheme === 'light') await page.screenshot({ path: shot('meetings-empty-light') });
        await page.getByRole('button', { name: 'Start recording' }).click();
        const card = page.getByRole('region', { name: 'Recording' });
        await card.waitFor();
        const id = rec.state.running!.id;
        expect(b.callsOf('start_recording')).toEqual([{ mic: true, system: true, chunkSeconds: 60 }]);
        expect(await page.getByRole('button', { name: 'Start recording' }).count()).toBe(0);
        await card.getByText('Writing down each minute as it is recorded. You can close this window; recording goes on from the tray.').waitFor();

        await b.emit('audio-level', { mic: 0.2, system: 0.5, seconds: 65.4 });
        await card.getByText('1:05', { exact: true }).waitFor();
        expect(await card.getByRole('meter', { name: 'You' }).getAttribute('aria-valuenow')).toBe('0.44');
        expect(await card.getByRole('meter', { name: 'Call' }).getAttribute('aria-valuenow')).toBe('1');
        await b.emit('audio-chunk', piece(id, 0));
        await card.getByText('1 minute written down so far.', { exact: false }).waitFor();
        await card.getByRole('textbox', { name: 'Your notes' }).fill('Ask about the budget');
        await page.screenshot({ path: shot(`meetings-live-${scheme}`) });
        await b.emit('audio-chunk', piece(id, 1, 15));
        await card.getByText('2 minutes written down so far.', { exact: false }).waitFor();

        // The recorder takes a moment to stop: the button says so meanwhile.
        b.handle('stop_recording', async () => {
          await new Promise((r) => setTimeout(r, 500));
          rec.state.running = null;
        });
        await card.getByRole('button', { name: 'Stop and summarise' }).click();
        await card.getByRole('button', { name: 'Stopping…' }).waitFor();
        // Where the recorder was, the meeting opens with its progress.
        await page.locator('.meeting-detail').waitFor();
        expect(await page.getByRole('textbox', { name: 'Title' }).inputValue()).toMatch(/^Meeting, /);
        expect(await page.locator('.meeting-detail').evaluate((el) => el.getBoundingClientRect().top)).toBeLessThan(200);
        await page.locator('.meeting-detail [role=status]').getByText(/^Writing down \d of 2 parts…$/).waitFor();
        await b.emit('audio-done', { id, chunks: 2, seconds: 75 });
        await page.locator('.meeting-detail .back-link').click();
        const row = page.getByRole('button', { name: /Meeting, .*1:15.*Ready/ });
        await row.waitFor();
        await waitFor(async () => (await env.ai.log()).some((r) => r.path === '/v1/ai/tasks'), 'the task request');
        await page.screenshot({ path: shot(`meetings-list-${scheme}`) });

        const log = await env.ai.log();
        const transcribe = log.filter((r) => r.path === '/v1/ai/transcribe').map((r) => r.json as Record<string, unknown>);
        expect(transcribe).toHaveLength(2);
        expect(transcribe[0]).toMatchObject({ mimeType: 'audio/wav', speakers: true, youSpoke: [[1, 4]] });
        expect(transcribe[1].previous).toBe('You: This is the stand-in\nSpeaker 2: transcription.');
        const summaries = log.filter((r) => r.path === '/v1/ai/summarize').map((r) => r.json as Record<string, unknown>);
        expect(summaries).toHaveLength(1);
        expect(summaries[0]).toMatchObject({ notes: 'Ask about the budget', sections: ['Short overview', 'Key points', 'Decisions', 'Action items, with who and when'] });
        expect(rec.state.deleted).toEqual([id]);

        await row.click();
        await page.getByRole('tab', { name: 'Summary', selected: true }).waitFor();
        await page.getByText('The team agreed on the plan.', { exact: false }).waitFor();
        await page.getByText('Send the meeting notes').waitFor();
        await page.getByText('Book the follow-up call').waitFor();
        await page.screenshot({ path: shot(`meetings-summary-${scheme}`) });
        await page.getByRole('checkbox', { name: 'Mark as done' }).first().click();
        await page.getByRole('checkbox', { name: 'Mark as not done' }).waitFor();

        await page.getByRole('tab', { name: 'Transcript' }).click();
        await page.getByRole('textbox', { name: 'Name for Speaker 2' }).fill('Ana');
        await page.getByRole('textbox', { name: 'Name for Speaker 2' }).press('Enter');
        await page.getByText('Ana:').first().waitFor();
        await page.screenshot({ path: shot(`meetings-transcript-${scheme}`) });
        await page.getByRole('button', { name: 'Copy' }).click();
        expect(String(b.callsOf('clipboard/write_text')[0].text)).toBe(
          'You: This is the stand-in\n\nAna: transcription.\n\nYou: This is the stand-in\n\nAna: transcription.',
        );
        await page.getByRole('tab', { name: 'My notes' }).click();
        await page.getByRole('textbox', { name: 'Your notes' }).waitFor();
        await page.screenshot({ path: shot(`meetings-notes-${scheme}`) });
      } finally {
        await b.close();
      }
    });
  }

  it('keeps notes typed just before the recording ends from the tray', async () => {
    const rec = recorder();
    const b = await open({ handlers: rec.handlers });
    const { page } = b;
    try {
      await page.getByRole('button', { name: 'Start recording' }).click();
      const card = page.getByRole('region', { name: 'Recording' });
      await card.waitFor();
      const id = rec.state.running!.id;
      await b.emit('audio-chunk', piece(id, 0));
      await card.getByText('1 minute written down so far.', { exact: false }).waitFor();
      await card.getByRole('textbox', { name: 'Your notes' }).pressSequentially('Call Ana back');
      await page.waitForTimeout(100);
      // stopped elsewhere: the card goes away with the box still focused and its save timer running
      rec.state.running = null;
      await b.emit('audio-done', { id, chunks: 1, seconds: 60 });
      await card.waitFor({ state: 'detached' });
      await waitFor(async () => (await stored(b))[0]?.notes === 'Call Ana back', 'the notes stored');
    } finally {
      await b.close();
    }
  });

  it('lays out its list and its detail with the same margins as every other page', async () => {
    const place = async (query: string, more: Partial<OpenOptions> = {}) => {
      const b = await open({ query, ...more });
      try {
        const h = b.page.locator('main h1, main .title-field').first();
        await h.waitFor();
        return await h.evaluate((el) => [Math.round(el.getBoundingClientRect().left), Math.round(el.getBoundingClientRect().top)]);
      } finally {
        await b.close();
      }
    };
    const tasks = await place('page=tasks');
    expect(await place('page=meetings')).toEqual(tasks);
    const stored = [{ id: 'rec-9', title: 'Weekly sync', createdAt: Date.now(), source: 'recording', status: 'ready', chunks: [], seconds: 60 }];
    const b = await open({ storage: { 'lettrick-meetings': JSON.stringify(stored) } });
    try {
      await b.page.getByRole('button', { name: /Weekly sync/ }).click();
      await b.page.locator('.meeting-detail').waitFor();
      const back = await b.page.locator('.back-link').evaluate((el) => Math.round(el.getBoundingClientRect().left));
      expect(back).toBe(tasks[0]);
    } finally {
      await b.close();
    }
  });

  it('imports a chosen file, shows a failed piece and writes it down on "Try again"', async () => {
    const rec = recorder();
    const b = await open({
      handlers: { ...rec.handlers, 'dialog/open': () => '/home/u/Team sync.mp3', import_audio: () => 'rec-2' },
    });
    const { page } = b;
    try {
      await page.getByRole('button', { name: 'Transcribe a file' }).click();
      await page.getByText('Reading the file…').waitFor();
      expect(b.callsOf('import_audio')).toEqual([{ path: '/home/u/Team sync.mp3', chunkSeconds: 60 }]);
      expect(b.callsOf('dialog/open')[0]).toMatchObject({ title: 'Choose a recording to write down', startIn: 'music' });
      const filters = b.callsOf('dialog/open')[0].filters as { name: string; extensions: string[] }[];
      expect(filters.map((f) => f.name)).toEqual(['Audio or video', 'Any file']);
      expect(await page.getByRole('textbox', { name: 'Title' }).inputValue()).toBe('Team sync');

      await env.ai.script({ path: '/v1/ai/transcribe', status: 503, body: { error: { message: 'The transcriber is busy.' } }, times: 1 });
      await b.emit('audio-chunk', piece('rec-2', 0));
      await b.emit('audio-chunk', piece('rec-2', 1));
      await b.emit('audio-chunk', piece('rec-2', 2, 30));
      await page.getByText('Writing down 2 of 3 parts…').waitFor();
      await b.emit('audio-done', { id: 'rec-2', chunks: 3, seconds: 150 });
      await page.getByText('The transcriber is busy.').waitFor();
      await page.getByText('Some parts could not be written down.').waitFor();
      expect((await stored(b))[0]).toMatchObject({ status: 'error', complete: true });
      expect(rec.state.deleted).toEqual([]);
      await page.screenshot({ path: shot('meetings-failed-piece') });

      await page.getByRole('button', { name: 'Try again' }).click();
      await page.getByRole('tab', { name: 'Summary' }).click();
      await page.getByText('The team agreed on the plan.', { exact: false }).waitFor();
      expect(await page.getByRole('button', { name: 'Try again' }).count()).toBe(0);
      const sent = (await env.ai.log()).filter((r) => r.path === '/v1/ai/transcribe');
      expect(sent).toHaveLength(4);
      expect(rec.state.deleted).toEqual(['rec-2']);
      await page.getByRole('main').getByRole('button', { name: 'Meetings' }).click();
      await page.getByRole('button', { name: /Team sync.*2:30.*Ready/ }).waitFor();
    } finally {
      await b.close();
    }
  });

  it('imports a dropped file, and shows refusals of starting, importing and exporting in words', async () => {
    const rec = recorder();
    const b = await open({
      handlers: {
        ...rec.handlers,
        start_recording: () => {
          throw new BridgeError('Choose at least one sound source.');
        },
        import_audio: (a) => {
          if (String(a.path).endsWith('.txt')) throw new BridgeError('That file is not audio or video Lettrick can read.');
          return 'rec-3';
        },
        'dialog/save': () => '/root/forbidden/x.md',
        save_text: () => {
          throw new BridgeError('Permission denied');
        },
      },
    });
    const { page } = b;
    try {
      await page.getByRole('button', { name: 'Start recording' }).click();
      await page.getByRole('alert').getByText('Choose at least one sound source.').waitFor();
      expect(await stored(b)).toEqual([]);

      await b.emit('drag-drop', { type: 'enter', paths: ['/home/u/notes.txt'] });
      await page.locator('.meetings-page.dropping').waitFor();
      await page.screenshot({ path: shot('meetings-drop-target') });
      await b.emit('drag-drop', { type: 'leave' });
      await page.locator('.meetings-page:not(.dropping)').waitFor();
      await b.emit('drag-drop', { type: 'drop', paths: ['/home/u/notes.txt'] });
      await page.getByText('That file is not audio or video Lettrick can read.').waitFor();

      await b.emit('drag-drop', { type: 'over', paths: ['/home/u/Call: 1/2.m4a'] });
      await b.emit('drag-drop', { type: 'drop', paths: ['/home/u/Call: 1|2.m4a'] });
      await page.getByText('Reading the file…').waitFor();
      expect(b.callsOf('import_audio').map((a) => a.path)).toEqual(['/home/u/notes.txt', '/home/u/Call: 1|2.m4a']);
      expect(await page.locator('.meetings-page.dropping').count()).toBe(0);

      await b.emit('audio-chunk', { ...piece('rec-3', 0, 20), youSpoke: [] });
      await b.emit('audio-done', { id: 'rec-3', chunks: 1, seconds: 20 });
      // opened while it was being written down: the transcript tab comes first
      await page.getByRole('tab', { name: 'Transcript', selected: true }).waitFor();
      await page.getByRole('tab', { name: 'Summary' }).click();
      await page.getByText('The team agreed on the plan.', { exact: false }).waitFor();
      await page.getByRole('button', { name: 'Export' }).click();
      await page.getByText('Could not export: Permission denied').waitFor();
      expect(b.callsOf('dialog/save')[0]).toMatchObject({
        title: 'Export the meeting',
        defaultPath: 'Call- 1-2.md',
        startIn: 'documents',
        filters: [{ name: 'Text', extensions: ['md', 'txt'] }],
      });
      const contents = String(b.callsOf('save_text')[0].contents);
      expect(contents).toMatch(/^# Call: 1\|2\n\n.+\n\n## Summary\n\nOverview\n/);
      expect(contents).toContain('\n\n## Transcript\n\nYou: This is the stand-in\n\nSpeaker 2: transcription.');
      expect(contents).not.toContain('## My notes');
    } finally {
      await b.close();
    }
  });

  it('shows upcoming meetings, stored meetings in each state, and hides both lists while recording', async () => {
    const now = Date.now();
    const minute = 60_000;
    const chunk = (index: number, state: string, text?: string) => ({ index, path: `/r/${index}.wav`, seconds: 60, youSpoke: [], state, ...(text ? { text } : {}) });
    const base = { source: 'live', complete: true, language: 'auto', seconds: 180 };
    const meetings = [
      { ...base, id: 'rec-4', title: 'Summed up', createdAt: now - minute, status: 'ready', summary: 'S', summaryState: 'done', chunks: [chunk(0, 'done', 'a')] },
      { ...base, id: 'rec-3', title: 'Half written', createdAt: now - 2 * minute, status: 'transcribing', complete: false, chunks: [chunk(0, 'done', 'a'), chunk(1, 'working'), chunk(2, 'pending')] },
      { ...base, id: 'rec-2', title: 'Went wrong', createdAt: now - 3 * minute, status: 'error', error: 'The recording stopped before anything was saved.', chunks: [] },
      { ...base, id: 'rec-1', title: 'All done', createdAt: now - 4 * minute, status: 'ready', seconds: 0, chunks: [chunk(0, 'done', 'hello')] },
    ];
    const events = [
      { id: 'e1', calendarId: 'c1', title: 'Standup', start: now + 3 * minute, end: now + 30 * minute, allDay: false, attendees: ['a@x', 'b@x'], joinUrl: 'https://meet.example/abc' },
      { id: 'e2', calendarId: 'c1', title: 'Holiday', start: now, end: now + 600 * minute, allDay: true, attendees: [] },
      { id: 'e3', calendarId: 'c1', title: 'Design review', start: now + 120 * minute, end: now + 180 * minute, allDay: false, attendees: [] },
    ];
    const rec = recorder();
    // the summary of "All done" (made at start) and the piece being written down stay open
    await env.ai.script({ path: '/v1/ai/summarize', delay: 30, body: { text: 'late' } });
    const b = await open({
      handlers: { ...rec.handlers, system_audio_supported: () => false, read_chunk: () => new Promise(() => {}) },
      storage: {
        'lettrick-meetings': JSON.stringify(meetings),
        'lettrick-calendars': JSON.stringify([{ id: 'c1', name: 'Work' }]),
        'lettrick-events': JSON.stringify(events),
      },
    });
    const { page } = b;
    try {
      const upcoming = page.getByRole('region', { name: 'Upcoming meetings' });
      await upcoming.waitFor();
      expect(await upcoming.getByText('Holiday').count()).toBe(0);
      await upcoming.getByText(/^Today, .* to .*, 2 invited$/).waitFor();
      expect(await upcoming.getByRole('button', { name: 'Join' }).count()).toBe(1);
      expect(await upcoming.locator('.upcoming-row.live .btn-primary').textContent()).toBe('Record');
      expect(await upcoming.locator('.upcoming-row:not(.live) .btn-primary').count()).toBe(0);
      const computer = page.getByRole('button', { name: /Computer audio/ });
      expect(await computer.isDisabled()).toBe(true);
      expect(await computer.getAttribute('aria-pressed')).toBe('false');
      await waitFor(async () => (await page.locator('.meeting-row .pill').last().textContent()) === 'Summarising…', 'the summary at start');
      expect(await page.locator('.meeting-row .pill').allTextContents()).toEqual(['Ready', 'Writing down 1/3', 'Needs attention', 'Summarising…']);
      expect(await page.locator('.meeting-row .row-detail').last().textContent()).not.toContain(',');
      await page.screenshot({ path: shot('meetings-states-light'), fullPage: true });

      await page.getByRole('button', { name: /Half written/ }).click();
      await page.getByText('Writing down 1 of 3 parts…').waitFor();
      await page.getByText('Writing down the rest…').waitFor();
      await page.getByRole('main').getByRole('button', { name: 'Meetings' }).click();
      await page.getByRole('button', { name: /Went wrong/ }).click();
      await page.getByText('The recording stopped before anything was saved.').waitFor();
      expect(await page.getByRole('button', { name: 'Try again' }).count()).toBe(0);
      await page.getByRole('tab', { name: 'Summary' }).click();
      expect(await page.getByRole('button', { name: 'Find tasks' }).isDisabled()).toBe(true);
      await page.getByRole('main').getByRole('button', { name: 'Meetings' }).click();

      // recording from the live upcoming row takes its title and attendees; the live card replaces the rest
      await upcoming.getByRole('button', { name: 'Record' }).first().click();
      const card = page.getByRole('region', { name: 'Recording' });
      await card.getByRole('heading', { name: 'Standup' }).waitFor();
      expect(await page.getByRole('region', { name: 'Upcoming meetings' }).count()).toBe(0);
      expect(await page.getByRole('button', { name: 'Start recording' }).count()).toBe(0);
      const stored = (await storedValue(page, 'lettrick-meetings')) as Record<string, unknown>[];
      expect(stored[0]).toMatchObject({ title: 'Standup', attendees: ['a@x', 'b@x'], status: 'recording' });
      expect(await page.getByRole('button', { name: /Standup/ }).count()).toBe(0);
    } finally {
      await b.close();
    }
  });
});
