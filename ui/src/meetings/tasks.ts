// What the meetings take from the task list and the reminders; the one place they are imported.
import { extractTasks } from '../service/client';
import { tasksStore } from '../stores/keys';
import type { Store } from '../stores/store';
import { localDateKey } from '../stores/settings';

export interface Task {
  id: string;
  title: string;
  done: boolean;
  createdAt: number;
  due?: string;
  owner?: string;
  meetingId?: string;
  meetingTitle?: string;
}

const tasks = tasksStore as unknown as Store<Task[]>;
export const useTasks = (): Task[] => tasks.use();

export function updateTask(id: string, changes: Partial<Omit<Task, 'id'>>): void {
  tasks.save(tasks.load().map((t) => (t.id === id ? { ...t, ...changes } : t)));
}

export async function addMeetingTasks(meeting: { id: string; title: string }, transcript: string): Promise<number> {
  const found = await extractTasks(transcript, localDateKey());
  const known = new Set(tasks.load().filter((t) => t.meetingId === meeting.id).map((t) => t.title.toLowerCase()));
  const now = Date.now();
  const added: Task[] = found
    .filter((f) => !known.has(f.title.toLowerCase()))
    .map((f, i) => ({
      id: `task-${now.toString(36)}-${i}-${Math.random().toString(36).slice(2, 7)}`,
      title: f.title,
      done: false,
      createdAt: now,
      ...(f.due !== undefined ? { due: f.due } : {}),
      ...(f.owner !== undefined ? { owner: f.owner } : {}),
      meetingId: meeting.id,
      meetingTitle: meeting.title,
    }));
  if (added.length > 0) tasks.save([...added, ...tasks.load()]);
  return added.length;
}

export function eventWhenText(event: { start: number; end: number }, now: number = Date.now()): string {
  const start = new Date(event.start);
  const today = new Date(now);
  const same = (a: Date, b: Date) => a.toDateString() === b.toDateString();
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  const day = same(start, today)
    ? 'Today'
    : same(start, tomorrow)
      ? 'Tomorrow'
      : start.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
  const time = (d: Date) => d.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
  return `${day}, ${time(start)} to ${time(new Date(event.end))}`;
}
