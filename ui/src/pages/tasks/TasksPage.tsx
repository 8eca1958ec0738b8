import { useState } from 'react';
import { CalendarPlus, Circle, CircleCheck, Plus, Trash2 } from 'lucide-react';
import { PageHeader } from '../../components/primitives';
import { localDateKey } from '../../stores/settings';
import {
  addTask, bucketOrder, buckets, clearDoneTasks, exportTaskToCalendar, removeTask, taskBucket, updateTask, useTasks, type Task,
} from '../../tasks/tasks';
import type { PageProps } from '../types';
import './tasks.css';

export const EXPORT_FAILED = 'The calendar app could not be opened.';

function TaskRow({ task, onExportError }: { task: Task; onExportError: (text: string) => void }) {
  const [title, setTitle] = useState(task.title);
  const [editing, setEditing] = useState(false);
  const shown = editing ? title : task.title;
  const detail = [task.owner ?? '', task.meetingTitle ? `from ${task.meetingTitle}` : ''].filter((s) => s !== '').join(', ');

  const commit = () => {
    setEditing(false);
    if (title.trim() !== '') updateTask(task.id, { title: title.trim() });
    setTitle(title.trim() !== '' ? title.trim() : task.title);
  };

  return (
    <li className={task.done ? 'task-row done' : 'task-row'}>
      <button
        type="button"
        role="checkbox"
        aria-checked={task.done}
        className="task-check"
        aria-label={task.done ? 'Mark as not done' : 'Mark as done'}
        onClick={() => updateTask(task.id, { done: !task.done })}
      >
        {task.done ? <CircleCheck size={18} aria-hidden="true" /> : <Circle size={18} aria-hidden="true" />}
      </button>
      <div className="task-main">
        <input
          className="task-title"
          aria-label="Task"
          value={shown}
          onFocus={() => {
            setTitle(task.title);
            setEditing(true);
          }}
          onChange={(e) => setTitle(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
          }}
        />
        {detail !== '' && <span className="row-detail">{detail}</span>}
      </div>
      <input
        type="date"
        className="task-date"
        aria-label="Due date"
        value={task.due ?? ''}
        onChange={(e) => updateTask(task.id, { due: e.target.value === '' ? undefined : e.target.value })}
      />
      <button
        type="button"
        className="icon-btn"
        title="Add to calendar"
        aria-label="Add to calendar"
        onClick={() => {
          onExportError('');
          exportTaskToCalendar(task).catch(() => onExportError(EXPORT_FAILED));
        }}
      >
        <CalendarPlus size={15} aria-hidden="true" />
      </button>
      <button type="button" className="icon-btn" title="Delete" aria-label="Delete" onClick={() => removeTask(task.id)}>
        <Trash2 size={15} aria-hidden="true" />
      </button>
    </li>
  );
}

export function TasksPage({ navigate }: PageProps) {
  const all = useTasks();
  const [title, setTitle] = useState('');
  const [due, setDue] = useState('');
  const [error, setError] = useState('');
  const today = localDateKey();

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (title.trim() === '') return;
    addTask(due === '' ? { title } : { title, due });
    setTitle('');
    setDue('');
  };

  const groups = buckets
    .map((b) => ({ ...b, tasks: all.filter((t) => taskBucket(t, today) === b.bucket).sort(bucketOrder) }))
    .filter((g) => g.tasks.length > 0);

  return (
    <>
      <PageHeader title="Tasks" lede="Your to-dos, and the action items Lettrick finds in your meetings." />
      <form className="panel task-add" onSubmit={submit}>
        <Plus size={16} className="faint" aria-hidden="true" />
        <input className="task-add-title" placeholder="Add a task" aria-label="New task" value={title} onChange={(e) => setTitle(e.target.value)} />
        <input type="date" className="task-date" aria-label="Due date" min={today} value={due} onChange={(e) => setDue(e.target.value)} />
        <button type="submit" className="btn btn-primary" disabled={title.trim() === ''}>
          Add
        </button>
      </form>
      {error !== '' && (
        <p className="write-error" role="alert">
          {error}
        </p>
      )}
      {groups.length === 0 ? (
        <p className="empty-note">
          Nothing to do. Tasks from your meetings land here too.{' '}
          <button type="button" className="link-btn" onClick={() => navigate('meetings')}>
            Go to Meetings
          </button>
        </p>
      ) : (
        groups.map((g) => (
          <section key={g.bucket} className="group" data-bucket={g.bucket}>
            <div className="detail-bar">
              <h2 className={g.bucket === 'overdue' ? 'group-title overdue' : 'group-title'}>
                {g.heading} <span className="count">{g.tasks.length}</span>
              </h2>
              {g.bucket === 'done' && (
                <button type="button" className="link-btn" onClick={clearDoneTasks}>
                  Clear done
                </button>
              )}
            </div>
            <ul className="panel group-body plain-list task-list">
              {g.tasks.map((t) => (
                <TaskRow key={t.id} task={t} onExportError={setError} />
              ))}
            </ul>
          </section>
        ))
      )}
    </>
  );
}
