// One meeting: title, notices, the summary, transcript and notes tabs, copy, export and delete.
import { useState } from 'react';
import { ArrowLeft, Check, Copy, Download, Loader2, Trash2, TriangleAlert } from 'lucide-react';
import { deleteMeeting, renameMeeting, retryMeeting, summarizeMeeting, PIECE_FAILED } from '../../meetings/meetings';
import type { Meeting } from '../../meetings/store';
import { formatDuration, speakerName, transcriptLines, transcriptText } from '../../meetings/transcript';
import { clipboard, dialog, invoke } from '../../native';
import { MeetingNotesBox } from './MeetingParts';
import { MeetingTasks } from './MeetingTasks';
import { doneCount, exportFileName, exportText, messageOf, speakerClass } from './meetingText';
import { SpeakerNamesEditor } from './SpeakerNamesEditor';

type Tab = 'summary' | 'transcript' | 'notes';

export function MeetingDetail({ meeting, onBack, navigate }: { meeting: Meeting; onBack: () => void; navigate: (id: string) => void }) {
  const [tab, setTab] = useState<Tab>(meeting.summary || meeting.status === 'ready' ? 'summary' : 'transcript');
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [copied, setCopied] = useState(false);
  const [exportError, setExportError] = useState('');
  const transcribing = meeting.status === 'transcribing';
  const failedPiece = meeting.chunks.some((c) => c.state === 'failed');
  const transcript = transcriptText(meeting);
  const tabText = tab === 'summary' ? meeting.summary ?? '' : tab === 'notes' ? meeting.notes ?? '' : transcript;
  const lines = transcriptLines(meeting);

  const copy = async () => {
    await clipboard.writeText(tabText).catch(() => {});
    setCopied(true);
    setTimeout(() => setCopied(false), 1500);
  };
  const exportMeeting = async () => {
    setExportError('');
    try {
      const path = await dialog.save({
        title: 'Export the meeting',
        defaultPath: exportFileName(meeting.title),
        startIn: 'documents',
        filters: [{ name: 'Text', extensions: ['md', 'txt'] }],
      });
      if (!path) return;
      await invoke('save_text', { path, contents: exportText(meeting) });
    } catch (e) {
      setExportError(`Could not export: ${messageOf(e)}`);
    }
  };

  const meta = [
    new Date(meeting.createdAt).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' }),
    meeting.seconds ? `, ${formatDuration(meeting.seconds)}` : '',
    meeting.source === 'file' && meeting.fileName ? `, from ${meeting.fileName}` : '',
  ].join('');

  return (
    <div className="page meeting-detail">
      <button type="button" className="back-link" onClick={onBack}>
        <ArrowLeft size={15} aria-hidden="true" /> Meetings
      </button>
      <div className="detail-head">
        <input
          key={meeting.title}
          className="title-field"
          aria-label="Title"
          defaultValue={meeting.title}
          onBlur={(e) => renameMeeting(meeting.id, e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
          }}
        />
        <p className="detail-meta">{meta}</p>
      </div>
      {transcribing && (
        <div className="notice" role="status">
          <Loader2 size={16} className="spin" aria-hidden="true" />
          <span className="notice-body">
            {meeting.chunks.length > 0 ? `Writing down ${doneCount(meeting)} of ${meeting.chunks.length} parts…` : 'Reading the file…'}
          </span>
        </div>
      )}
      {(meeting.error || failedPiece) && (
        <div className="notice notice-error" role="alert">
          <TriangleAlert size={16} aria-hidden="true" />
          <span className="notice-body">{meeting.error || PIECE_FAILED}</span>
          {failedPiece && (
            <button type="button" className="btn" onClick={() => retryMeeting(meeting.id)}>
              Try again
            </button>
          )}
        </div>
      )}
      <div className="detail-bar">
        <div className="tabs" role="tablist">
          {(
            [
              ['summary', 'Summary'],
              ['transcript', 'Transcript'],
              ['notes', 'My notes'],
            ] as [Tab, string][]
          ).map(([key, label]) => (
            <button key={key} type="button" role="tab" aria-selected={tab === key} className={tab === key ? 'tab on' : 'tab'} onClick={() => setTab(key)}>
              {label}
            </button>
          ))}
        </div>
        <div className="detail-actions">
          <button type="button" className="btn" disabled={tabText.trim() === ''} onClick={() => void copy()}>
            {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />} Copy
          </button>
          <button type="button" className="btn" disabled={transcript === ''} onClick={() => void exportMeeting()}>
            <Download size={14} aria-hidden="true" /> Export
          </button>
          {confirmDelete ? (
            <button
              type="button"
              className="btn btn-danger"
              onClick={() => {
                void deleteMeeting(meeting.id);
                onBack();
              }}
            >
              Delete for good
            </button>
          ) : (
            <button type="button" className="btn" onClick={() => setConfirmDelete(true)}>
              <Trash2 size={14} aria-hidden="true" /> Delete
            </button>
          )}
        </div>
      </div>
      {exportError !== '' && (
        <p className="meetings-error" role="alert">
          {exportError}
        </p>
      )}
      <div className="tab-panel" role="tabpanel">
        {tab === 'notes' && <MeetingNotesBox meeting={meeting} placeholder="Your own notes about this meeting." />}
        {tab === 'summary' && (
          <>
            {meeting.summaryState === 'working' ? (
              <p className="faint">
                <Loader2 size={14} className="spin" aria-hidden="true" /> Summarising…
              </p>
            ) : meeting.summary ? (
              <>
                <div className="summary-text reading selectable">{meeting.summary}</div>
                <div>
                  <button type="button" className="btn" disabled={transcribing} onClick={() => void summarizeMeeting(meeting.id)}>
                    Summarise again
                  </button>
                </div>
              </>
            ) : (
              <>
                <p className="faint">
                  {meeting.summaryState === 'failed'
                    ? 'The summary could not be made.'
                    : transcribing
                      ? 'The summary is made when the transcript is finished.'
                      : 'No summary yet.'}
                </p>
                <div>
                  <button type="button" className="btn btn-primary" disabled={transcribing || transcript === ''} onClick={() => void summarizeMeeting(meeting.id)}>
                    Summarise
                  </button>
                </div>
              </>
            )}
            <MeetingTasks meeting={meeting} navigate={navigate} />
          </>
        )}
        {tab === 'transcript' && (
          <>
            <SpeakerNamesEditor meeting={meeting} />
            {meeting.chunks.length === 0 ? (
              <p className="faint">Nothing written down yet.</p>
            ) : (
              <div className="transcript reading selectable">
                {lines.map((l, i) => (
                  <p key={i} className="line">
                    <span className="stamp">{formatDuration(l.at)}</span>
                    <span className="line-text">
                      {l.speaker !== undefined && <strong className={speakerClass(meeting, l.speaker)}>{speakerName(meeting, l.speaker)}: </strong>}
                      {l.text}
                    </span>
                  </p>
                ))}
                {meeting.chunks.some((c) => c.state !== 'done') && (
                  <p className="line faint">{failedPiece ? 'Some parts could not be written down.' : 'Writing down the rest…'}</p>
                )}
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
}
