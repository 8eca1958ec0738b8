import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFetch, json } from '../test/fetchStandIn';
import { announcementNotifiedStore, announcementStore } from '../stores/keys';
import { parseAnnouncement, pollAnnouncement } from './announcements';

const DAY = 24 * 60 * 60 * 1000;
const NOW = Date.UTC(2026, 5, 1);
const DOC = '/documents/config/announcement';

const doc = (fields: Record<string, unknown>) => ({ name: 'projects/p/databases/(default)/documents/config/announcement', fields });
const active = (extra: Record<string, unknown> = {}) =>
  doc({ active: { booleanValue: true }, title: { stringValue: 'New voices' }, ...extra });

beforeEach(() => {
  localStorage.clear();
  window.__LETTRICK__ = { serviceBase: 'https://ai.test', testFirebase: { apiKey: 'key-1', projectId: 'proj', firestore: 'http://localhost:9' } } as never;
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('parseAnnouncement', () => {
  it.each<[string, unknown, unknown]>([
    ['inactive', doc({ active: { booleanValue: false }, title: { stringValue: 'x' } }), null],
    ['active as a string is not active', doc({ active: { stringValue: 'true' }, title: { stringValue: 'x' } }), null],
    ['no title', doc({ active: { booleanValue: true }, title: { stringValue: '   ' } }), null],
    ['no fields', {}, null],
    ['trimmed texts, integer time', active({ title: { stringValue: '  Hi  ' }, body: { stringValue: ' b ' }, updatedAt: { integerValue: '1700' } }),
      { title: 'Hi', body: 'b', updatedAt: 1700 }],
    ['double time, https link kept', active({ updatedAt: { doubleValue: 12.5 }, url: { stringValue: ' HTTPS://x.test/a ' } }),
      { title: 'New voices', body: '', updatedAt: 12.5, url: 'HTTPS://x.test/a' }],
    ['javascript link dropped', active({ url: { stringValue: 'javascript:alert(1)' } }), { title: 'New voices', body: '', updatedAt: 0 }],
    ['data link dropped, bad time is 0', active({ url: { stringValue: 'data:text/html,x' }, updatedAt: { integerValue: 'soon' } }),
      { title: 'New voices', body: '', updatedAt: 0 }],
  ])('%s', (_name, input, want) => {
    expect(parseAnnouncement(input)).toEqual(want);
  });

  it('cuts the title to 120 and the body to 600 characters', () => {
    const a = parseAnnouncement(active({ title: { stringValue: 't'.repeat(200) }, body: { stringValue: '😀'.repeat(700) } }))!;
    expect(a.title).toBe('t'.repeat(120));
    expect([...a.body]).toHaveLength(600);
  });
});

describe('pollAnnouncement', () => {
  const notified = (f: ReturnType<typeof installFetch>) => f.to('/notification/notify').map((s) => s.body);
  const serve = (answer: () => Response) =>
    installFetch({
      [DOC]: answer,
      '/notification/is_permission_granted': () => json(true),
    });

  it('reads the document with the key and notifies a new announcement once', async () => {
    const f = serve(() => json(active({ body: { stringValue: 'Try them' }, updatedAt: { integerValue: String(NOW - 3 * DAY) } })));
    await pollAnnouncement(NOW);
    expect(f.seen[0].url).toBe('http://localhost:9/v1/projects/proj/databases/(default)/documents/config/announcement?key=key-1');
    expect(notified(f)).toEqual([{ title: 'New voices', body: 'Try them' }]);
    await pollAnnouncement(NOW);
    expect(notified(f)).toHaveLength(1);
    expect(announcementNotifiedStore.load()).toBe(NOW - 3 * DAY);
  });

  it('on a fresh install stores an old announcement without notifying; a later one is notified even when old', async () => {
    let at = NOW - 20 * DAY;
    const f = serve(() => json(active({ updatedAt: { integerValue: String(at) } })));
    await pollAnnouncement(NOW);
    expect(announcementStore.load()).toMatchObject({ updatedAt: NOW - 20 * DAY });
    expect(notified(f)).toEqual([]);
    at = NOW - 19 * DAY;
    await pollAnnouncement(NOW);
    expect(notified(f)).toEqual([{ title: 'New voices', body: 'Open Lettrick to read more.' }]);
  });

  it('never notifies an announcement without a time', async () => {
    const f = serve(() => json(active()));
    await pollAnnouncement(NOW);
    expect(announcementStore.load()).toMatchObject({ updatedAt: 0 });
    expect(notified(f)).toEqual([]);
  });

  it('keeps quiet when the setting is off', async () => {
    localStorage.setItem('lettrick-settings', JSON.stringify({ announcementNotify: false }));
    const f = serve(() => json(active({ updatedAt: { integerValue: String(NOW) } })));
    await pollAnnouncement(NOW);
    expect(notified(f)).toEqual([]);
    expect(announcementNotifiedStore.load()).toBe(NOW);
  });

  it.each<[string, () => Response, unknown]>([
    ['404 clears it', () => json({ error: {} }, 404), null],
    ['an inactive document clears it', () => json(doc({ active: { booleanValue: false } })), null],
    ['a refusal keeps it', () => json({ error: {} }, 403), 'kept'],
    ['a server error keeps it', () => json({}, 503), 'kept'],
    ['a network failure keeps it', () => { throw new TypeError('Failed to fetch'); }, 'kept'],
  ])('%s', async (_name, answer, want) => {
    const kept = { title: 'Old', body: '', updatedAt: 5 };
    announcementStore.save(kept);
    serve(answer);
    await pollAnnouncement(NOW);
    expect(announcementStore.load()).toEqual(want === 'kept' ? kept : null);
  });
});
