// Texts made from a meeting: its status pill, the export, speaker colours.
import type { Meeting } from '../../meetings/store';
import { speakersOf, transcriptText } from '../../meetings/transcript';

export const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : String(e));
export const dayText = (ms: number) => new Date(ms).toLocaleDateString(undefined, { day: 'numeric', month: 'short' });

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

export const doneCount = (m: Meeting) => m.chunks.filter((c) => c.state === 'done').length;

export function pillOf(m: Meeting): { text: string; className: string } {
  if (m.status === 'error') return { text: 'Needs attention', className: 'pill pill-blocked' };
  if (m.status === 'transcribing') {
    return { text: m.chunks.length > 0 ? `Writing down ${doneCount(m)}/${m.chunks.length}` : 'Writing down…', className: 'pill pill-na' };
  }
  if (m.summaryState === 'working') return { text: 'Summarising…', className: 'pill pill-na' };
  return { text: 'Ready', className: 'pill pill-ok' };
}
