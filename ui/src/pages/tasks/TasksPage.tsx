import { useState } from 'react';
import { CalendarPlus, Circle, CircleAlert, CircleCheck, Plus, Trash2, X } from 'lucide-react';
import { PageHeader } from '../../components/primitives';
import { opener } from '../../native';
import { localDateKey } from '../../stores/settings';
import {
  addTask, bucketOrder, buckets, clearDoneTasks, exportTaskToCalendar, removeTask, taskBucket, updateTask, useTasks, type Task,
} from '../../tasks/tasks';
import type { PageProps } from '../types';
import './tasks.css';

export const EXPORT_FAILED = 'The calendar app could not be opened.';
/** How the native side names the written file when it could not open it. */
const SAVED_AT = '\nThe file is saved at ';

/** A failed export: the file's path when it was written all the same. */
interface ExportFailure {
  saved: string | null;
}

function exportFailure(error: unknown): ExportFailure {
  const text = String(error);
  const at = text.lastIndexOf(SAVED_AT);
  return { saved: at < 0 ? null : text.slice(at + SAVED_AT.length) };
}

/** A date input that reads "No date" while empty (WebKit draws today's date in grey otherwise). */
function DueDate({ value, min, onChange }: { value: string; min?: string; onChange: (value: string) => void }) {
  return (
    <span className={value === '' ? 'task-date-box empty' : 'task-date-box'}>
      <input type="date" className="task-date" aria-label="Due date" min={min} value={value} onChange={(e) => onChange(e.target.value)} />
      {value === '' && (
        <span className="task-date-none" aria-hidden="true">
          No date
        </span>
      )}
    </span>
  );
}

function ExportBanner({ failure, onDismiss }: { failure: ExportFailure; onDismiss: () => void }) {
  const [openError, setOpenError] = useState('');
  return (
    <div className="notice notice-error" role="alert" data-notice="export">
      <CircleAlert size={16} aria-hidden="true" />
      <span className="notice-body">
        {EXPORT_FAILED}
        {failure.saved !== null && (
          <>
            {' '}
            The file is saved at <span className="export-path">{failure.saved}</span>.
            <button
              type="button"
              className="link-btn"
              onClick={() => opener.revealItemInDir(failure.saved!).then(() => setOpenError(''), (e) => setOpenError(String(e)))}
            >
              Open folder
            </button>
            {openError !== '' && <span className="export-open-error">{`\n${openError}`}</span>}
          </>
        )}
      </span>
      <button type="button" className="notice-close" aria-label="Dismiss" title="Dismiss" onClick={onDismiss}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

function TaskRow({ task, onExport }: { task: Task; onExport: (failure: ExportFailure | null) => void }) {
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
      <DueDate value={task.due ?? ''} onChange={(v) => updateTask(task.id, { due: v === '' ? undefined : v })} />
      <button
        type="button"
        className="icon-btn"
        title="Add to calendar"
        aria-label="Add to calendar"
        onClick={() => {
          onExport(null);
          exportTaskToCalendar(task).catch((e) => onExport(exportFailure(e)));
        }}
      >
        <CalendarPlus size={15} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="icon-btn"
        title="Delete"
        aria-label="Delete"
        onClick={() => {
          onExport(null);
          removeTask(task.id);
        }}
      >
        <Trash2 size={15} aria-hidden="true" />
      </button>
    </li>
  );
}

export function TasksPage({ navigate }: PageProps) {
  const all = useTasks();
  const [title, setTitle] = useState('');
  const [due, setDue] = useState('');
  const [failure, setFailure] = useState<ExportFailure | null>(null);
  const today = localDateKey();

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (title.trim() === '') return;
    addTask(due === '' ? { title } : { title, due });
    setFailure(null);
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
        <DueDate value={due} min={today} onChange={setDue} />
        <button type="submit" className="btn btn-primary" disabled={title.trim() === ''}>
          Add
        </button>
      </form>
      {failure !== null && <ExportBanner failure={failure} onDismiss={() => setFailure(null)} />}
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
                <TaskRow key={t.id} task={t} onExport={setFailure} />
              ))}
            </ul>
          </section>
        ))
      )}
    </>
  );
}
