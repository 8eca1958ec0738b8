// The list of meetings that are not being recorded.
import { FileAudio, Mic } from 'lucide-react';
import type { Meeting } from '../../meetings/store';
import { formatDuration } from '../../meetings/transcript';
import { MeetingStatusPill } from './MeetingParts';
import { dayText } from './meetingText';

function MeetingRow({ meeting, onOpen }: { meeting: Meeting; onOpen: () => void }) {
  const Icon = meeting.source === 'file' ? FileAudio : Mic;
  return (
    <button type="button" className="meeting-row" onClick={onOpen}>
      <span className="icon-box meeting-icon">
        <Icon size={16} aria-hidden="true" />
      </span>
      <span className="row-text">
        <span className="row-title">{meeting.title}</span>
        <span className="row-detail">
          {dayText(meeting.createdAt)}
          {meeting.seconds ? `, ${formatDuration(meeting.seconds)}` : ''}
        </span>
      </span>
      <MeetingStatusPill meeting={meeting} />
    </button>
  );
}

export function MeetingList({ meetings, onOpen }: { meetings: Meeting[]; onOpen: (id: string) => void }) {
  const done = meetings.filter((m) => m.status !== 'recording');
  return done.length === 0 ? (
    <p className="faint empty-list">Your recordings and their notes will show here.</p>
  ) : (
    <div className="panel group-body meeting-list">
      {done.map((m) => (
        <MeetingRow key={m.id} meeting={m} onOpen={() => onOpen(m.id)} />
      ))}
    </div>
  );
}
