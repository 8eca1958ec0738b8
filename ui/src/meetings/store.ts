// The meeting records (a large store), newest first, one per recording identifier.
import type { Store } from '../stores/store';
import { keys, meetingsStore } from '../stores/keys';
import { loadSettings } from '../stores/settings';

export type MeetingStatus = 'recording' | 'transcribing' | 'ready' | 'error';
export type ChunkState = 'pending' | 'working' | 'done' | 'failed';
export type WorkState = 'working' | 'done' | 'failed';

export interface SpeakerSegment {
  speaker: string;
  text: string;
}

export interface MeetingChunk {
  index: number;
  path: string;
  seconds: number;
  youSpoke: [number, number][];
  state: ChunkState;
  text?: string;
  segments?: SpeakerSegment[];
}

export interface Meeting {
  id: string;
  title: string;
  source: 'live' | 'file';
  fileName?: string;
  createdAt: number;
  seconds: number;
  status: MeetingStatus;
  complete: boolean;
  chunks: MeetingChunk[];
  language: string;
  attendees?: string[];
  stoppedAt?: number;
  error?: string;
  speakerNames?: Record<string, string>;
  notes?: string;
  summary?: string;
  summaryState?: WorkState;
  tasksState?: WorkState;
}

export const MEETINGS_KEY = keys.meetings;
/** The in-page event of a save (no "-changed" suffix, unlike the other stores). */
export const MEETINGS_EVENT = 'lettrick-meetings';
const store = meetingsStore as unknown as Store<Meeting[]>;

export const loadMeetings = (): Meeting[] => store.load();

/** Writes the whole list; a refused save is shown in the main window and changes nothing stored. */
export const saveMeetings = (list: Meeting[]): void => void store.save(list);

export function updateMeeting(id: string, change: (m: Meeting) => Meeting): void {
  saveMeetings(loadMeetings().map((m) => (m.id === id ? change(m) : m)));
}

export const findMeeting = (id: string): Meeting | undefined => loadMeetings().find((m) => m.id === id);

/** Puts the record at the front, unless one with its identifier exists already. */
export function addMeeting(meeting: Meeting): void {
  const list = loadMeetings();
  if (list.some((m) => m.id === meeting.id)) return;
  saveMeetings([meeting, ...list]);
}

export const useMeetings = (): Meeting[] => store.use();

export function defaultMeetingTitle(date: Date = new Date()): string {
  const day = date.toLocaleDateString(undefined, { day: 'numeric', month: 'short' });
  const time = date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
  return `Meeting, ${day} at ${time}`;
}

/** The file name less a last extension (".mp3"); a name that is only a dot and an extension gives "". */
export const withoutExtension = (name: string): string => name.replace(/\.[^.]+$/, '');

/** The last component of a path, split at "/" and "\". */
export const baseName = (path: string): string => path.split(/[\\/]/).pop() ?? '';

export function newMeeting(id: string, source: 'live' | 'file', fileName?: string, title?: string, now: number = Date.now()): Meeting {
  const meeting: Meeting = {
    id,
    title: title ?? (fileName !== undefined ? withoutExtension(fileName) : defaultMeetingTitle(new Date(now))),
    source,
    createdAt: now,
    seconds: 0,
    status: source === 'live' ? 'recording' : 'transcribing',
    complete: false,
    chunks: [],
    language: loadSettings().meetingLanguage,
  };
  if (fileName !== undefined) meeting.fileName = fileName;
  return meeting;
}
