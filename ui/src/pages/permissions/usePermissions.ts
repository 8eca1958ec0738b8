// The current status of each permission the pages care about, looked at every two seconds while
// the view using it is on screen.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Status } from '../../components/primitives';
import { commands, opener } from '../../native';
import { isMac, isWindows } from '../../platform';
import { micAllowedFlag } from '../../stores/keys';

const MAC_PANE = 'x-apple.systempreferences:com.apple.preference.security?Privacy_';

/** System settings pages for each permission; null where this system has none to open. */
export function settingsAddresses(): Record<'microphone' | 'accessibility' | 'calendars' | 'audioCapture', string | null> {
  if (isMac()) {
    return {
      microphone: `${MAC_PANE}Microphone`,
      accessibility: `${MAC_PANE}Accessibility`,
      calendars: `${MAC_PANE}Calendars`,
      audioCapture: `${MAC_PANE}ScreenCapture`,
    };
  }
  return {
    microphone: isWindows() ? 'ms-settings:privacy-microphone' : null,
    accessibility: null,
    calendars: null,
    audioCapture: null,
  };
}

/** The browser's permission answer, falling back to the page's last own request. */
export async function micStatus(): Promise<Status> {
  try {
    const result = await navigator.permissions.query({ name: 'microphone' as PermissionName });
    if (result.state === 'granted') return 'ok';
    if (result.state === 'denied') return 'blocked';
  } catch {
    // fall through to the stored flag
  }
  const flag = micAllowedFlag.get();
  return flag === 'yes' ? 'ok' : flag === 'no' ? 'blocked' : 'unknown';
}

async function accessibilityCheck(): Promise<Status> {
  try {
    const v = await commands.accessibilityStatus();
    return v === true ? 'ok' : v === false ? 'needed' : 'unknown';
  } catch {
    return 'unknown';
  }
}

export const PERMISSIONS_CHECK_MS = 2000;
export const NO_MICROPHONE = 'No microphone was found. Connect one, then press Allow microphone again.';

/** The request failed for want of a device, not for want of consent. */
const noDevice = (e: unknown) => e instanceof Error && (e.name === 'NotFoundError' || e.name === 'DevicesNotFoundError');

async function hasMicrophone(): Promise<boolean> {
  try {
    return (await navigator.mediaDevices.enumerateDevices()).some((d) => d.kind === 'audioinput');
  } catch {
    return false;
  }
}

export interface Permissions {
  accessibility: Status;
  microphone: Status;
  /** Set after a request found no microphone; cleared once a check sees one. */
  microphoneMissing: boolean;
  requestAccessibility: () => Promise<void>;
  requestMicrophone: () => Promise<void>;
  openMicrophoneSettings: () => Promise<void>;
}

export function usePermissions(): Permissions {
  const mac = isMac();
  const [accessibility, setAccessibility] = useState<Status>(mac ? 'unknown' : 'na');
  const [microphone, setMicrophone] = useState<Status>('unknown');
  const [microphoneMissing, setMicrophoneMissing] = useState(false);
  const missing = useRef(false);
  const markMissing = (v: boolean) => {
    missing.current = v;
    setMicrophoneMissing(v);
  };

  const check = useCallback(async () => {
    const [mic, acc] = await Promise.all([micStatus(), mac ? accessibilityCheck() : Promise.resolve<Status>('na')]);
    setMicrophone(mic);
    setAccessibility(acc);
    if (missing.current && (await hasMicrophone())) markMissing(false);
  }, [mac]);

  useEffect(() => {
    let live = true;
    let id: ReturnType<typeof setInterval> | undefined;
    const run = () => {
      if (live) void check();
    };
    // Checked while the view is on screen: a hidden window's view waits, and checks at once when
    // it shows again.
    const follow = (checkNow: boolean) => {
      if (document.visibilityState === 'hidden') {
        clearInterval(id);
        id = undefined;
      } else if (id === undefined) {
        if (checkNow) run();
        id = setInterval(run, PERMISSIONS_CHECK_MS);
      }
    };
    const onVisibility = () => follow(true);
    run();
    follow(false);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      live = false;
      clearInterval(id);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [check]);

  const requestAccessibility = useCallback(async () => {
    await commands.requestAccessibility().catch(() => {});
    const address = settingsAddresses().accessibility;
    if (address) await opener.openUrl(address).catch(() => {});
  }, []);

  const requestMicrophone = useCallback(async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      for (const track of stream.getTracks()) track.stop();
      micAllowedFlag.set('yes');
      markMissing(false);
    } catch (e) {
      // No device is no refusal: nothing is stored, and the checks look again.
      if (noDevice(e)) markMissing(true);
      else micAllowedFlag.set('no');
    }
    await check();
  }, [check]);

  const openMicrophoneSettings = useCallback(async () => {
    const address = settingsAddresses().microphone;
    if (address) await opener.openUrl(address).catch(() => {});
  }, []);

  return { accessibility, microphone, microphoneMissing, requestAccessibility, requestMicrophone, openMicrophoneSettings };
}

export const needsAttention = (s: Status) => s === 'needed' || s === 'blocked';
