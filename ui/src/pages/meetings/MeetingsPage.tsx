// The meetings page: the recorder, imports, the list of meetings and a meeting's detail view.
import { useEffect, useRef, useState } from 'react';
import {
  ArrowLeft, CalendarPlus, Check, Copy, Download, FileAudio, Languages, Loader2, Mic, Monitor, Trash2, TriangleAlert,
} from 'lucide-react';
import { PageHeader, Select } from '../../components/primitives';
import { CURRENT_LEAD_MS, upcomingEvents, useCalendars, useEvents, type CalendarEvent } from '../../calendar/events';
import {
  deleteMeeting, findMeetingTasks, importMeetingFile, renameMeeting, renameSpeaker, retryMeeting, setMeetingLanguage,
  setMeetingNotes, startMeetingRecording, stopMeetingRecording, summarizeMeeting, PIECE_FAILED, type AudioLevel,
} from '../../meetings/meetings';
import { useMeetings, type Meeting } from '../../meetings/store';
import { eventWhenText, updateTask, useTasks } from '../../meetings/tasks';
import { formatDuration, speakerName, speakersOf, transcriptLines, transcriptText } from '../../meetings/transcript';
import { clipboard, dialog, invoke, listen, opener } from '../../native';
import { isMac } from '../../platform';
import { useSettings } from '../../stores/settings';
import { spokenLanguageOptions } from '../../writing/tables';
import type { PageProps } from '../types';
import './meetings.css';

export const IMPORTABLE = [
  'mp3', 'm4a', 'aac', 'wav', 'aiff', 'aif', 'flac', 'ogg', 'oga', 'opus', 'webm', 'mp4', 'mov', 'm4v', 'mkv', 'caf',
  'amr', '3gp', 'wma', 'wmv', 'avi',
];

/** What the shell's drop handler reports while files are dragged over the window. */
export interface DragDrop {
  type: 'enter' | 'over' | 'leave' | 'drop';
  paths?: string[];
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : String(e));
const dayText = (ms: number) => new Date(ms).toLocaleDateString(undefined, { day: 'numeric', month: 'short' });

export const exportFileName = (title: string): string => `${title.replace(/[\\/:*?"<>|]/g, '-')}.md`;

export function exportText(m: Meeting): string {
  const notes = m.notes?.trim() ?? '';
  return [
    `# ${m.title}`,
    new Date(m.createdAt).toLocaleString(),
    m.summary ? `## Summary\n\n${m.summary}` : '',
    notes !== '' ? `## My notes\n\n${notes}` : '',
    `## Transcript\n\n${transcriptText(m)}`,
  ]
    .filter((p) => p !== '')
    .join('\n\n');
}

export function speakerClass(m: Meeting, label: string): string {
  if (label === 'You') return 'speaker you';
  const others = speakersOf(m).filter((s) => s !== 'You');
  return `speaker s${Math.max(0, others.indexOf(label)) % 6}`;
}

const doneCount = (m: Meeting) => m.chunks.filter((c) => c.state === 'done').length;

export function pillOf(m: Meeting): { text: string; className: string } {
  if (m.status === 'error') return { text: 'Needs attention', className: 'pill pill-blocked' };
  if (m.status === 'transcribing') {
    return { text: m.chunks.length > 0 ? `Writing down ${doneCount(m)}/${m.chunks.length}` : 'Writing down…', className: 'pill pill-na' };
  }
  if (m.summaryState === 'working') return { text: 'Summarising…', className: 'pill pill-na' };
  return { text: 'Ready', className: 'pill pill-ok' };
}

function MeetingStatusPill({ meeting }: { meeting: Meeting }) {
  const p = pillOf(meeting);
  return <span className={p.className}>{p.text}</span>;
}

function LanguagePick({ value, onChange, live }: { value: string; onChange: (v: string) => void; live?: boolean }) {
  const hint =
    value === 'auto'
      ? 'Detected as people speak, including mixed languages.'
      : live
        ? 'Used from the next minute on. Other languages spoken are still written down.'
        : 'Other languages spoken are still written down.';
  return (
    <div className={live ? 'language-pick live' : 'language-pick'}>
      <Languages size={15} aria-hidden="true" />
      <span className="language-label">Language spoken</span>
      <Select value={value} options={spokenLanguageOptions} onChange={onChange} label="Language spoken" />
      <span className="language-hint">{hint}</span>
    </div>
  );
}

function MeetingNotesBox({ meeting, placeholder }: { meeting: Meeting; placeholder: string }) {
  const [text, setText] = useState(meeting.notes ?? '');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latest = useRef(text);
  latest.current = text;
  const stored = useRef(meeting.notes ?? '');
  stored.current = meeting.notes ?? '';
  const save = () => {
    clearTimeout(timer.current);
    if (latest.current !== stored.current) setMeetingNotes(meeting.id, latest.current);
  };
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <textarea
      className="notes-box reading"
      rows={5}
      aria-label="Your notes"
      placeholder={placeholder}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        clearTimeout(timer.current);
        timer.current = setTimeout(save, 500);
      }}
      onBlur={save}
    />
  );
}

function UpcomingMeetings({ onRecord, navigate }: { onRecord: (e: CalendarEvent) => void; navigate: (id: string) => void }) {
  const calendars = useCalendars();
  const events = useEvents();
  if (calendars.length === 0) {
    return (
      <button type="button" className="connect-strip" onClick={() => navigate('calendar')}>
        <CalendarPlus size={16} aria-hidden="true" />
        <span>
          <strong>Connect your calendar</strong> See your next meetings here and get a reminder to record.
        </span>
      </button>
    );
  }
  const now = Date.now();
  const list = upcomingEvents(events, now, 4);
  if (list.length === 0) return null;
  return (
    <section className="upcoming" aria-label="Upcoming meetings">
      <h2 className="group-title">Coming up</h2>
      <div className="group-body">
        {list.map((e) => {
          const live = e.start - now <= CURRENT_LEAD_MS && e.end >= now;
          return (
            <div key={`${e.id}@${e.start}`} className={live ? 'upcoming-row live' : 'upcoming-row'}>
              <span className="upcoming-icon">
                <CalendarPlus size={15} aria-hidden="true" />
              </span>
              <span className="row-text">
                <span className="row-title">{e.title}</span>
                <span className="row-detail">
                  {eventWhenText(e, now)}
                  {e.attendees.length > 0 ? `, ${e.attendees.length} invited` : ''}
                </span>
              </span>
              <span className="row-control">
                {e.joinUrl && (
                  <button type="button" className="btn" onClick={() => void opener.openUrl(e.joinUrl!).catch(() => {})}>
                    Join
                  </button>
                )}
                <button type="button" className={live ? 'btn btn-primary' : 'btn'} onClick={() => onRecord(e)}>
                  Record
                </button>
              </span>
            </div>
          );
        })}
      </div>
    </section>
  );
}

interface RecorderProps {
  starting: boolean;
  error: string;
  systemSupported: boolean;
  onRecord: () => void;
  onImport: () => void;
  navigate: (id: string) => void;
}

function RecorderCard({ starting, error, systemSupported, onRecord, onImport, navigate }: RecorderProps) {
  const [settings, update] = useSettings();
  const systemOn = settings.meetingSystem && systemSupported;
  const canStart = !starting && (settings.meetingMic || systemOn);
  return (
    <section className="recorder-card">
      <div className="sources" role="group" aria-label="What to record">
        <button type="button" className={settings.meetingMic ? 'source on' : 'source'} aria-pressed={settings.meetingMic} onClick={() => update({ meetingMic: !settings.meetingMic })}>
          <Mic size={18} aria-hidden="true" />
          <span className="source-text">
            <span className="source-title">Your microphone</span>
            <span className="source-detail">Your voice and the room</span>
          </span>
          {settings.meetingMic && <Check size={16} className="source-check" aria-hidden="true" />}
        </button>
        <button type="button" className={systemOn ? 'source on' : 'source'} aria-pressed={systemOn} disabled={!systemSupported} onClick={() => update({ meetingSystem: !settings.meetingSystem })}>
          <Monitor size={18} aria-hidden="true" />
          <span className="source-text">
            <span className="source-title">Computer audio</span>
            <span className="source-detail">
              {systemSupported ? 'Others on Meet, Zoom, Teams or any call' : isMac() ? 'Needs macOS 14.6 or later' : 'Not available on this computer'}
            </span>
          </span>
          {systemOn && <Check size={16} className="source-check" aria-hidden="true" />}
        </button>
      </div>
      <LanguagePick value={settings.meetingLanguage} onChange={(v) => update({ meetingLanguage: v })} />
      <div className="recorder-actions">
        <button type="button" className="btn btn-primary" disabled={!canStart} onClick={onRecord}>
          <span className="red-dot" aria-hidden="true" />
          {starting ? 'Starting…' : 'Start recording'}
        </button>
        <button type="button" className="btn" onClick={onImport}>
          <FileAudio size={15} aria-hidden="true" /> Transcribe a file
        </button>
        <span className="drop-hint">or drop any audio or video file here</span>
      </div>
      {starting && (
        <p className="footnote">
          {isMac() ? 'If macOS asks to allow the microphone or computer audio, choose Allow.' : 'If the system asks to allow the microphone or computer audio, choose Allow.'}
        </p>
      )}
      {error !== '' && (
        <p className="meetings-error" role="alert">
          {error}
        </p>
      )}
      <p className="footnote">
        Let people know when you record them.{' '}
        <button type="button" className="link-btn" onClick={() => navigate('meeting-settings')}>
          Summary settings
        </button>
      </p>
    </section>
  );
}

function Meter({ label, level }: { label: string; level: number }) {
  const share = Math.min(1, Math.max(0, level * 2.2));
  return (
    <div className="meter-row">
      <span className="meter-label">{label}</span>
      <span className="meter" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={1} aria-valuenow={Number(share.toFixed(2))}>
        <span className="meter-fill" style={{ width: `${share * 100}%` }} />
      </span>
    </div>
  );
}

function LiveRecorderCard({ meeting }: { meeting: Meeting }) {
  const [level, setLevel] = useState<AudioLevel>({ mic: 0, system: 0, seconds: 0 });
  const [stopping, setStopping] = useState(false);
  const [settings] = useSettings();
  useEffect(
    () =>
      listen<AudioLevel>('audio-level', (l) => {
        if (l && typeof l === 'object') setLevel({ mic: Number(l.mic) || 0, system: Number(l.system) || 0, seconds: Number(l.seconds) || 0 });
      }),
    [],
  );
  const n = doneCount(meeting);
  const progress =
    n > 0 ? `${n} minute${n === 1 ? '' : 's'} written down so far.` : 'Writing down each minute as it is recorded.';
  return (
    <section className="live-card" aria-label="Recording">
      <div className="live-head">
        <span className="red-dot pulse" aria-hidden="true" />
        <span className="live-time">{formatDuration(level.seconds)}</span>
        <h2 className="live-title">{meeting.title}</h2>
      </div>
      <div className="meters">
        <Meter label="You" level={level.mic} />
        <Meter label="Call" level={level.system} />
      </div>
      <LanguagePick live value={meeting.language || settings.meetingLanguage} onChange={(v) => setMeetingLanguage(meeting.id, v)} />
      <MeetingNotesBox meeting={meeting} placeholder="Type notes as you listen. The summary pays attention to them." />
      {meeting.error && (
        <p className="meetings-error" role="alert">
          {meeting.error}
        </p>
      )}
      <p className="live-progress">{progress} You can close this window; recording goes on from the tray.</p>
      <div>
        <button
          type="button"
          className="btn btn-primary"
          disabled={stopping}
          onClick={() => {
            setStopping(true);
            void stopMeetingRecording().catch(() => {});
          }}
        >
          {stopping ? 'Stopping…' : 'Stop and summarise'}
        </button>
      </div>
    </section>
  );
}

function MeetingRow({ meeting, onOpen }: { meeting: Meeting; onOpen: () => void }) {
  const Icon = meeting.source === 'file' ? FileAudio : Mic;
  return (
    <button type="button" className="meeting-row" onClick={onOpen}>
      <span className="meeting-icon">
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

function SpeakerNamesEditor({ meeting }: { meeting: Meeting }) {
  const speakers = speakersOf(meeting);
  if (speakers.length === 0) return null;
  return (
    <div className="speaker-names">
      <span>Name the speakers:</span>
      {speakers.map((label) => (
        <input
          key={label}
          className={`speaker-field ${speakerClass(meeting, label)}`}
          placeholder={label}
          aria-label={`Name for ${label}`}
          defaultValue={meeting.speakerNames?.[label] ?? ''}
          onBlur={(e) => renameSpeaker(meeting.id, label, e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
          }}
        />
      ))}
    </div>
  );
}

function MeetingTasks({ meeting, navigate }: { meeting: Meeting; navigate: (id: string) => void }) {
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
        <ul className="task-list">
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

type Tab = 'summary' | 'transcript' | 'notes';

function MeetingDetail({ meeting, onBack, navigate }: { meeting: Meeting; onBack: () => void; navigate: (id: string) => void }) {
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
      const path = await dialog.save({ defaultPath: exportFileName(meeting.title), filters: [{ name: 'Text', extensions: ['md', 'txt'] }] });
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

export function MeetingsPage({ navigate }: PageProps) {
  const meetings = useMeetings();
  const [selected, setSelected] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [dropping, setDropping] = useState(false);
  const [systemSupported, setSystemSupported] = useState(true);
  const [starting, setStarting] = useState(false);
  const live = meetings.find((m) => m.status === 'recording');

  useEffect(() => {
    invoke<boolean>('system_audio_supported')
      .then((v) => setSystemSupported(v === true))
      .catch(() => setSystemSupported(false));
  }, []);

  const importFile = async (path?: string) => {
    setError('');
    let chosen = path;
    if (chosen === undefined) {
      try {
        const picked = await dialog.open({
          filters: [
            { name: 'Audio or video', extensions: IMPORTABLE },
            { name: 'Any file', extensions: ['*'] },
          ],
        });
        if (!picked) return;
        chosen = picked;
      } catch (e) {
        setError(messageOf(e));
        return;
      }
    }
    try {
      setSelected(await importMeetingFile(chosen));
    } catch (e) {
      setError(messageOf(e));
    }
  };
  const importRef = useRef(importFile);
  importRef.current = importFile;

  useEffect(
    () =>
      listen<DragDrop>('drag-drop', (e) => {
        if (!e || typeof e !== 'object') return;
        if (e.type === 'enter' || e.type === 'over') setDropping(true);
        else if (e.type === 'leave') setDropping(false);
        else if (e.type === 'drop') {
          setDropping(false);
          const first = Array.isArray(e.paths) ? e.paths.find((p) => typeof p === 'string' && p !== '') : undefined;
          if (first !== undefined) void importRef.current(first);
        }
      }),
    [],
  );

  const record = async (title?: string, attendees?: string[]) => {
    setError('');
    setStarting(true);
    try {
      await startMeetingRecording(title, attendees);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setStarting(false);
    }
  };

  const open = selected !== null ? meetings.find((m) => m.id === selected) : undefined;
  return (
    <div className={dropping ? 'meetings-page dropping' : 'meetings-page'}>
      {open ? (
        <MeetingDetail key={open.id} meeting={open} onBack={() => setSelected(null)} navigate={navigate} />
      ) : (
        <div className="page">
          <PageHeader
            title="Meetings"
            lede="Record a call or meeting, or bring a recording. Lettrick writes it down as it goes and sums it up when you stop."
          />
          {!live && <UpcomingMeetings navigate={navigate} onRecord={(e) => void record(e.title, e.attendees)} />}
          {live ? (
            <LiveRecorderCard meeting={live} />
          ) : (
            <RecorderCard
              starting={starting}
              error={error}
              systemSupported={systemSupported}
              onRecord={() => void record()}
              onImport={() => void importFile()}
              navigate={navigate}
            />
          )}
          {live && error !== '' && (
            <p className="meetings-error" role="alert">
              {error}
            </p>
          )}
          {meetings.filter((m) => m.status !== 'recording').length === 0 ? (
            <p className="faint empty-list">Your recordings and their notes will show here.</p>
          ) : (
            <div className="meeting-list">
              {meetings
                .filter((m) => m.status !== 'recording')
                .map((m) => (
                  <MeetingRow key={m.id} meeting={m} onOpen={() => setSelected(m.id)} />
                ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
