// Names for the speakers of a transcript.
import { renameSpeaker } from '../../meetings/meetings';
import type { Meeting } from '../../meetings/store';
import { speakersOf } from '../../meetings/transcript';
import { speakerClass } from './meetingText';

export function SpeakerNamesEditor({ meeting }: { meeting: Meeting }) {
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
