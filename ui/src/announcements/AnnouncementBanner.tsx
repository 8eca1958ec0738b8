import { Megaphone, X } from 'lucide-react';
import { opener } from '../native';
import { currentAnnouncement, dismissAnnouncement } from './announcements';

// Service text is shown as text only; the url was checked to be http or https when it was read.
export function AnnouncementBanner() {
  const announcement = currentAnnouncement();
  if (!announcement) return null;
  const { title, body, url } = announcement;
  return (
    <section className="announcement" aria-label="Announcement">
      <span className="announcement-icon" aria-hidden="true">
        <Megaphone size={16} />
      </span>
      <div className="announcement-text">
        <strong>{title}</strong>
        {body !== '' && <p>{body}</p>}
        {url && (
          <button type="button" className="link-btn" onClick={() => void opener.openUrl(url).catch(() => {})}>
            Learn more
          </button>
        )}
      </div>
      <button type="button" className="icon-btn" aria-label="Dismiss announcement" onClick={() => dismissAnnouncement(announcement)}>
        <X size={15} aria-hidden="true" />
      </button>
    </section>
  );
}
