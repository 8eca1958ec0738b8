import { useState } from 'react';
import { BellRing, RefreshCw, Trash2, Volume2 } from 'lucide-react';
import { PageHeader, Segmented, Select, SettingsGroup, SettingsRow, StatusPill, Switch, type Option } from '../../components/primitives';
import { kindOf, useCalendars, useEvents, type CalendarConnection, type CalendarEvent } from '../../calendar/events';
import { MAX_EVENTS } from '../../calendar/links';
import { isOAuthConfigured } from '../../signin/oauth';
import {
  addCalendarLink, connectCalendarAccount, connectMacCalendars, disconnectCalendar, syncCalendarsOnce,
} from '../../calendar/sync';
import { opener } from '../../native';
import { isMac } from '../../platform';
import { useRemoteConfig } from '../../service/remoteConfig';
import { playAlarmSound } from '../../sounds/sounds';
import { alarmSounds, useSettings, type AlarmSound } from '../../stores/settings';
import { integrations } from '../../views/main/integrations';
import './calendar.css';

type Running = null | 'mac' | 'google' | 'microsoft' | 'link';

const leadTimes: Option<string>[] = [
  { value: '-1', label: 'Off' },
  { value: '0', label: 'When it starts' },
  { value: '1', label: '1 min before' },
  { value: '2', label: '2 min before' },
  { value: '5', label: '5 min before' },
  { value: '10', label: '10 min before' },
  { value: '15', label: '15 min before' },
];
const soundOptions: Option<AlarmSound>[] = alarmSounds.map((s) => ({ value: s.key, label: s.label }));
const accounts = [
  {
    kind: 'google',
    title: 'Google account',
    on: 'Sign in with Google in your browser. Read only.',
    off: 'Not turned on yet. Use “Another calendar” with your Google Calendar’s secret iCal link meanwhile.',
    button: 'Sign in with Google',
  },
  {
    kind: 'microsoft',
    title: 'Microsoft account',
    on: 'Outlook, Microsoft 365 or Teams. Read only.',
    off: 'Not turned on yet. Use “Another calendar” with your Outlook ICS link meanwhile.',
    button: 'Sign in with Microsoft',
  },
] as const;
const MAC_SETTINGS = 'x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : String(e));

/** Timed events of a calendar, which is its sync window as last read. */
const meetingsOf = (events: CalendarEvent[], id: string) => events.filter((e) => e.calendarId === id && !e.allDay).length;

function ConnectionRow({ c, events }: { c: CalendarConnection; events: CalendarEvent[] }) {
  return (
    <SettingsRow
      title={c.account ? `${c.name}, ${c.account}` : c.name}
      detail={
        c.error
          ? `Could not refresh: ${c.error}`
          : `${meetingsOf(events, c.id)} meetings in the next two weeks${c.leftOut ? `; only the first ${MAX_EVENTS} events are kept` : ''}`
      }
    >
      <button type="button" className="icon-btn" aria-label={`Disconnect ${c.name}`} title="Disconnect" onClick={() => void disconnectCalendar(c.id)}>
        <Trash2 size={15} aria-hidden="true" />
      </button>
    </SettingsRow>
  );
}

export function CalendarPage() {
  useRemoteConfig(); // re-render when providers are switched on remotely
  const [settings, update] = useSettings();
  const connections = useCalendars();
  const events = useEvents();
  const [link, setLink] = useState('');
  const [name, setName] = useState('');
  const [running, setRunning] = useState<Running>(null);
  const [error, setError] = useState('');
  const [macRefused, setMacRefused] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const hasMac = connections.some((c) => kindOf(c) === 'mac');

  const run = async (kind: Exclude<Running, null>, work: () => Promise<void>): Promise<boolean> => {
    setRunning(kind);
    setError('');
    try {
      await work();
      return true;
    } catch (e) {
      const message = messageOf(e);
      if (kind === 'mac' && message === 'denied') setMacRefused(true);
      else setError(message);
      return false;
    } finally {
      setRunning(null);
    }
  };

  const addLink = async () => {
    if (await run('link', () => addCalendarLink(link, name))) {
      setLink('');
      setName('');
    }
  };

  return (
    <>
      <PageHeader title="Calendar" lede="Your next meetings in Lettrick, with a reminder or an alarm before each one." />
      <SettingsGroup title="Connect">
        {isMac() && (
          <SettingsRow
            title="This Mac’s calendars"
            detail={
              macRefused
                ? 'Lettrick is not allowed yet. Turn it on in System Settings, Privacy & Security, Calendars.'
                : 'Every calendar in the Calendar app: iCloud, Google, Exchange and more. No sign-in.'
            }
          >
            {hasMac ? (
              <StatusPill status="ok" label="Connected" />
            ) : macRefused ? (
              <button type="button" className="btn" onClick={() => void opener.openUrl(MAC_SETTINGS).catch(() => {})}>
                Open settings
              </button>
            ) : (
              <button type="button" className="btn btn-primary" disabled={running !== null} onClick={() => void run('mac', connectMacCalendars)}>
                {running === 'mac' ? 'Connecting…' : 'Connect'}
              </button>
            )}
          </SettingsRow>
        )}
        {accounts.map((a) => (
          <SettingsRow key={a.kind} title={a.title} detail={isOAuthConfigured(a.kind) ? a.on : a.off}>
            <button
              type="button"
              className="btn"
              disabled={!isOAuthConfigured(a.kind) || running !== null}
              onClick={() => void run(a.kind, () => connectCalendarAccount(a.kind))}
            >
              {running === a.kind ? 'Waiting for the browser…' : a.button}
            </button>
          </SettingsRow>
        ))}
        <SettingsRow title="Another calendar" detail="Any calendar that gives a private iCal link">
          <button type="button" className="btn" aria-expanded={formOpen} onClick={() => setFormOpen(!formOpen)}>
            {formOpen ? 'Hide' : 'Add a link'}
          </button>
        </SettingsRow>
        {formOpen && (
          <div className="calendar-form">
            <input className="text-input" type="url" placeholder="https://… or webcal://…" aria-label="Calendar link" value={link} onChange={(e) => setLink(e.target.value)} spellCheck={false} />
            <input className="text-input" type="text" placeholder="Name, e.g. Work" aria-label="Calendar name" value={name} onChange={(e) => setName(e.target.value)} />
            <div>
              <button type="button" className="btn btn-primary" disabled={link.trim() === '' || running !== null} onClick={() => void addLink()}>
                {running === 'link' ? 'Checking…' : 'Connect'}
              </button>
            </div>
            <div className="calendar-help">
              <p><b>Google:</b> Calendar settings, pick a calendar, Integrate calendar, “Secret address in iCal format”.</p>
              <p><b>Outlook:</b> Settings, Calendar, Shared calendars, Publish a calendar, the ICS link.</p>
              <p><b>iCloud:</b> Calendar app, share the calendar, Public Calendar, copy the link.</p>
            </div>
          </div>
        )}
      </SettingsGroup>

      {error !== '' && (
        <p className="write-error" role="alert">
          {error}
        </p>
      )}

      {connections.length > 0 && (
        <SettingsGroup
          title="Connected"
          note={
            <button type="button" className="link-btn refresh-btn" onClick={() => void syncCalendarsOnce().catch(() => {})}>
              <RefreshCw size={11} aria-hidden="true" /> Refresh now
            </button>
          }
        >
          {connections.map((c) => (
            <ConnectionRow key={c.id} c={c} events={events} />
          ))}
        </SettingsGroup>
      )}

      <SettingsGroup title="Notification" note="A quiet notification in the corner of the screen.">
        <SettingsRow title="Notify me">
          <Select label="Notification time" value={String(settings.notifyBefore)} options={leadTimes} onChange={(v) => update({ notifyBefore: Number(v) })} />
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title="Alarm" note="A card on top of every window that rings until you join, record, snooze or dismiss it.">
        <SettingsRow title="Ring an alarm">
          <Select label="Alarm time" value={String(settings.alarmBefore)} options={leadTimes} onChange={(v) => update({ alarmBefore: Number(v) })} />
        </SettingsRow>
        <SettingsRow title="Sound">
          <div className="inline-controls">
            <Select
              label="Alarm sound"
              value={settings.alarmSound}
              options={soundOptions}
              onChange={(v) => {
                update({ alarmSound: v });
                playAlarmSound(v);
              }}
            />
            <button type="button" className="icon-btn" title="Play" aria-label="Play the sound" onClick={() => playAlarmSound(settings.alarmSound)}>
              <Volume2 size={15} aria-hidden="true" />
            </button>
          </div>
        </SettingsRow>
        <SettingsRow title="Keep ringing until I answer" detail="Up to one minute">
          <Switch label="Keep ringing" on={settings.alarmRepeat} onChange={(on) => update({ alarmRepeat: on })} />
        </SettingsRow>
        <SettingsRow title="Try it">
          <button type="button" className="btn" onClick={() => void integrations.testAlarm().catch(() => {})}>
            <BellRing size={14} aria-hidden="true" /> Test the alarm
          </button>
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title="Remind me about">
        <SettingsRow title="Which events">
          <Segmented
            label="Which events"
            value={settings.remindFor}
            options={[
              { value: 'all', label: 'Every meeting' },
              { value: 'online', label: 'Only calls with a link' },
            ]}
            onChange={(v) => update({ remindFor: v })}
          />
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
