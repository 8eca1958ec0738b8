// The meetings page: the recorder, imports, the list of meetings and a meeting's detail view.
import { useEffect, useRef, useState } from 'react';
import { PageHeader } from '../../components/primitives';
import { IMPORTABLE, takeDroppedFile } from '../../meetings/importable';
import { importMeetingFile, startMeetingRecording } from '../../meetings/meetings';
import { useMeetings } from '../../meetings/store';
import { dialog, invoke, listen } from '../../native';
import type { PageProps } from '../types';
import { LiveRecorderCard } from './LiveRecorderCard';
import { MeetingDetail } from './MeetingDetail';
import { MeetingList } from './MeetingList';
import { messageOf } from './meetingText';
import { RecorderCard } from './RecorderCard';
import { UpcomingMeetings } from './UpcomingMeetings';
import './meetings.css';

export { IMPORTABLE };

/** What the shell's drop handler reports while files are dragged over the window. */
export interface DragDrop {
  type: 'enter' | 'over' | 'leave' | 'drop';
  paths?: string[];
}


export function MeetingsPage({ navigate }: PageProps) {
  const meetings = useMeetings();
  const [selected, setSelected] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [dropping, setDropping] = useState(false);
  const [systemSupported, setSystemSupported] = useState(true);
  const [starting, setStarting] = useState(false);
  const live = meetings.find((m) => m.status === 'recording');
  const top = useRef<HTMLDivElement | null>(null);

  // A recording that ends opens its meeting where the recorder was, showing its progress until
  // it is ready.
  const wasLive = useRef<string | null>(null);
  useEffect(() => {
    if (!live && wasLive.current !== null) setSelected(wasLive.current);
    wasLive.current = live?.id ?? null;
  }, [live?.id]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (selected !== null) top.current?.scrollIntoView?.({ block: 'start' });
  }, [selected]);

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
          title: 'Choose a recording to write down',
          startIn: 'music',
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

  // A file dropped on another page of the window came here to be imported.
  useEffect(() => {
    const dropped = takeDroppedFile();
    if (dropped !== null) void importRef.current(dropped);
  }, []);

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
    <div ref={top} className={dropping ? 'meetings-page dropping' : 'meetings-page'}>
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
          <MeetingList meetings={meetings} onOpen={setSelected} />
        </div>
      )}
    </div>
  );
}
