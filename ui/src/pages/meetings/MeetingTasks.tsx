// The tasks found in a meeting, under its summary.
import { useState } from 'react';
import { Loader2 } from 'lucide-react';
import { findMeetingTasks } from '../../meetings/meetings';
import type { Meeting } from '../../meetings/store';
import { updateTask, useTasks } from '../../meetings/tasks';

export function MeetingTasks({ meeting, navigate }: { meeting: Meeting; navigate: (id: string) => void }) {
  const tasks = useTasks().filter((t) => t.meetingId === meeting.id);
  const [said, setSaid] = useState('');
  const working = meeting.tasksState === 'working';
  const find = async () => {
    setSaid('');
    const n = await findMeetingTasks(meeting.id);
    setSaid(n > 0 ? `Added ${n} to Tasks.` : 'No new tasks found.');
  };
  return (
    <section className="meeting-tasks">
      <div className="tasks-head">
        <h3>Tasks from this meeting</h3>
        <button type="button" className="btn" disabled={working || meeting.status !== 'ready'} onClick={() => void find()}>
          {working && <Loader2 size={14} className="spin" aria-hidden="true" />}
          Find tasks
        </button>
      </div>
      {said !== '' && (
        <p className="tasks-said" role="status">
          {said}{' '}
          <button type="button" className="link-btn" onClick={() => navigate('tasks')}>
            Open Tasks
          </button>
        </p>
      )}
      {tasks.length > 0 ? (
        <ul className="plain-list task-list">
          {tasks.map((t) => (
            <li key={t.id} className={t.done ? 'task done' : 'task'}>
              <input type="checkbox" checked={t.done} aria-label={t.done ? 'Mark as not done' : 'Mark as done'} onChange={() => updateTask(t.id, { done: !t.done })} />
              <span className="row-text">
                <span className="row-title">{t.title}</span>
                {(t.owner || t.due) && <span className="row-detail">{[t.owner, t.due ? `due ${t.due}` : ''].filter(Boolean).join(', ')}</span>}
              </span>
            </li>
          ))}
        </ul>
      ) : (
        <p className="faint">{working ? 'Looking for action items…' : 'None yet.'}</p>
      )}
    </section>
  );
}
