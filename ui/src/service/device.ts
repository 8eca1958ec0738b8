// The hashed device identifier sent with service requests, computed once per page.
import { commands } from '../native';
import { randomUuid, sha256Hex } from './sha256';

const usable = (v: unknown): v is string => typeof v === 'string' && v !== '';

async function deviceId(): Promise<string> {
  const fingerprint = await commands.deviceFingerprint().catch(() => null);
  if (usable(fingerprint)) return fingerprint;
  const saved = await commands.secretGet('device-id').catch(() => null);
  if (usable(saved)) return saved;
  const made = `random:${randomUuid()}`;
  await commands.secretSet('device-id', made).catch(() => {});
  return made;
}

let pending: Promise<string> | null = null;

/** 64 lower-case hex digits, or the empty text when no identifier could be made. */
export function deviceIdHash(): Promise<string> {
  pending ??= deviceId()
    .then((id) => sha256Hex(`lettrick-desktop:${id}`))
    .catch(() => '');
  return pending;
}

/** For tests: forget the computed hash. */
export function resetDeviceIdHash(): void {
  pending = null;
}
