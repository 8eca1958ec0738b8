// The main window: background work for the whole program, the onboarding gate and the shell.
import { useEffect, useRef, useState } from 'react';
import { ensureGuestSignIn } from '../../account/account';
import { useAppearance } from '../../components/appearance';
import { handOverDroppedFile, isImportable } from '../../meetings/importable';
import { commands, listen } from '../../native';
import { applyShortcuts } from '../../pages/general/shortcuts';
import { onboardingCompleteFlag } from '../../stores/keys';
import { loadSettings } from '../../stores/settings';
import { integrations, type AlarmAction } from './integrations';
import { OnboardingCard } from './OnboardingCard';
import { Shell } from './Shell';

const initialPage = () => new URLSearchParams(window.location.search).get('page') || 'home';

let handedOver = false;

/** At the first showing: the saved shortcuts, then the mic switch, each failure ignored. */
async function handOver(): Promise<void> {
  if (handedOver) return;
  handedOver = true;
  const settings = loadSettings();
  await applyShortcuts(settings.shortcuts);
  await commands.setMicVisible(settings.showMic).catch(() => {});
  void ensureGuestSignIn();
}

export function MainWindow() {
  const [page, setPage] = useState(initialPage);
  const onboardingDone = onboardingCompleteFlag.use() === 'yes';

  useAppearance();
  for (const hook of integrations.backgroundHooks) hook();

  useEffect(() => {
    void handOver();
  }, []);

  // An audio or video file dropped on any other page opens the meetings page, which imports it.
  const current = useRef(page);
  current.current = onboardingDone ? page : '';
  useEffect(
    () =>
      listen<{ type?: string; paths?: unknown }>('drag-drop', (e) => {
        if (!e || e.type !== 'drop' || !Array.isArray(e.paths)) return;
        if (current.current === 'meetings' || current.current === '') return;
        const file = e.paths.find((p): p is string => typeof p === 'string' && isImportable(p));
        if (file === undefined) return;
        handOverDroppedFile(file);
        setPage('meetings');
      }),
    [],
  );

  useEffect(() => {
    const offNavigate = listen<string>('navigate', (id) => {
      if (typeof id !== 'string') return;
      setPage(id === 'settings' ? 'general' : id);
    });
    const offAlarm = listen<AlarmAction>('alarm-action', (action) => {
      if (!action || typeof action !== 'object') return;
      if (action.type === 'snooze') {
        void integrations.snoozeEvent(action.event, typeof action.minutes === 'number' ? action.minutes : 5).catch(() => {});
      } else {
        setPage('meetings');
        const ev = action.event ?? {};
        void integrations
          .startMeetingRecording(typeof ev.title === 'string' ? ev.title : '', Array.isArray(ev.attendees) ? ev.attendees : [])
          .catch(() => {});
      }
    });
    return () => {
      offNavigate();
      offAlarm();
    };
  }, []);

  if (!onboardingDone) return <OnboardingCard finish={() => onboardingCompleteFlag.set('yes')} />;
  return <Shell page={page} onNavigate={setPage} />;
}
