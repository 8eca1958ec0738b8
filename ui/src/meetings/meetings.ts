// The meeting logic of the main page: starting, stopping and importing recordings, keeping the
// records in step with the native recorder, the transcription queue, summaries and tasks.
import { useEffect } from 'react';
import { currentEvent } from '../calendar/events';
import { invoke, listen } from '../native';
import { summarize, transcribe } from '../service/client';
import { ServiceError } from '../service/errors';
import { loadSettings, summarySections } from '../stores/settings';
import {
  addMeeting, baseName, findMeeting, loadMeetings, newMeeting, saveMeetings, updateMeeting,
  type Meeting, type MeetingChunk,
} from './store';
import { addMeetingTasks } from './tasks';
import { parseSpeakerLines, transcriptText } from './transcript';

export const CHUNK_SECONDS = 60;
export const POLL_MS = 4_000;
export const SECOND_POLL_MS = 16_000;
export const DONE_WAIT_MS = 15_000;

export const PIECE_FAILED = 'Part of the recording could not be written down.';
export const STOPPED_EARLY = 'The recording stopped before anything was saved.';
export const IMPORT_CUT_SHORT =
  'The import stopped when Lettrick quit. Try again to write down the part that was read, or import the file again.';

export interface RecordingStatus {
  id: string;
  startedAt: number;
  mic: boolean;
  system: boolean;
}
export interface AudioChunk {
  id: string;
  index: number;
  path: string;
  seconds: number;
  youSpoke?: [number, number][];
}
export interface AudioDone {
  id: string;
  chunks: number;
  seconds: number;
}
export interface AudioError {
  id: string;
  message: string;
}
export interface AudioLevel {
  mic: number;
  system: number;
  seconds: number;
}


// ---- page-wide state (the main window's page is the only one running this) -----------------

/** Meetings the user deleted in this page's life: their late events and polls make nothing. */
const deleted = new Set<string>();
/** A start is waiting for `start_recording`: the poll makes no record of its own meanwhile. */
let starting = 0;
/** Imports waiting for `import_audio`; their early events are held until the record exists. */
let importing = 0;
let held: (() => void)[] = [];
let queueRunning = false;

/** Waits for the queue to rest, then forgets the page-wide state (tests). */
export async function resetMeetingsState(): Promise<void> {
  while (queueRunning) await new Promise((r) => setTimeout(r, 5));
  deleted.clear();
  starting = 0;
  importing = 0;
  held = [];
  queueRunning = false;
}

const has = (id: string) => loadMeetings().some((m) => m.id === id);

// ---- operations ---------------------------------------------------------------------------------

export async function startMeetingRecording(title?: string, attendees?: string[]): Promise<string> {
  const event = title ? null : currentEvent();
  const s = loadSettings();
  const before = new Set(loadMeetings().map((m) => m.id));
  starting++;
  let id: string;
  try {
    id = await invoke<string>('start_recording', { mic: s.meetingMic, system: s.meetingSystem, chunkSeconds: CHUNK_SECONDS });
  } finally {
    starting--;
  }
  deleted.delete(id);
  const chosenTitle = title || event?.title || undefined;
  const chosenAttendees = attendees && attendees.length > 0 ? attendees : title ? undefined : event?.attendees;
  if (before.has(id)) {
    // The recorder was running already.
    await syncRecordingStatus();
    return id;
  }
  if (has(id)) {
    // Made meanwhile by a piece event: it takes the start's title and attendees.
    updateMeeting(id, (m) => ({
      ...m,
      ...(chosenTitle ? { title: chosenTitle } : {}),
      ...(chosenAttendees && chosenAttendees.length > 0 ? { attendees: chosenAttendees } : {}),
    }));
    return id;
  }
  const meeting = newMeeting(id, 'live', undefined, chosenTitle);
  if (chosenAttendees && chosenAttendees.length > 0) meeting.attendees = [...chosenAttendees];
  addMeeting(meeting);
  return id;
}

export async function stopMeetingRecording(): Promise<void> {
  await invoke('stop_recording');
  void syncRecordingStatus();
  setTimeout(() => void syncRecordingStatus(), SECOND_POLL_MS);
}

export async function importMeetingFile(path: string): Promise<string> {
  importing++;
  try {
    const id = await invoke<string>('import_audio', { path, chunkSeconds: CHUNK_SECONDS });
    deleted.delete(id);
    addMeeting(newMeeting(id, 'file', baseName(path)));
    return id;
  } finally {
    importing--;
    if (importing === 0) {
      const replay = held;
      held = [];
      for (const run of replay) run();
    }
  }
}

export async function deleteMeeting(id: string): Promise<void> {
  deleted.add(id);
  saveMeetings(loadMeetings().filter((m) => m.id !== id));
  await invoke('delete_recording', { id }).catch(() => {});
}

export function retryMeeting(id: string): void {
  updateMeeting(id, (m) => {
    const next: Meeting = {
      ...m,
      status: 'transcribing',
      chunks: m.chunks.map((c) => (c.state === 'failed' ? { ...c, state: 'pending' } : c)),
    };
    delete next.error;
    return next;
  });
  void runTranscriptionQueue();
}

export function renameMeeting(id: string, title: string): void {
  const t = title.trim();
  if (t !== '') updateMeeting(id, (m) => ({ ...m, title: t }));
}

export const setMeetingLanguage = (id: string, language: string): void =>
  updateMeeting(id, (m) => ({ ...m, language }));

export const setMeetingNotes = (id: string, notes: string): void => updateMeeting(id, (m) => ({ ...m, notes }));

export const renameSpeaker = (id: string, label: string, name: string): void =>
  updateMeeting(id, (m) => ({ ...m, speakerNames: { ...m.speakerNames, [label]: name } }));

// ---- summary and tasks --------------------------------------------------------------------------

export async function summarizeMeeting(id: string): Promise<void> {
  const meeting = findMeeting(id);
  if (!meeting) return;
  const transcript = transcriptText(meeting);
  if (transcript.trim() === '') return;
  updateMeeting(id, (m) => ({ ...m, summaryState: 'working' }));
  const s = loadSettings();
  const notes = meeting.notes?.trim() ?? '';
  const invited = meeting.attendees && meeting.attendees.length > 0 ? `Invited: ${meeting.attendees.join(', ')}\n\n` : '';
  const sections = s.summarySections.map((k) => summarySections.find((x) => x.key === k)?.label ?? k);
  try {
    const text = await summarize({
      transcript: invited + transcript,
      notes: notes === '' ? undefined : notes,
      sections,
      length: s.summaryLength,
      language: s.summaryLanguage === 'same' ? undefined : s.summaryLanguage,
    });
    updateMeeting(id, (m) => ({ ...m, summary: text.trim(), summaryState: 'done' }));
  } catch {
    updateMeeting(id, (m) => ({ ...m, summaryState: 'failed' }));
    return;
  }
  if (loadSettings().autoTasks && findMeeting(id)?.tasksState === undefined) await findMeetingTasks(id);
}

export async function findMeetingTasks(id: string): Promise<number> {
  const meeting = findMeeting(id);
  if (!meeting) return 0;
  const notes = meeting.notes?.trim() ?? '';
  const text = [meeting.summary ?? '', notes === '' ? '' : `My notes:\n${notes}`, transcriptText(meeting)]
    .filter((p) => p.trim() !== '')
    .join('\n\n');
  if (text.trim() === '') return 0;
  updateMeeting(id, (m) => ({ ...m, tasksState: 'working' }));
  try {
    const count = await addMeetingTasks({ id: meeting.id, title: meeting.title }, text);
    updateMeeting(id, (m) => ({ ...m, tasksState: 'done' }));
    return count;
  } catch {
    updateMeeting(id, (m) => ({ ...m, tasksState: 'failed' }));
    return 0;
  }
}

/**
 * Ends a meeting whose pieces are all answered: "error" with a failed piece, else "ready" with
 * its audio removed (unless kept) and a summary made. A meeting in "error" waits for a retry.
 */
export async function finishMeeting(id: string): Promise<void> {
  const meeting = findMeeting(id);
  if (!meeting || !meeting.complete) return;
  if (meeting.chunks.some((c) => c.state === 'pending' || c.state === 'working')) return;
  if (meeting.status === 'error') return;
  if (meeting.chunks.some((c) => c.state === 'failed')) {
    updateMeeting(id, (m) => ({ ...m, status: 'error' }));
    return;
  }
  updateMeeting(id, (m) => ({ ...m, status: 'ready' }));
  const s = loadSettings();
  if (!s.keepAudio) await invoke('delete_recording', { id }).catch(() => {});
  const now = findMeeting(id);
  if (s.autoSummary && now && !now.summary && now.summaryState !== 'working') await summarizeMeeting(id);
}

// ---- transcription queue --------------------------------------------------------------------------

/** The previous piece's last four segments as "label: text" lines, else its last 400 characters. */
export function previousContext(meeting: Meeting, index: number): string | undefined {
  const before = meeting.chunks.find((c) => c.index === index - 1);
  if (!before) return undefined;
  if (before.segments && before.segments.length > 0) {
    return before.segments.slice(-4).map((s) => `${s.speaker}: ${s.text}`).join('\n');
  }
  return before.text ? before.text.slice(-400) : undefined;
}

/** The oldest meeting with a pending piece and its pending piece of the lowest index. */
export function nextPiece(list: Meeting[]): { meeting: Meeting; chunk: MeetingChunk } | null {
  for (let i = list.length - 1; i >= 0; i--) {
    const pending = list[i].chunks.filter((c) => c.state === 'pending');
    if (pending.length === 0) continue;
    return { meeting: list[i], chunk: pending.reduce((a, b) => (b.index < a.index ? b : a)) };
  }
  return null;
}

const setChunk = (id: string, index: number, change: Partial<MeetingChunk>, meeting: Partial<Meeting> = {}) =>
  updateMeeting(id, (m) => ({ ...m, ...meeting, chunks: m.chunks.map((c) => (c.index === index ? { ...c, ...change } : c)) }));

export async function runTranscriptionQueue(): Promise<void> {
  if (queueRunning) return;
  queueRunning = true;
  try {
    for (;;) {
      const next = nextPiece(loadMeetings());
      if (!next) return;
      const { meeting, chunk } = next;
      setChunk(meeting.id, chunk.index, { state: 'working' });
      try {
        const bytes = await invoke<Uint8Array>('read_chunk', { path: chunk.path });
        const blob = new Blob([bytes as BlobPart], { type: 'audio/wav' });
        const fresh = findMeeting(meeting.id) ?? meeting;
        const s = loadSettings();
        const language = fresh.language || s.meetingLanguage;
        const answer = await transcribe(blob, {
          mimeType: 'audio/wav',
          language: language === 'auto' ? undefined : language,
          ...(s.meetingSpeakers
            ? { speakers: true, youSpoke: chunk.youSpoke ?? [], previous: previousContext(fresh, chunk.index) }
            : {}),
        });
        const text = answer.text.trim();
        const segments = answer.segments && answer.segments.length > 0 ? answer.segments : parseSpeakerLines(text);
        setChunk(meeting.id, chunk.index, { state: 'done', text, ...(segments ? { segments } : {}) });
      } catch (e) {
        setChunk(meeting.id, chunk.index, { state: 'failed' }, { error: e instanceof ServiceError ? e.message : PIECE_FAILED });
        if (e instanceof ServiceError && e.kind === 'auth') return;
      }
      await finishMeeting(meeting.id);
    }
  } finally {
    queueRunning = false;
  }
}

// ---- synchronisation with the recorder ----------------------------------------------------------------

async function recordingStatus(): Promise<RecordingStatus | null> {
  try {
    const s = await invoke<RecordingStatus | null>('recording_status');
    return s && typeof s.id === 'string' ? s : null;
  } catch {
    return null;
  }
}

export async function syncRecordingStatus(now: () => number = Date.now): Promise<RecordingStatus | null> {
  const status = await recordingStatus();
  const list = loadMeetings();
  const t = now();
  let changed = false;
  const next = list.map((m): Meeting => {
    if (m.source !== 'live') return m;
    if (status && m.id === status.id) {
      if (m.status === 'recording') return m;
      changed = true;
      const back: Meeting = { ...m, status: 'recording', complete: false };
      delete back.error;
      return back;
    }
    if (m.status !== 'recording' && m.complete) return m;
    const since = m.stoppedAt ?? t;
    if (t - since < DONE_WAIT_MS) {
      if (m.status !== 'recording' && m.stoppedAt !== undefined) return m;
      changed = true;
      return { ...m, status: 'transcribing', stoppedAt: since };
    }
    changed = true;
    if (m.chunks.length > 0) return { ...m, status: 'transcribing', complete: true };
    return { ...m, status: 'error', complete: true, error: STOPPED_EARLY };
  });
  if (status && starting === 0 && !deleted.has(status.id) && !next.some((m) => m.id === status.id)) {
    const event = currentEvent(status.startedAt);
    const meeting = newMeeting(status.id, 'live', undefined, event?.title || undefined, status.startedAt);
    if (event && event.attendees.length > 0) meeting.attendees = [...event.attendees];
    next.unshift(meeting);
    changed = true;
  }
  if (changed) {
    saveMeetings(next);
    for (const m of next) if (m.complete && m.status === 'transcribing') await finishMeeting(m.id);
    void runTranscriptionQueue();
  }
  return status;
}

/** Runs the event now, or holds it while an import that may own it has not replied. */
function forRecord(id: string, run: () => void): void {
  if (deleted.has(id)) return;
  if (!has(id) && importing > 0) {
    held.push(() => forRecord(id, run));
    return;
  }
  run();
}

export function onAudioChunk(e: AudioChunk): void {
  if (!e || typeof e.id !== 'string') return;
  forRecord(e.id, () => {
    if (!has(e.id)) {
      addMeeting(newMeeting(e.id, 'live'));
      void syncRecordingStatus();
    }
    const chunk: MeetingChunk = {
      index: e.index,
      path: e.path,
      seconds: e.seconds,
      youSpoke: Array.isArray(e.youSpoke) ? e.youSpoke : [],
      state: 'pending',
    };
    updateMeeting(e.id, (m) => ({ ...m, seconds: m.seconds + e.seconds, chunks: [...m.chunks, chunk] }));
    void runTranscriptionQueue();
  });
}

export function onAudioDone(e: AudioDone): void {
  if (!e || typeof e.id !== 'string') return;
  forRecord(e.id, () => {
    updateMeeting(e.id, (m) => ({
      ...m,
      complete: true,
      seconds: e.seconds ? e.seconds : m.seconds,
      status: m.status === 'recording' ? 'transcribing' : m.status,
    }));
    void finishMeeting(e.id).then(() => runTranscriptionQueue());
  });
}

/** An import's error ends it; a live recording goes on after a lost piece, showing the error. */
export function onAudioError(e: AudioError): void {
  if (!e || typeof e.id !== 'string') return;
  forRecord(e.id, () => {
    updateMeeting(e.id, (m) =>
      m.source === 'live'
        ? { ...m, error: e.message }
        : { ...m, status: 'error', complete: true, error: e.message },
    );
  });
}

/** At the page's start: work cut short by a reload goes back to waiting or counts as failed. */
export function recoverInterrupted(): void {
  const list = loadMeetings();
  let changed = false;
  const next = list.map((m) => {
    const stuck = m.chunks.some((c) => c.state === 'working');
    if (!stuck && m.summaryState !== 'working' && m.tasksState !== 'working') return m;
    changed = true;
    return {
      ...m,
      chunks: m.chunks.map((c) => (c.state === 'working' ? { ...c, state: 'pending' as const } : c)),
      ...(m.summaryState === 'working' ? { summaryState: 'failed' as const } : {}),
      ...(m.tasksState === 'working' ? { tasksState: 'failed' as const } : {}),
    };
  });
  if (changed) saveMeetings(next);
}

interface PiecesOnDisk {
  active: boolean;
  chunks: { index: number; path: string; seconds: number }[];
}

/**
 * At the page's start: pieces that were written as the program ended never reached the page as
 * events; they are taken from the recording's folder. A live record then follows the rules of a
 * recording that vanished; an import cut short ends in "error", its unwritten pieces waiting for a retry.
 */
export async function recoverPiecesOnDisk(): Promise<void> {
  for (const m of loadMeetings()) {
    if (m.complete) continue;
    let found: PiecesOnDisk;
    try {
      found = await invoke<PiecesOnDisk>('recording_pieces', { id: m.id });
    } catch {
      continue;
    }
    if (!found || found.active || !Array.isArray(found.chunks)) continue;
    const failed = m.source === 'file';
    updateMeeting(m.id, (r) => {
      const known = new Set(r.chunks.map((c) => c.index));
      const added: MeetingChunk[] = found.chunks
        .filter((c) => !known.has(c.index))
        .map((c) => ({ index: c.index, path: c.path, seconds: c.seconds, youSpoke: [], state: failed ? 'failed' : 'pending' }));
      const seconds = r.seconds + added.reduce((sum, c) => sum + c.seconds, 0);
      if (!failed) return { ...r, seconds, chunks: [...r.chunks, ...added] };
      const chunks = [...r.chunks, ...added].map((c) => (c.state === 'done' ? c : { ...c, state: 'failed' as const }));
      return { ...r, seconds, chunks, status: 'error', complete: true, error: IMPORT_CUT_SHORT };
    });
  }
}

/** The main window's background part: the status poll, the recorder's events and the queue. */
export function useRecordingSync(): void {
  useEffect(() => {
    let alive = true;
    recoverInterrupted();
    void (async () => {
      await recoverPiecesOnDisk();
      if (!alive) return;
      await syncRecordingStatus();
      if (!alive) return;
      void runTranscriptionQueue();
      for (const m of loadMeetings()) await finishMeeting(m.id);
    })();
    const poll = setInterval(() => void syncRecordingStatus(), POLL_MS);
    const offs = [
      listen('recording-started', () => void syncRecordingStatus()),
      listen<AudioChunk>('audio-chunk', onAudioChunk),
      listen<AudioDone>('audio-done', onAudioDone),
      listen<AudioError>('audio-error', onAudioError),
    ];
    return () => {
      alive = false;
      clearInterval(poll);
      for (const off of offs) off();
    };
  }, []);
}
