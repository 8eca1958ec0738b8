// Reading a meeting's pieces as a transcript: speaker lines, names and durations.
import type { Meeting, SpeakerSegment } from './store';

const LABEL_LINE = /^\s*(you|speaker (\d{1,2}))\s*:\s*(.*)$/i;

/** Speaker segments from "You: …" / "Speaker 2: …" lines; null when the text does not start so. */
export function parseSpeakerLines(text: string): SpeakerSegment[] | null {
  const segments: SpeakerSegment[] = [];
  for (const line of text.split(/[\r\n]+/)) {
    if (line.trim() === '') continue;
    const m = LABEL_LINE.exec(line);
    if (m) {
      segments.push({ speaker: m[2] === undefined ? 'You' : `Speaker ${m[2]}`, text: m[3].trim() });
    } else if (segments.length === 0) {
      return null;
    } else {
      const last = segments[segments.length - 1];
      last.text = last.text === '' ? line.trim() : `${last.text} ${line.trim()}`;
    }
  }
  return segments.length > 0 ? segments : null;
}

export interface TranscriptLine {
  speaker?: string;
  text: string;
  /** Seconds from the meeting's start to the start of the piece holding the line's first words. */
  at: number;
}

const byIndex = (m: Meeting) => [...m.chunks].sort((a, b) => a.index - b.index);

export function transcriptLines(meeting: Meeting): TranscriptLine[] {
  const lines: TranscriptLine[] = [];
  let at = 0;
  for (const chunk of byIndex(meeting)) {
    if (chunk.segments && chunk.segments.length > 0) {
      for (const s of chunk.segments) {
        const last = lines[lines.length - 1];
        if (last && last.speaker === s.speaker) last.text = `${last.text} ${s.text}`;
        else lines.push({ speaker: s.speaker, text: s.text, at });
      }
    } else if (chunk.text) {
      lines.push({ text: chunk.text, at });
    }
    at += chunk.seconds;
  }
  return lines;
}

export function speakerName(meeting: Meeting, label: string): string {
  const name = meeting.speakerNames?.[label]?.trim();
  return name ? name : label;
}

export function speakersOf(meeting: Meeting): string[] {
  const seen: string[] = [];
  for (const chunk of byIndex(meeting)) {
    for (const s of chunk.segments ?? []) if (!seen.includes(s.speaker)) seen.push(s.speaker);
  }
  return seen;
}

export function transcriptText(meeting: Meeting): string {
  return transcriptLines(meeting)
    .map((l) => (l.speaker !== undefined ? `${speakerName(meeting, l.speaker)}: ${l.text}` : l.text))
    .join('\n\n');
}

export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.round(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}
