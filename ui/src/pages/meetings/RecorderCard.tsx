// The recorder while nothing is recorded: sources, language, start and import.
import { Check, FileAudio, Mic, Monitor } from 'lucide-react';
import { isMac } from '../../platform';
import { useSettings } from '../../stores/settings';
import { LanguagePick } from './MeetingParts';

interface RecorderProps {
  starting: boolean;
  error: string;
  systemSupported: boolean;
  onRecord: () => void;
  onImport: () => void;
  navigate: (id: string) => void;
}

export function RecorderCard({ starting, error, systemSupported, onRecord, onImport, navigate }: RecorderProps) {
  const [settings, update] = useSettings();
  const systemOn = settings.meetingSystem && systemSupported;
  const canStart = !starting && (settings.meetingMic || systemOn);
  return (
    <section className="panel recorder-card">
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
