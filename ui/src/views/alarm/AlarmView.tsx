// The alarm window: a card for one event that rings, and answers the main window.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { BellRing, Video, X } from 'lucide-react';
import { eventWhenText, MEET_HOME, startsInText, type AlarmPayload } from '../../calendar/reminders';
import { useAppearance } from '../../components/appearance';
import { appWindow, commands, emitTo, insideShell, listen, opener } from '../../native';
import { playAlarmSound } from '../../sounds/sounds';
import { dragHandler } from '../main/dragHandler';
import './alarm.css';

export const RING_EVERY_MS = 2_600;
export const RING_FOR_MS = 60_000;
const REDRAW_EVERY_MS = 15_000;
/** The frame's margin around the card, on each side. */
const FRAME_MARGIN = 12;

type ActionType = 'join-record' | 'record' | 'snooze';

/** What a plain browser shows, for design work. */
function previewPayload(now: number = Date.now()): AlarmPayload {
  return {
    sound: 'chime',
    repeat: false,
    event: {
      id: 'preview',
      calendarId: 'preview',
      title: 'Weekly launch sync',
      start: now + 60_000,
      end: now + 31 * 60_000,
      allDay: false,
      joinUrl: MEET_HOME,
      attendees: [],
      calendarName: 'Work',
    },
  };
}

export function AlarmView() {
  useAppearance();
  const [payload, setPayload] = useState<AlarmPayload | null>(() => (insideShell() ? null : previewPayload()));
  const [, redraw] = useState(0);
  const ringing = useRef<ReturnType<typeof setInterval> | null>(null);

  const card = useRef<HTMLElement | null>(null);

  // The window takes its card's height, so the actions sit right under the text whether they
  // take one line or two.
  useLayoutEffect(() => {
    const el = card.current;
    if (!el || !insideShell()) return;
    const height = Math.ceil(el.getBoundingClientRect().height) + 2 * FRAME_MARGIN;
    if (Math.abs(height - window.innerHeight) > 1) void appWindow.setSize({ width: window.innerWidth, height }).catch(() => {});
  }, [payload]);

  const stopRinging = useCallback(() => {
    if (ringing.current !== null) clearInterval(ringing.current);
    ringing.current = null;
  }, []);

  useEffect(() => {
    const off = listen<AlarmPayload>('alarm', (p) => {
      stopRinging();
      if (!p || typeof p !== 'object' || !p.event) return;
      setPayload(p);
      playAlarmSound(p.sound);
      if (p.repeat === true) {
        const began = Date.now();
        ringing.current = setInterval(() => {
          if (Date.now() - began > RING_FOR_MS) stopRinging();
          else playAlarmSound(p.sound);
        }, RING_EVERY_MS);
      }
    });
    return () => {
      off();
      stopRinging();
    };
  }, [stopRinging]);

  // The times on the card are redrawn only while a card is on screen.
  useEffect(() => {
    if (payload === null) return;
    let tick: ReturnType<typeof setInterval> | undefined;
    const follow = () => {
      clearInterval(tick);
      tick = undefined;
      if (document.visibilityState === 'hidden') return;
      redraw((n) => n + 1);
      tick = setInterval(() => redraw((n) => n + 1), REDRAW_EVERY_MS);
    };
    follow();
    document.addEventListener('visibilitychange', follow);
    return () => {
      clearInterval(tick);
      document.removeEventListener('visibilitychange', follow);
    };
  }, [payload]);

  const dismiss = useCallback(() => {
    stopRinging();
    setPayload(null);
    void appWindow.hide().catch(() => {});
  }, [stopRinging]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') dismiss();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [dismiss]);

  if (!payload) return <div data-view="alarm" />;
  const { event } = payload;
  const joinUrl = typeof event.joinUrl === 'string' && event.joinUrl !== '' ? event.joinUrl : '';

  const act = (type: ActionType, minutes?: number) => {
    if (type === 'join-record' && joinUrl) void opener.openUrl(joinUrl).catch(() => {});
    if (type !== 'snooze') void commands.openWindow('main').catch(() => {});
    void emitTo('main', 'alarm-action', minutes === undefined ? { type, event } : { type, event, minutes }).catch(() => {});
    dismiss();
  };
  const joinOnly = () => {
    void opener.openUrl(joinUrl).catch(() => {});
    dismiss();
  };

  return (
    <div className="alarm-frame" data-view="alarm">
      <section key={`${event.id}@${event.start}`} ref={card} className="alarm" role="alertdialog" aria-labelledby="alarm-title" onMouseEnter={stopRinging}>
        <header className="alarm-head" onMouseDown={dragHandler}>
          <span className="alarm-bell" aria-hidden="true">
            <BellRing size={16} className="bell" />
          </span>
          <span className="alarm-when" onMouseDown={dragHandler}>
            {startsInText(event)}
          </span>
          <button type="button" className="icon-btn alarm-close" aria-label="Dismiss" title="Dismiss" onClick={dismiss}>
            <X size={15} aria-hidden="true" />
          </button>
        </header>
        <h1 id="alarm-title" className="alarm-title">
          {event.title}
        </h1>
        <p className="row-detail">
          {eventWhenText(event)}
          {event.calendarName ? `, ${event.calendarName}` : ''}
        </p>
        <div className="alarm-actions">
          {joinUrl ? (
            <>
              <button type="button" className="btn btn-primary" autoFocus onClick={() => act('join-record')}>
                <Video size={14} aria-hidden="true" /> Join and record
              </button>
              <button type="button" className="btn" onClick={joinOnly}>
                Join only
              </button>
            </>
          ) : (
            <button type="button" className="btn btn-primary" autoFocus onClick={() => act('record')}>
              <span className="rec-dot" aria-hidden="true" /> Record
            </button>
          )}
          <button type="button" className="btn" onClick={() => act('snooze', 5)}>
            Snooze 5 min
          </button>
        </div>
      </section>
    </div>
  );
}
