import { describe, expect, it } from 'vitest';
import { newMeeting, type Meeting } from '../../meetings/store';
import { exportFileName, exportText, pillOf, speakerClass } from './meetingText';

const withSpeakers = (labels: string[]): Meeting => ({
  ...newMeeting('rec-1', 'live', undefined, 'T'),
  chunks: [{ index: 0, path: '/p', seconds: 60, youSpoke: [], state: 'done', text: 'x', segments: labels.map((speaker) => ({ speaker, text: 'x' })) }],
});

describe('meetings page helpers', () => {
  it.each([
    ['Plan: Q3/Q4', 'Plan- Q3-Q4.md'],
    ['a\\b*c?d"e<f>g|h', 'a-b-c-d-e-f-g-h.md'],
    ['Plain', 'Plain.md'],
  ])('names the export of %j %j', (title, name) => expect(exportFileName(title)).toBe(name));

  it('colours speakers by first appearance without "You", in six colours', () => {
    const m = withSpeakers(['Speaker 3', 'You', 'Speaker 1', 'Speaker 4', 'Speaker 5', 'Speaker 6', 'Speaker 7', 'Speaker 8']);
    expect(['You', 'Speaker 3', 'Speaker 1', 'Speaker 7', 'Speaker 8'].map((l) => speakerClass(m, l))).toEqual([
      'speaker you', 'speaker s0', 'speaker s1', 'speaker s5', 'speaker s0',
    ]);
  });

  it('puts the first state that holds on the pill', () => {
    const m = withSpeakers(['You']);
    expect(pillOf({ ...m, status: 'error', summaryState: 'working' }).text).toBe('Needs attention');
    expect(pillOf({ ...m, status: 'transcribing', chunks: [] }).text).toBe('Writing down…');
    expect(pillOf({ ...m, status: 'transcribing' }).text).toBe('Writing down 1/1');
    expect(pillOf({ ...m, status: 'ready', summaryState: 'working' }).text).toBe('Summarising…');
    expect(pillOf({ ...m, status: 'ready' }).text).toBe('Ready');
  });

  it('exports the title, the time, the summary, the trimmed notes and the transcript, leaving out empty parts', () => {
    const m = { ...withSpeakers(['You']), speakerNames: { You: 'Me' } };
    expect(exportText({ ...m, summary: 'Sum', notes: '  mine \n' })).toMatch(/^# T\n\n.+\n\n## Summary\n\nSum\n\n## My notes\n\nmine\n\n## Transcript\n\nMe: x$/);
    expect(exportText({ ...m, notes: '   ' })).toMatch(/^# T\n\n.+\n\n## Transcript\n\nMe: x$/);
  });
});
