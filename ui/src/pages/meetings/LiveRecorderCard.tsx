// The recorder while a meeting is recorded: time, levels, language, notes and stop.
import { useEffect, useState } from 'react';
import { setMeetingLanguage, stopMeetingRecording, type AudioLevel } from '../../meetings/meetings';
import type { Meeting } from '../../meetings/store';
import { formatDuration } from '../../meetings/transcript';
import { listen } from '../../native';
import { useSettings } from '../../stores/settings';
import { LanguagePick, MeetingNotesBox } from './MeetingParts';
import { doneCount } from './meetingText';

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

export function LiveRecorderCard({ meeting }: { meeting: Meeting }) {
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
    <section className="panel live-card" aria-label="Recording">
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
