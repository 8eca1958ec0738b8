// Reads one share of a feed away from the pages; the page ends this worker when it takes too long.
import { readFeedShare } from './ical';
import type { ShareReply, ShareRequest } from './feed';

self.onmessage = (e: MessageEvent<ShareRequest>) => {
  const { body, calendarId, window, part, parts } = e.data;
  let reply: ShareReply;
  try {
    reply = { share: readFeedShare(body, calendarId, window, undefined, part, parts) };
  } catch (err) {
    reply = { error: err instanceof Error ? err.message : String(err) };
  }
  self.postMessage(reply);
};
