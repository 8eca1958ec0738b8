// The makers' announcement: one document of the document store, polled by the main page, notified
// once per new version and shown on the Home page until dismissed.
import { useEffect } from 'react';
import { firebaseSettings } from '../account/settings';
import { notifyUser } from '../native';
import { announcementDismissedStore, announcementNotifiedStore, announcementStore } from '../stores/keys';
import { loadSettings } from '../stores/settings';

export interface Announcement {
  title: string;
  body: string;
  url?: string;
  updatedAt: number;
}

export const ANNOUNCEMENT_POLL_MS = 15 * 60 * 1000;
export const FETCH_TIMEOUT_MS = 15_000;
/** A first announcement older than this is shown but not notified. */
export const STALE_MS = 14 * 24 * 60 * 60 * 1000;
export const EMPTY_BODY = 'Open Lettrick to read more.';

type Loose = Record<string, unknown>;
const isObject = (v: unknown): v is Loose => typeof v === 'object' && v !== null && !Array.isArray(v);

const stringField = (fields: Loose, name: string): string => {
  const v = fields[name];
  return isObject(v) && typeof v.stringValue === 'string' ? v.stringValue.trim() : '';
};

const numberField = (fields: Loose, name: string): number => {
  const v = fields[name];
  if (!isObject(v)) return 0;
  const raw = v.integerValue ?? v.doubleValue;
  const n = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
  return Number.isFinite(n) ? n : 0;
};

/** Cuts by characters, never inside a surrogate pair. */
const cut = (text: string, max: number) => [...text].slice(0, max).join('');

/** The announcement in a document of typed values; none when inactive or without a title. */
export function parseAnnouncement(doc: unknown): Announcement | null {
  const fields = isObject(doc) && isObject(doc.fields) ? doc.fields : {};
  const active = fields.active;
  if (!isObject(active) || active.booleanValue !== true) return null;
  const title = cut(stringField(fields, 'title'), 120);
  if (title === '') return null;
  const announcement: Announcement = { title, body: cut(stringField(fields, 'body'), 600), updatedAt: numberField(fields, 'updatedAt') };
  const url = stringField(fields, 'url');
  if (/^https?:\/\//i.test(url)) announcement.url = url;
  return announcement;
}

/** One read of the document: an announcement, null for none, undefined for no answer. */
export async function fetchAnnouncement(): Promise<Announcement | null | undefined> {
  const s = firebaseSettings();
  if (s.projectId === '' || s.apiKey === '') return undefined;
  const address =
    `${s.firestoreBase}/v1/projects/${encodeURIComponent(s.projectId)}/databases/(default)/documents/config/announcement` +
    `?key=${encodeURIComponent(s.apiKey)}`;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), FETCH_TIMEOUT_MS);
  try {
    const res = await fetch(address, { signal: controller.signal });
    if (res.status === 404) return null;
    if (res.status < 200 || res.status > 299) return undefined;
    return parseAnnouncement(await res.json());
  } catch {
    return undefined;
  } finally {
    clearTimeout(timer);
  }
}

/** Reads the document, stores what it says and notifies a new announcement once. */
export async function pollAnnouncement(now: number = Date.now()): Promise<void> {
  const announcement = await fetchAnnouncement();
  if (announcement === undefined) return;
  announcementStore.save(announcement);
  if (!announcement || announcement.updatedAt <= announcementNotifiedStore.load()) return;
  const first = announcementNotifiedStore.load() === 0;
  announcementNotifiedStore.save(announcement.updatedAt);
  if (first && now - announcement.updatedAt > STALE_MS) return;
  if (!loadSettings().announcementNotify) return;
  await notifyUser(announcement.title, announcement.body || EMPTY_BODY);
}

/** The main page's schedule: at start, every 15 minutes and when the network comes back. */
export function useAnnouncements(): void {
  useEffect(() => {
    const poll = () => void pollAnnouncement();
    poll();
    const id = setInterval(poll, ANNOUNCEMENT_POLL_MS);
    window.addEventListener('online', poll);
    return () => {
      clearInterval(id);
      window.removeEventListener('online', poll);
    };
  }, []);
}

const asAnnouncement = (v: unknown): Announcement | null =>
  isObject(v) && typeof v.title === 'string' && typeof v.updatedAt === 'number'
    ? { title: v.title, body: typeof v.body === 'string' ? v.body : '', updatedAt: v.updatedAt, ...(typeof v.url === 'string' && /^https?:\/\//i.test(v.url) ? { url: v.url } : {}) }
    : null;

/** The stored announcement unless the user dismissed this version of it. */
export function currentAnnouncement(): Announcement | null {
  const stored = asAnnouncement(announcementStore.use());
  const dismissed = announcementDismissedStore.use();
  return stored && stored.updatedAt !== dismissed ? stored : null;
}

export function dismissAnnouncement(announcement: Announcement): void {
  announcementDismissedStore.save(announcement.updatedAt);
}
