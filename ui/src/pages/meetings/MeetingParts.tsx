// Small pieces shared by the live card and a meeting's detail.
import { useEffect, useRef, useState } from 'react';
import { Languages } from 'lucide-react';
import { Select } from '../../components/primitives';
import { setMeetingNotes } from '../../meetings/meetings';
import type { Meeting } from '../../meetings/store';
import { spokenLanguageOptions } from '../../writing/tables';
import { pillOf } from './meetingText';

export function MeetingStatusPill({ meeting }: { meeting: Meeting }) {
  const p = pillOf(meeting);
  return <span className={p.className}>{p.text}</span>;
}

export function LanguagePick({ value, onChange, live }: { value: string; onChange: (v: string) => void; live?: boolean }) {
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

export function MeetingNotesBox({ meeting, placeholder }: { meeting: Meeting; placeholder: string }) {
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
