// The next meetings from the connected calendars, or a strip that offers to connect one.
import { CalendarPlus } from 'lucide-react';
import { CURRENT_LEAD_MS, upcomingEvents, useCalendars, useEvents, type CalendarEvent } from '../../calendar/events';
import { eventWhenText } from '../../meetings/tasks';
import { opener } from '../../native';

export function UpcomingMeetings({ onRecord, navigate }: { onRecord: (e: CalendarEvent) => void; navigate: (id: string) => void }) {
  const calendars = useCalendars();
  const events = useEvents();
  if (calendars.length === 0) {
    return (
      <button type="button" className="panel connect-strip" onClick={() => navigate('calendar')}>
        <CalendarPlus size={16} aria-hidden="true" />
        <span>
          <strong>Connect your calendar</strong> See your next meetings here and get a reminder to record.
        </span>
      </button>
    );
  }
  const now = Date.now();
  const list = upcomingEvents(events, now, 4);
  if (list.length === 0) return null;
  return (
    <section className="upcoming" aria-label="Upcoming meetings">
      <h2 className="group-title">Coming up</h2>
      <div className="panel group-body">
        {list.map((e) => {
          const live = e.start - now <= CURRENT_LEAD_MS && e.end >= now;
          return (
            <div key={`${e.id}@${e.start}`} className={live ? 'upcoming-row live' : 'upcoming-row'}>
              <span className="icon-box upcoming-icon">
                <CalendarPlus size={15} aria-hidden="true" />
              </span>
              <span className="row-text">
                <span className="row-title">{e.title}</span>
                <span className="row-detail">
                  {eventWhenText(e, now)}
                  {e.attendees.length > 0 ? `, ${e.attendees.length} invited` : ''}
                </span>
              </span>
              <span className="row-control">
                {e.joinUrl && (
                  <button type="button" className="btn" onClick={() => void opener.openUrl(e.joinUrl!).catch(() => {})}>
                    Join
                  </button>
                )}
                <button type="button" className={live ? 'btn btn-primary' : 'btn'} onClick={() => onRecord(e)}>
                  Record
                </button>
              </span>
            </div>
          );
        })}
      </div>
    </section>
  );
}
