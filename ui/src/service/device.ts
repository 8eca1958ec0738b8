// The hashed device identifier sent with service requests, computed once per page.
import { commands } from '../native';

const usable = (v: unknown): v is string => typeof v === 'string' && v !== '';

async function deviceId(): Promise<string> {
  const fingerprint = await commands.deviceFingerprint().catch(() => null);
  if (usable(fingerprint)) return fingerprint;
  const saved = await commands.secretGet('device-id').catch(() => null);
  if (usable(saved)) return saved;
  const made = `random:${crypto.randomUUID()}`;
  await commands.secretSet('device-id', made).catch(() => {});
  return made;
}

/** SHA-256 of the UTF-8 text as 64 lower-case hex digits. */
async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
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
