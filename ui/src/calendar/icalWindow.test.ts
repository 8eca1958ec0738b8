import { describe, expect, it } from 'vitest';
import { parseICalendarEvents, syncWindow } from './ical';

const at = (iso: string) => Date.parse(iso);
const stamp = (iso: string) => iso.replace(/[-:]/g, '').replace('.000', '');
const feed = (...events: string[]) => `BEGIN:VCALENDAR\r\nVERSION:2.0\r\n${events.join('')}END:VCALENDAR\r\n`;
const vevent = (uid: string, start: string, end: string, more = '') =>
  `BEGIN:VEVENT\r\nUID:${uid}\r\nSUMMARY:${uid}\r\nDTSTART:${stamp(start)}\r\nDTEND:${stamp(end)}\r\n${more}END:VEVENT\r\n`;

describe('the sync window', () => {
  // The window opens at 2027-03-09T00:00Z (12 hours before noon).
  const window = syncWindow(at('2027-03-09T12:00:00Z'));

  it('keeps an event that began before it and is still running, and drops one that ended before it', () => {
    const events = parseICalendarEvents(
      feed(
        vevent('conference', '2027-03-07T09:00:00Z', '2027-03-10T17:00:00Z'),
        vevent('overnight', '2027-03-08T22:00:00Z', '2027-03-09T02:00:00Z'),
        vevent('ended', '2027-03-08T20:00:00Z', '2027-03-08T23:00:00Z'),
        // a daily series: the occurrence from 22:00 the day before runs into the window
        vevent('late-shift', '2027-03-01T22:00:00Z', '2027-03-02T03:00:00Z', 'RRULE:FREQ=DAILY;COUNT=30\r\n'),
      ),
      'cal-w',
      window,
    );
    const found = events.map((e) => [e.title, new Date(e.start).toISOString()]);
    expect(found).toContainEqual(['conference', '2027-03-07T09:00:00.000Z']);
    expect(found).toContainEqual(['overnight', '2027-03-08T22:00:00.000Z']);
    expect(found).toContainEqual(['late-shift', '2027-03-08T22:00:00.000Z']);
    expect(found.filter(([t]) => t === 'ended')).toEqual([]);
    expect(found.filter(([t]) => t === 'late-shift').map(([, s]) => s)).not.toContain('2027-03-07T22:00:00.000Z');
  });
});
