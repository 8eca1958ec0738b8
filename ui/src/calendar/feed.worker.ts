// Reads one feed away from the pages; the page ends this worker when it takes too long.
import { readICalendar, type SyncWindow } from './ical';

interface Request {
  body: string;
  calendarId: string;
  window: SyncWindow;
}

self.onmessage = (e: MessageEvent<Request>) => {
  const { body, calendarId, window } = e.data;
  try {
    self.postMessage({ result: readICalendar(body, calendarId, window) });
  } catch (err) {
    self.postMessage({ error: err instanceof Error ? err.message : String(err) });
  }
};
