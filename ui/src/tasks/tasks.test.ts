import { beforeEach, describe, expect, it } from 'vitest';
import { installFetch, json, nativeError } from '../test/fetchStandIn';
import { keys } from '../stores/keys';
import {
  addMeetingTasks, addTask, bucketOrder, clearDoneTasks, escapeIcsText, exportTaskToCalendar, loadTasks, removeTask,
  taskBucket, taskCalendarText, updateTask, type Task,
} from './tasks';

const task = (more: Partial<Task> = {}): Task => ({ id: 'task-abc-12345', title: 'Ship it', done: false, createdAt: 1, ...more });
// 14:05:09 UTC on 10 March 2027, which is 10 March locally in every zone the tests run in.
const NOW = new Date(Date.UTC(2027, 2, 10, 14, 5, 9, 321));

beforeEach(() => localStorage.clear());

describe('store', () => {
  it('adds trimmed tasks at the front, refuses blank titles and dates that do not exist', () => {
    addTask({ title: '  First  ' }, 1000);
    addTask({ title: '   ' }, 2000);
    addTask({ title: 'Second', due: '2027-03-12' }, 3000);
    addTask({ title: 'Third', due: '2027-02-30' }, 4000);
    const [third, second, first] = loadTasks();
    expect(loadTasks()).toHaveLength(3);
    expect(first).toEqual({ id: expect.stringMatching(/^task-rs-[0-9a-z]{1,5}$/), title: 'First', done: false, createdAt: 1000 });
    expect(second).toMatchObject({ title: 'Second', due: '2027-03-12' });
    expect(third).not.toHaveProperty('due');
  });

  it('updates, removes and clears the done tasks', () => {
    addTask({ title: 'a', due: '2027-03-01' }, 1);
    addTask({ title: 'b' }, 2);
    const [b, a] = loadTasks();
    updateTask(a.id, { done: true, title: 'A' });
    updateTask(b.id, { due: '2027-04-31' });
    expect(loadTasks().find((t) => t.id === b.id)).not.toHaveProperty('due');
    updateTask(a.id, { due: undefined });
    expect(loadTasks().find((t) => t.id === a.id)).toEqual({ ...a, title: 'A', done: true, due: undefined });
    expect(loadTasks().find((t) => t.id === a.id)).not.toHaveProperty('due');
    clearDoneTasks();
    expect(loadTasks().map((t) => t.title)).toEqual(['b']);
    removeTask(b.id);
    expect(localStorage.getItem(keys.tasks)).toBe('[]');
  });
});

describe('buckets', () => {
  it.each([
    [{ due: '2027-03-09' }, 'overdue'],
    [{ due: '2026-12-31' }, 'overdue'],
    [{ due: '2027-03-10' }, 'today'],
    [{ due: '2027-03-11' }, 'upcoming'],
    [{}, 'someday'],
    [{ done: true, due: '2027-03-01' }, 'done'],
    [{ done: true }, 'done'],
  ])('%o is %s', (more, bucket) => {
    expect(taskBucket(task(more), '2027-03-10')).toBe(bucket);
  });

  it('sorts by date with undated last, then newest first', () => {
    const list = [task({ id: 'u1', createdAt: 5 }), task({ id: 'd2', due: '2027-03-02', createdAt: 1 }), task({ id: 'd1', due: '2027-03-01', createdAt: 1 }),
      task({ id: 'd2new', due: '2027-03-02', createdAt: 9 }), task({ id: 'u2', createdAt: 7 })];
    expect([...list].sort(bucketOrder).map((t) => t.id)).toEqual(['d1', 'd2new', 'd2', 'u2', 'u1']);
  });
});

describe('tasks from a meeting', () => {
  it('adds only titles this meeting has not given, ignoring case, in the order returned', async () => {
    let answer: unknown[] = [];
    const f = installFetch({ '/v1/ai/tasks': () => json({ tasks: answer }) });
    addTask({ title: 'Mine' }, 1);
    answer = [{ title: 'Send notes', owner: 'Sam', due: '2027-03-12' }, { title: 'Book room' }];
    expect(await addMeetingTasks({ id: 'm1', title: 'Standup' }, 'transcript')).toBe(2);
    answer = [{ title: 'SEND NOTES' }, { title: 'Call Ana' }, { title: 'Call Ana' }];
    expect(await addMeetingTasks({ id: 'm1', title: 'Standup' }, 'transcript')).toBe(2);
    answer = [{ title: 'Send notes' }];
    expect(await addMeetingTasks({ id: 'm2', title: 'Review' }, 'transcript')).toBe(1);
    expect(loadTasks().map((t) => [t.title, t.meetingId ?? null])).toEqual([
      ['Send notes', 'm2'], ['Call Ana', 'm1'], ['Call Ana', 'm1'], ['Send notes', 'm1'], ['Book room', 'm1'], ['Mine', null],
    ]);
    expect(loadTasks()[3]).toMatchObject({ owner: 'Sam', due: '2027-03-12', meetingTitle: 'Standup', done: false });
    expect(f.to('/v1/ai/tasks')[0].body).toMatchObject({ text: 'transcript' });
  });

  it('passes a failed request on and adds nothing', async () => {
    installFetch({ '/v1/ai/tasks': () => json({ error: 'nope' }, 500) });
    await expect(addMeetingTasks({ id: 'm1', title: 'x' }, 't')).rejects.toBeTruthy();
    expect(loadTasks()).toEqual([]);
  });
});

/** YYYYMMDD of the local date `days` after NOW's. */
const localDay = (days: number) => {
  const d = new Date(NOW);
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
};

describe('calendar file', () => {
  it('is the all-day event, byte for byte', () => {
    const t = task({ title: 'Plan Q2; budget, team \\ ops', due: '2027-03-18', owner: 'Sam', meetingTitle: 'Standup, Monday' });
    expect(taskCalendarText(t, NOW)).toBe(
      'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Lettrick//Lettrick//EN\r\nBEGIN:VEVENT\r\nUID:task-abc-12345@lettrick\r\n' +
        'DTSTAMP:20270310T140509Z\r\nDTSTART;VALUE=DATE:20270318\r\nDTEND;VALUE=DATE:20270319\r\n' +
        'SUMMARY:Plan Q2\\; budget\\, team \\\\ ops\r\nDESCRIPTION:Owner: Sam\\nFrom: Standup\\, Monday\r\nEND:VEVENT\r\nEND:VCALENDAR',
    );
  });

  it.each([
    ['the year end', '2027-12-31', '20271231', '20280101'],
    ['the spring clock change in Europe', '2027-03-28', '20270328', '20270329'],
    ['the spring clock change in America', '2027-03-14', '20270314', '20270315'],
    ['the autumn clock change', '2027-10-31', '20271031', '20271101'],
    ['a leap day', '2028-02-29', '20280229', '20280301'],
    // today is the machine's local date (already 11 March in Chatham at NOW)
    ['no date: today', undefined, localDay(0), localDay(1)],
  ])('on %s', (_name, due, start, end) => {
    const text = taskCalendarText(task({ due }), NOW);
    expect(text).toContain(`\r\nDTSTART;VALUE=DATE:${start}\r\nDTEND;VALUE=DATE:${end}\r\n`);
    expect(text).not.toContain('DESCRIPTION');
  });

  it.each([
    ['line breaks of every kind', 'a\nb\r\nc\rd', 'a\\nb\\nc\\nd'],
    ['other controls dropped, tabs kept', 'a\u0000b\u0007c\u001bd\u007fe\tf', 'abcde\tf'],
    ['non-Latin text as it is', 'Café ☕ 会议', 'Café ☕ 会议'],
  ])('escapes %s', (_name, text, escaped) => {
    expect(escapeIcsText(text)).toBe(escaped);
  });

  it('goes to open_ics under the task title; a refusal reaches the caller', async () => {
    const f = installFetch({ '/__ipc/open_ics': () => json(null) });
    await exportTaskToCalendar(task({ title: 'Ship: v2/final' }));
    const body = f.to('/__ipc/open_ics')[0].body as { name: string; contents: string };
    expect(body.name).toBe('Ship: v2/final');
    expect(body.contents.startsWith('BEGIN:VCALENDAR\r\n')).toBe(true);
    installFetch({ '/__ipc/open_ics': () => nativeError('xdg-open found no application') });
    await expect(exportTaskToCalendar(task())).rejects.toBe('xdg-open found no application');
  });
});
