// The to-do list: the user's own tasks and those taken from meetings, newest first.
import { commands } from '../native';
import { extractTasks } from '../service/client';
import { tasksStore } from '../stores/keys';
import type { Store } from '../stores/store';
import { isDateKey, localDateKey } from '../stores/settings';

export interface Task {
  id: string;
  title: string;
  done: boolean;
  createdAt: number;
  /** Local date, YYYY-MM-DD. */
  due?: string;
  owner?: string;
  meetingId?: string;
  meetingTitle?: string;
}

export type Bucket = 'overdue' | 'today' | 'upcoming' | 'someday' | 'done';

export const buckets: { bucket: Bucket; heading: string }[] = [
  { bucket: 'overdue', heading: 'Overdue' },
  { bucket: 'today', heading: 'Today' },
  { bucket: 'upcoming', heading: 'Coming up' },
  { bucket: 'someday', heading: 'No date' },
  { bucket: 'done', heading: 'Done' },
];

export const tasks = tasksStore as unknown as Store<Task[]>;
export const loadTasks = (): Task[] => tasks.load();
export const useTasks = (): Task[] => tasks.use();

export const newTaskId = (now: number = Date.now()): string =>
  `task-${now.toString(36)}-${Math.random().toString(36).slice(2, 7)}`;

/** Adds a task at the front; a blank title adds nothing, a due date that is no real date is left out. */
export function addTask({ title, due }: { title: string; due?: string }, now: number = Date.now()): void {
  const trimmed = title.trim();
  if (trimmed === '') return;
  const task: Task = { id: newTaskId(now), title: trimmed, done: false, createdAt: now };
  if (isDateKey(due)) task.due = due;
  tasks.save([task, ...loadTasks()]);
}

/** Merges the fields into the task; `due: undefined` removes the date, a date that is not real is ignored. */
export function updateTask(id: string, changes: Partial<Omit<Task, 'id'>>): void {
  const next = { ...changes };
  if ('due' in next && next.due !== undefined && !isDateKey(next.due)) delete next.due;
  tasks.save(
    loadTasks().map((t) => {
      if (t.id !== id) return t;
      const merged: Task = { ...t, ...next };
      if ('due' in next && next.due === undefined) delete merged.due;
      return merged;
    }),
  );
}

export const removeTask = (id: string): void => void tasks.save(loadTasks().filter((t) => t.id !== id));
export const clearDoneTasks = (): void => void tasks.save(loadTasks().filter((t) => !t.done));

/**
 * Asks the service for the transcript's tasks and adds those whose title (ignoring case) this
 * meeting has not given yet; returns how many were added. A failed request goes to the caller.
 */
export async function addMeetingTasks(meeting: { id: string; title: string }, transcript: string): Promise<number> {
  const found = await extractTasks(transcript, localDateKey());
  const known = new Set(loadTasks().filter((t) => t.meetingId === meeting.id).map((t) => t.title.toLowerCase()));
  const now = Date.now();
  const added: Task[] = found
    .filter((f) => !known.has(f.title.toLowerCase()))
    .map((f) => ({
      id: newTaskId(now),
      title: f.title,
      done: false,
      createdAt: now,
      ...(f.due !== undefined ? { due: f.due } : {}),
      ...(f.owner !== undefined ? { owner: f.owner } : {}),
      meetingId: meeting.id,
      meetingTitle: meeting.title,
    }));
  if (added.length > 0) tasks.save([...added, ...loadTasks()]);
  return added.length;
}

export function taskBucket(task: Task, today: string = localDateKey()): Bucket {
  if (task.done) return 'done';
  if (!task.due) return 'someday';
  if (task.due < today) return 'overdue';
  return task.due === today ? 'today' : 'upcoming';
}

/** Dated tasks first by date, then newest first. */
export const bucketOrder = (a: Task, b: Task): number => {
  const da = a.due ?? '9';
  const db = b.due ?? '9';
  if (da !== db) return da < db ? -1 : 1;
  return b.createdAt - a.createdAt;
};

// ---- calendar export --------------------------------------------------------------------------

/** RFC 5545 TEXT: backslash, semicolon and comma escaped, line breaks as "\n", other controls dropped. */
export function escapeIcsText(text: string): string {
  return text
    .replace(/\\/g, '\\\\')
    .replace(/;/g, '\\;')
    .replace(/,/g, '\\,')
    .replace(/\r\n|\r|\n/g, '\\n')
    .replace(/[\x00-\x08\x0b-\x1f\x7f]/g, '');
}

/** The day after a YYYY-MM-DD date, by the calendar (local noon plus one day). */
function nextDay(date: string): string {
  const [y, m, d] = date.split('-').map(Number);
  const noon = new Date(2000, m - 1, d, 12);
  noon.setFullYear(y);
  noon.setDate(noon.getDate() + 1);
  return localDateKey(noon);
}

/** The task as an all-day event on its due date (today without one). */
export function taskCalendarText(task: Task, now: Date = new Date()): string {
  const date = isDateKey(task.due) ? task.due : localDateKey(now);
  const compact = (d: string) => d.replace(/-/g, '');
  const stamp = now.toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
  const about = [task.owner ? `Owner: ${task.owner}` : '', task.meetingTitle ? `From: ${task.meetingTitle}` : ''].filter((s) => s !== '');
  const lines = [
    'BEGIN:VCALENDAR',
    'VERSION:2.0',
    'PRODID:-//Lettrick//Lettrick//EN',
    'BEGIN:VEVENT',
    `UID:${task.id}@lettrick`,
    `DTSTAMP:${stamp}`,
    `DTSTART;VALUE=DATE:${compact(date)}`,
    `DTEND;VALUE=DATE:${compact(nextDay(date))}`,
    `SUMMARY:${escapeIcsText(task.title)}`,
    ...(about.length > 0 ? [`DESCRIPTION:${escapeIcsText(about.join('\n'))}`] : []),
    'END:VEVENT',
    'END:VCALENDAR',
  ];
  return lines.join('\r\n');
}

/** Writes the task's calendar file and opens it with the calendar application. */
export async function exportTaskToCalendar(task: Task): Promise<void> {
  await commands.openIcs(task.title, taskCalendarText(task));
}
