import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFetch, json, nativeError, type Route, type Seen } from '../test/fetchStandIn';
import {
  deleteMeeting, findMeetingTasks, finishMeeting, IMPORT_CUT_SHORT, importMeetingFile, onAudioChunk, onAudioDone,
  onAudioError, recoverInterrupted, recoverPiecesOnDisk, resetMeetingsState, retryMeeting, runTranscriptionQueue, startMeetingRecording,
  STOPPED_EARLY, summarizeMeeting, syncRecordingStatus, type RecordingStatus,
} from './meetings';
import { findMeeting, loadMeetings, newMeeting, saveMeetings, type Meeting, type MeetingChunk } from './store';

const chunk = (index: number, extra: Partial<MeetingChunk> = {}): MeetingChunk => ({
  index, path: `/r/chunk-${String(index).padStart(4, '0')}.wav`, seconds: 60, youSpoke: [], state: 'pending', ...extra,
});
const record = (id: string, extra: Partial<Meeting> = {}): Meeting => ({
  ...newMeeting(id, 'live', undefined, id, 1000), status: 'transcribing', ...extra,
});
const settings = (s: Record<string, unknown>) => localStorage.setItem('lettrick-settings', JSON.stringify(s));

let status: RecordingStatus | null;
let fetched: ReturnType<typeof installFetch>;
const routes: Record<string, Route> = {};
const ipc = (name: string) => fetched.to(`/__ipc/${name}`).map((r) => r.body as Record<string, unknown>);
const sent = (path: string) => fetched.to(path).map((r) => r.body as Record<string, unknown>);
const wav = () => new Response(new Uint8Array([82, 73, 70, 70]), { headers: { 'Content-Type': 'application/octet-stream' } });

beforeEach(async () => {
  localStorage.clear();
  await resetMeetingsState();
  status = null;
  for (const k of Object.keys(routes)) delete routes[k];
  fetched = installFetch(
    new Proxy(routes, {
      // every route looked up afresh, so a test can replace one after the set-up
      ownKeys: () => [...new Set([...Reflect.ownKeys(routes), ...Object.keys(base)])],
      getOwnPropertyDescriptor: (_t, k) => ({ enumerable: true, configurable: true, value: (routes as never)[k] ?? (base as never)[k] }),
      get: (_t, k: string) => routes[k] ?? base[k],
    }),
  );
});
afterEach(async () => {
  // background work of the test (summaries, tasks) ends before the stand-in goes
  const busy = () => fetched.fetchMock.mock.settledResults.some((r) => r.type === 'incomplete');
  for (let quiet = 0; quiet < 3; quiet = busy() ? 0 : quiet + 1) await new Promise((r) => setTimeout(r, 10));
  await resetMeetingsState();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const base: Record<string, Route> = {
  '/__ipc/recording_status': () => json(status),
  '/__ipc/read_chunk': () => wav(),
  '/v1/ai/transcribe': (r: Seen) => {
    const path = String((r.body as { previous?: string }).previous ?? '');
    return json({ text: `text after [${path}]` });
  },
  '/v1/ai/summarize': () => json({ text: '  The summary.  ' }),
  '/v1/ai/tasks': () => json({ tasks: [{ title: 'Send notes', owner: 'Sam' }, { title: 'Book room' }] }),
};

/** Lets the page's background promises run until `check` holds. */
const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: 5000, interval: 5 });

describe('transcription queue', () => {
  it('sends every pending piece of the older meeting first, each meeting in index order, with the context before', async () => {
    // newest first: rec-new is the newer meeting
    saveMeetings([
      record('rec-new', { chunks: [chunk(1), chunk(0)] }),
      record('rec-old', {
        chunks: [
          chunk(0, { state: 'done', text: 'x'.repeat(500) }),
          chunk(2),
          chunk(1),
          chunk(3),
        ],
      }),
    ]);
    routes['/v1/ai/transcribe'] = (r) => {
      const b = r.body as { previous?: string };
      // piece 1 of rec-old answers with segments: the next one gets their last four
      if (b.previous === 'x'.repeat(400)) {
        return json({ text: 't', segments: [1, 2, 3, 4, 5].map((n) => ({ speaker: n % 2 ? 'You' : 'Speaker 2', text: `s${n}` })) });
      }
      return json({ text: '' });
    };
    await runTranscriptionQueue();
    const previous = sent('/v1/ai/transcribe').map((b) => b.previous);
    expect(ipc('read_chunk').map((a) => a.path)).toEqual([
      '/r/chunk-0001.wav', '/r/chunk-0002.wav', '/r/chunk-0003.wav', '/r/chunk-0000.wav', '/r/chunk-0001.wav',
    ]);
    expect(previous).toEqual([
      'x'.repeat(400),
      'Speaker 2: s2\nYou: s3\nSpeaker 2: s4\nYou: s5',
      undefined, // the predecessor has no text
      undefined, // piece 0
      undefined,
    ]);
    expect(findMeeting('rec-old')!.chunks.find((c) => c.index === 1)!.segments).toHaveLength(5);
  });

  it('sends the language and the speaker fields as the settings say', async () => {
    const body = (await (async () => {
      saveMeetings([record('rec-a', { language: 'auto', chunks: [chunk(0, { youSpoke: [[1, 2.5]] })] })]);
      await runTranscriptionQueue();
      return sent('/v1/ai/transcribe')[0];
    })())!;
    expect(body).toMatchObject({ mimeType: 'audio/wav', speakers: true, youSpoke: [[1, 2.5]], audio: 'UklGRg==' });
    expect('language' in body || 'previous' in body).toBe(false);

    settings({ meetingSpeakers: false, meetingLanguage: 'Spanish' });
    saveMeetings([record('rec-b', { language: '', chunks: [chunk(0)] })]);
    await runTranscriptionQueue();
    const second = sent('/v1/ai/transcribe')[1];
    expect(second.language).toBe('Spanish');
    expect('speakers' in second || 'youSpoke' in second || 'previous' in second).toBe(false);
  });

  it('takes speaker lines from plain text and keeps text without labels plain', async () => {
    saveMeetings([record('rec-a', { chunks: [chunk(0), chunk(1)] })]);
    let n = 0;
    routes['/v1/ai/transcribe'] = () => json({ text: n++ === 0 ? ' you: hi\nSPEAKER 3: hello ' : 'Hello\nYou: hi' });
    await runTranscriptionQueue();
    const [a, b] = findMeeting('rec-a')!.chunks;
    expect(a).toMatchObject({ state: 'done', text: 'you: hi\nSPEAKER 3: hello', segments: [{ speaker: 'You', text: 'hi' }, { speaker: 'Speaker 3', text: 'hello' }] });
    expect(b.state).toBe('done');
    expect(b.segments).toBeUndefined();
  });

  it('marks a failed piece with the service message or the general one, and stops at a refused sign-in', async () => {
    saveMeetings([record('rec-a', { complete: true, chunks: [chunk(0), chunk(1), chunk(2)] })]);
    let n = 0;
    routes['/v1/ai/transcribe'] = () => (n++ === 0 ? json({ error: { message: 'Too loud.' } }, 500) : json({ text: 'ok' }));
    routes['/__ipc/read_chunk'] = (r) => ((r.body as { path: string }).path.endsWith('2.wav') ? nativeError('gone') : wav());
    await runTranscriptionQueue();
    let m = findMeeting('rec-a')!;
    expect(m.chunks.map((c) => c.state)).toEqual(['failed', 'done', 'failed']);
    expect(m).toMatchObject({ status: 'error', error: 'Part of the recording could not be written down.' });
    expect(ipc('delete_recording')).toEqual([]);

    // a retry sends only the failed pieces; a 401 stops the queue with the rest waiting
    routes['/v1/ai/transcribe'] = () => json({ error: { message: 'Sign in again.' } }, 401);
    routes['/__ipc/read_chunk'] = () => wav();
    retryMeeting('rec-a');
    await until(() => findMeeting('rec-a')!.chunks[0].state === 'failed');
    await new Promise((r) => setTimeout(r, 50));
    m = findMeeting('rec-a')!;
    expect(m.chunks.map((c) => c.state)).toEqual(['failed', 'done', 'pending']);
    expect(m).toMatchObject({ status: 'transcribing', error: 'Sign in again.' });
    expect(fetched.to('/v1/ai/transcribe')).toHaveLength(3);
  });
});

describe('finishMeeting', () => {
  const done = (index: number, text = 'We agreed.') => chunk(index, { state: 'done', text });

  it('makes a complete meeting ready, removes its audio and sums it up with the section labels, then finds tasks', async () => {
    settings({ summarySections: ['questions', 'overview'], summaryLength: 'detailed', summaryLanguage: 'French' });
    saveMeetings([record('rec-a', { complete: true, chunks: [done(0)], attendees: ['ana@x', 'bo@x'], notes: ' mine ' })]);
    await finishMeeting('rec-a');
    await until(() => findMeeting('rec-a')!.tasksState === 'done');
    expect(ipc('delete_recording')).toEqual([{ id: 'rec-a' }]);
    expect(sent('/v1/ai/summarize')).toEqual([{
      transcript: 'Invited: ana@x, bo@x\n\nWe agreed.', notes: 'mine', sections: ['Open questions', 'Short overview'], length: 'detailed', language: 'French',
    }]);
    expect(sent('/v1/ai/tasks')[0].text).toBe('The summary.\n\nMy notes:\nmine\n\nWe agreed.');
    expect(findMeeting('rec-a')).toMatchObject({ status: 'ready', summary: 'The summary.', summaryState: 'done' });
    const tasks = JSON.parse(localStorage.getItem('lettrick-tasks')!);
    expect(tasks.map((t: { title: string; meetingId: string }) => [t.title, t.meetingId])).toEqual([['Send notes', 'rec-a'], ['Book room', 'rec-a']]);
    // a second run adds no task twice
    expect(await findMeetingTasks('rec-a')).toBe(0);
  });

  it.each([
    ['not complete', { complete: false, chunks: [done(0)] }, 'transcribing'],
    ['a piece still pending', { complete: true, chunks: [done(0), chunk(1)] }, 'transcribing'],
    ['a piece working', { complete: true, chunks: [chunk(0, { state: 'working' })] }, 'transcribing'],
    ['a failed piece', { complete: true, chunks: [done(0), chunk(1, { state: 'failed' })] }, 'error'],
    ['an import that failed part-way', { source: 'file', status: 'error', error: 'No sound was found in that file.', complete: true, chunks: [done(0)] }, 'error'],
  ] as [string, Partial<Meeting>, string][])('with %s: status %s, audio kept, no summary', async (_n, extra, expected) => {
    saveMeetings([record('rec-a', extra)]);
    await finishMeeting('rec-a');
    expect(findMeeting('rec-a')!.status).toBe(expected);
    expect(ipc('delete_recording')).toEqual([]);
    expect(sent('/v1/ai/summarize')).toEqual([]);
  });

  it('keeps the audio when asked, and makes no summary or task request for an empty transcript', async () => {
    settings({ keepAudio: true });
    saveMeetings([record('rec-a', { complete: true, chunks: [done(0, ''), done(1, '')] })]);
    await finishMeeting('rec-a');
    expect(findMeeting('rec-a')!.status).toBe('ready');
    expect(ipc('delete_recording')).toEqual([]);
    expect(sent('/v1/ai/summarize')).toEqual([]);
    expect(sent('/v1/ai/tasks')).toEqual([]);
  });

  it('records failed summaries and tasks without touching the transcript', async () => {
    saveMeetings([record('rec-a', { status: 'ready', complete: true, chunks: [done(0)] })]);
    routes['/v1/ai/summarize'] = () => json({ error: { message: 'busy' } }, 503);
    routes['/v1/ai/tasks'] = () => json({ error: { message: 'busy' } }, 503);
    await summarizeMeeting('rec-a');
    expect(await findMeetingTasks('rec-a')).toBe(0);
    expect(findMeeting('rec-a')).toMatchObject({ summaryState: 'failed', tasksState: 'failed', chunks: [done(0)] });
  });
});

describe('recorder events and the status poll', () => {
  it('adds pieces, keeps the summed seconds for a done of 0 seconds, and ends ready', async () => {
    saveMeetings([record('rec-a', { status: 'recording' })]);
    onAudioChunk({ id: 'rec-a', index: 0, path: '/r/a0.wav', seconds: 60, youSpoke: [[0, 1]] });
    onAudioChunk({ id: 'rec-a', index: 1, path: '/r/a1.wav', seconds: 15.5 });
    await until(() => findMeeting('rec-a')!.chunks.every((c) => c.state === 'done'));
    onAudioDone({ id: 'rec-a', chunks: 2, seconds: 0 });
    await until(() => findMeeting('rec-a')!.status === 'ready');
    expect(findMeeting('rec-a')).toMatchObject({ seconds: 75.5, complete: true });
    expect(findMeeting('rec-a')!.chunks[0].youSpoke).toEqual([[0, 1]]);
  });

  it('makes a record for a piece of an unknown recording', async () => {
    status = { id: 'rec-9', startedAt: 5, mic: true, system: false };
    onAudioChunk({ id: 'rec-9', index: 0, path: '/r/9.wav', seconds: 60, youSpoke: [] });
    await until(() => fetched.to('/v1/ai/transcribe').length === 1);
    expect(loadMeetings().map((m) => [m.id, m.source, m.status, m.chunks.length])).toEqual([['rec-9', 'live', 'recording', 1]]);
  });

  it('keeps a live meeting recording after a lost piece and shows the error; an import ends in error', () => {
    saveMeetings([record('rec-a', { status: 'recording' }), record('rec-f', { source: 'file' })]);
    onAudioError({ id: 'rec-a', message: 'Could not write a piece.' });
    onAudioError({ id: 'rec-f', message: 'No sound was found in that file.' });
    expect(findMeeting('rec-a')).toMatchObject({ status: 'recording', complete: false, error: 'Could not write a piece.' });
    expect(findMeeting('rec-f')).toMatchObject({ status: 'error', complete: true, error: 'No sound was found in that file.' });
  });

  it('ends a vanished recording after 15 seconds: with pieces it goes on to ready, without it is an error', async () => {
    let t = 100_000;
    saveMeetings([
      record('rec-a', { status: 'recording', chunks: [chunk(0, { state: 'done', text: 'hi' })] }),
      record('rec-b', { status: 'recording' }),
      record('rec-f', { source: 'file', status: 'transcribing' }),
    ]);
    await syncRecordingStatus(() => t);
    expect(loadMeetings().map((m) => [m.status, m.stoppedAt, m.complete])).toEqual([
      ['transcribing', 100_000, false], ['transcribing', 100_000, false], ['transcribing', undefined, false],
    ]);
    t += 14_999;
    await syncRecordingStatus(() => t);
    expect(findMeeting('rec-a')!.complete).toBe(false);
    t += 1;
    await syncRecordingStatus(() => t);
    await until(() => findMeeting('rec-a')!.status === 'ready');
    expect(findMeeting('rec-b')).toMatchObject({ status: 'error', complete: true, error: STOPPED_EARLY });
    expect(findMeeting('rec-f')).toMatchObject({ status: 'transcribing', complete: false });
  });

  it('brings back a record the recorder reports running, and makes one for an unknown running recording', async () => {
    saveMeetings([record('rec-a', { status: 'transcribing', error: 'x', stoppedAt: 1 })]);
    status = { id: 'rec-a', startedAt: 1, mic: true, system: true };
    await syncRecordingStatus();
    expect(findMeeting('rec-a')).toMatchObject({ status: 'recording', complete: false });
    expect(findMeeting('rec-a')!.error).toBeUndefined();
    status = { id: 'rec-b', startedAt: 77, mic: true, system: true };
    await syncRecordingStatus();
    expect(findMeeting('rec-b')).toMatchObject({ createdAt: 77, source: 'live', status: 'recording' });
  });

  it('never recreates a meeting the user deleted', async () => {
    saveMeetings([record('rec-a', { status: 'recording' })]);
    await deleteMeeting('rec-a');
    status = { id: 'rec-a', startedAt: 1, mic: true, system: true };
    onAudioChunk({ id: 'rec-a', index: 3, path: '/r/x.wav', seconds: 60 });
    onAudioDone({ id: 'rec-a', chunks: 4, seconds: 240 });
    await syncRecordingStatus();
    expect(loadMeetings()).toEqual([]);
    expect(ipc('delete_recording')).toEqual([{ id: 'rec-a' }]);
  });

  it('applies an import\'s early events to its record', async () => {
    let reply!: () => void;
    routes['/__ipc/import_audio'] = () => new Promise<Response>((r) => (reply = () => r(json('rec-5'))));
    const id = importMeetingFile('/home/u/Call 3.mp3');
    await until(() => reply !== undefined);
    onAudioChunk({ id: 'rec-5', index: 0, path: '/r/5.wav', seconds: 60, youSpoke: [] });
    onAudioError({ id: 'rec-5', message: 'Could not write a piece.' });
    reply();
    expect(await id).toBe('rec-5');
    expect(loadMeetings().map((m) => [m.id, m.source, m.title, m.fileName, m.status, m.chunks.length])).toEqual([
      ['rec-5', 'file', 'Call 3', 'Call 3.mp3', 'error', 1],
    ]);
  });
});

describe('pieces found on disk at the start', () => {
  const onDisk = (pieces: Record<string, { active?: boolean; indexes: number[] }>) => {
    routes['/__ipc/recording_pieces'] = (r: Seen) => {
      const id = (r.body as { id: string }).id;
      const p = pieces[id];
      if (!p) return nativeError('Not a Lettrick recording');
      return json({ active: !!p.active, chunks: p.indexes.map((i) => ({ index: i, path: `/d/${id}/${i}.wav`, seconds: 12.5 })) });
    };
  };

  it('adds the pieces a quit left unannounced; the vanished recording then ends ready', async () => {
    let t = 100_000;
    saveMeetings([
      record('rec-a', { status: 'recording', seconds: 60, chunks: [chunk(0, { state: 'done', text: 'before' })] }),
      record('rec-b', { status: 'recording' }),
      record('rec-r', { status: 'recording' }),
      record('rec-c', { status: 'ready', complete: true, chunks: [chunk(0, { state: 'done' })] }),
    ]);
    onDisk({ 'rec-a': { indexes: [0, 1] }, 'rec-b': { indexes: [0] }, 'rec-r': { active: true, indexes: [0] },
             'rec-c': { indexes: [0, 1] } });
    await recoverPiecesOnDisk();
    expect(findMeeting('rec-a')!.chunks.map((c) => [c.index, c.path, c.state])).toEqual([
      [0, '/r/chunk-0000.wav', 'done'], [1, '/d/rec-a/1.wav', 'pending'],
    ]);
    expect(findMeeting('rec-a')!.seconds).toBe(72.5);
    expect(findMeeting('rec-b')!.chunks.map((c) => c.index)).toEqual([0]);
    expect(findMeeting('rec-r')!.chunks).toEqual([]);  // still being written: its events will come
    expect(ipc('recording_pieces').map((b) => b.id)).toEqual(['rec-a', 'rec-b', 'rec-r']);  // complete ones are not asked

    await syncRecordingStatus(() => t);
    t += 15_000;
    await syncRecordingStatus(() => t);
    await until(() => findMeeting('rec-a')!.status === 'ready' && findMeeting('rec-b')!.status === 'ready');
    expect(sent('/v1/ai/transcribe')).toHaveLength(2);
  });

  it('ends an import cut short in error, its unwritten pieces waiting for the retry', async () => {
    saveMeetings([
      record('rec-f', { source: 'file', chunks: [chunk(0, { state: 'done', text: 'one' }), chunk(1)] }),
      record('rec-g', { source: 'file' }),
      record('rec-h', { source: 'file' }),
    ]);
    onDisk({ 'rec-f': { indexes: [0, 1, 2] }, 'rec-g': { indexes: [] }, 'rec-h': { active: true, indexes: [0] } });
    await recoverPiecesOnDisk();
    expect(findMeeting('rec-f')).toMatchObject({ status: 'error', complete: true, error: IMPORT_CUT_SHORT });
    expect(findMeeting('rec-f')!.chunks.map((c) => [c.index, c.state])).toEqual([[0, 'done'], [1, 'failed'], [2, 'failed']]);
    expect(findMeeting('rec-g')).toMatchObject({ status: 'error', complete: true, error: IMPORT_CUT_SHORT });
    expect(findMeeting('rec-h')).toMatchObject({ status: 'transcribing', complete: false });  // still importing
    await runTranscriptionQueue();
    expect(sent('/v1/ai/transcribe')).toHaveLength(0);

    retryMeeting('rec-f');
    await until(() => findMeeting('rec-f')!.status === 'ready');
    expect(sent('/v1/ai/transcribe')).toHaveLength(2);
  });
});

describe('starting', () => {
  it('keeps the title and attendees when the poll lands during the start, and makes one record', async () => {
    routes['/__ipc/start_recording'] = async () => {
      status = { id: 'rec-7', startedAt: 7, mic: true, system: true };
      await syncRecordingStatus(); // "recording-started" before the reply
      return json('rec-7');
    };
    expect(await startMeetingRecording('Design review', ['ana@x'])).toBe('rec-7');
    expect(loadMeetings().map((m) => [m.id, m.title, m.attendees])).toEqual([['rec-7', 'Design review', ['ana@x']]]);
    expect(ipc('start_recording')).toEqual([{ mic: true, system: true, chunkSeconds: 60 }]);
    // a second start returns the running recording and makes no second record
    routes['/__ipc/start_recording'] = () => json('rec-7');
    expect(await startMeetingRecording()).toBe('rec-7');
    expect(loadMeetings()).toHaveLength(1);
  });

  it('leaves no record after a failed start, even when the poll saw it', async () => {
    routes['/__ipc/start_recording'] = async () => {
      status = { id: 'rec-8', startedAt: 8, mic: true, system: true };
      await syncRecordingStatus();
      status = null;
      return nativeError('Choose at least one sound source.');
    };
    await expect(startMeetingRecording('X')).rejects.toBe('Choose at least one sound source.');
    expect(loadMeetings()).toEqual([]);
  });

  it('titles a start without a title after the calendar event in progress', async () => {
    const now = Date.now();
    localStorage.setItem('lettrick-events', JSON.stringify([
      { id: 'e1', calendarId: 'c', title: 'Standup', start: now + 4 * 60_000, end: now + 3_600_000, allDay: false, attendees: ['a@x', 'b@x'] },
    ]));
    routes['/__ipc/start_recording'] = () => json('rec-9');
    await startMeetingRecording();
    expect(findMeeting('rec-9')).toMatchObject({ title: 'Standup', attendees: ['a@x', 'b@x'] });
  });
});

it('turns work cut short by a reload back into waiting pieces and failed summary and task states', () => {
  saveMeetings([record('rec-a', { chunks: [chunk(0, { state: 'working' }), chunk(1, { state: 'done' })], summaryState: 'working', tasksState: 'working' })]);
  recoverInterrupted();
  expect(findMeeting('rec-a')).toMatchObject({ summaryState: 'failed', tasksState: 'failed' });
  expect(findMeeting('rec-a')!.chunks.map((c) => c.state)).toEqual(['pending', 'done']);
});
