import { describe, expect, it } from 'vitest';
import { baseName, newMeeting, type Meeting, type MeetingChunk } from './store';
import { formatDuration, parseSpeakerLines, speakerName, speakersOf, transcriptLines, transcriptText } from './transcript';

const chunk = (index: number, seconds: number, extra: Partial<MeetingChunk> = {}): MeetingChunk => ({
  index, path: `/r/chunk-${index}.wav`, seconds, youSpoke: [], state: 'done', ...extra,
});
const meeting = (chunks: MeetingChunk[], extra: Partial<Meeting> = {}): Meeting => ({
  ...newMeeting('rec-1', 'live', undefined, 'T'), chunks, ...extra,
});

describe('parseSpeakerLines', () => {
  it.each([
    ['lower-case you and capital SPEAKER 3', 'you: hello there\nSPEAKER 3 : hi', [{ speaker: 'You', text: 'hello there' }, { speaker: 'Speaker 3', text: 'hi' }]],
    ['continuation lines join the last segment', '  Speaker 12:first\n\nmore words\r\n  and more  ', [{ speaker: 'Speaker 12', text: 'first more words and more' }]],
    ['a first line without a label', 'Hello\nYou: hi', null],
    ['a three-digit speaker number', 'Speaker 123: hi', null],
    ['no label at all', 'Just text.', null],
    ['blank text', '\n\n', null],
  ])('%s', (_name, text, expected) => {
    expect(parseSpeakerLines(text)).toEqual(expected);
  });
});

describe('transcript', () => {
  const m = meeting(
    [
      // out of order on purpose: lines follow the index
      chunk(1, 60, { text: 'b', segments: [{ speaker: 'Speaker 2', text: 'again' }, { speaker: 'You', text: 'yes' }] }),
      chunk(0, 58.5, { text: 'a', segments: [{ speaker: 'You', text: 'Hi' }, { speaker: 'Speaker 2', text: 'Hello' }] }),
      chunk(2, 60, { state: 'failed' }),
      chunk(3, 30, { text: 'Plain words.' }),
    ],
    { speakerNames: { 'Speaker 2': '  Ana ', You: '   ' } },
  );

  it('merges one speaker across pieces, stamps lines with their piece start and counts pieces without text', () => {
    expect(transcriptLines(m)).toEqual([
      { speaker: 'You', text: 'Hi', at: 0 },
      { speaker: 'Speaker 2', text: 'Hello again', at: 0 },
      { speaker: 'You', text: 'yes', at: 58.5 },
      { text: 'Plain words.', at: 178.5 },
    ]);
  });

  it('names speakers, trimmed, and falls back to the label for a blank name', () => {
    expect(speakerName(m, 'Speaker 2')).toBe('Ana');
    expect(speakerName(m, 'You')).toBe('You');
    expect(speakersOf(m)).toEqual(['You', 'Speaker 2']);
    expect(transcriptText(m)).toBe('You: Hi\n\nAna: Hello again\n\nYou: yes\n\nPlain words.');
  });

  it('is empty without text', () => {
    expect(transcriptText(meeting([chunk(0, 60, { text: '' }), chunk(1, 5, { state: 'pending' })]))).toBe('');
  });
});

describe('formatDuration', () => {
  it.each([
    [0, '0:00'], [59.4, '0:59'], [59.6, '1:00'], [605, '10:05'], [3599, '59:59'], [3600, '1:00:00'], [3725, '1:02:05'],
  ])('%s seconds', (s, text) => expect(formatDuration(s)).toBe(text));
});

describe('newMeeting', () => {
  it.each([
    ['Team call.mp3', 'Team call'],
    ['archive.tar.gz', 'archive.tar'],
    ['.mp3', ''],
    ['noext', 'noext'],
    ['ends-with-dot.', 'ends-with-dot.'],
  ])('titles an import of %s as %j', (name, title) => {
    const m = newMeeting('rec-2', 'file', name);
    expect(m).toMatchObject({ title, source: 'file', fileName: name, status: 'transcribing', complete: false, chunks: [], seconds: 0, language: 'auto' });
  });

  it('gives a live record the default title and the spoken language setting', () => {
    localStorage.setItem('lettrick-settings', JSON.stringify({ meetingLanguage: 'German' }));
    const m = newMeeting('rec-3', 'live', undefined, undefined, new Date(2026, 2, 4, 9, 5).getTime());
    localStorage.clear();
    expect(m.title).toMatch(/^Meeting, .*4.* at .*9.*05/);
    expect(m).toMatchObject({ status: 'recording', language: 'German' });
    expect('fileName' in m).toBe(false);
  });

  it('takes the last path component at either slash', () => {
    expect(baseName('C:\\calls\\a.m4a')).toBe('a.m4a');
    expect(baseName('/home/u/b c.wav')).toBe('b c.wav');
  });
});
