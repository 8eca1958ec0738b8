// The configuration the service publishes for every installation, cached in local storage.
import { useEffect } from 'react';
import { keys } from '../stores/keys';
import { createStore } from '../stores/store';
import { fetchRemoteConfig } from './client';

export interface RemoteConfig {
  google: { clientId: string; clientSecret: string };
  microsoft: { clientId: string };
  apple: { servicesId: string };
  update: { latest: string; minimum: string; macUrl: string; windowsUrl: string; note: string };
  maintenanceMessage: string;
  disabled: string[];
}

export type Feature = 'assistant' | 'chat' | 'meetings' | 'tasks' | 'calendar' | 'dictation';

const defaults = (): RemoteConfig => ({
  google: { clientId: '', clientSecret: '' },
  microsoft: { clientId: '' },
  apple: { servicesId: '' },
  update: { latest: '', minimum: '', macUrl: '', windowsUrl: '', note: '' },
  maintenanceMessage: '',
  disabled: [],
});

type Loose = Record<string, unknown>;
const isObject = (v: unknown): v is Loose => typeof v === 'object' && v !== null && !Array.isArray(v);

export const remoteConfigStore = createStore<Loose>(keys.remoteConfig, {});

/** The cache laid over the defaults. */
export function readRemoteConfig(cached: unknown): RemoteConfig {
  const c = isObject(cached) ? cached : {};
  const d = defaults();
  const over = <T extends object>(base: T, v: unknown): T => (isObject(v) ? { ...base, ...v } : base);
  return {
    google: over(d.google, c.google),
    microsoft: over(d.microsoft, c.microsoft),
    apple: over(d.apple, c.apple),
    update: over(d.update, c.update),
    maintenanceMessage: typeof c.maintenanceMessage === 'string' ? c.maintenanceMessage : '',
    disabled: Array.isArray(c.disabled) ? (c.disabled as string[]) : [],
  };
}

/** The complete record cached from one answer: texts where the answer has texts, else empty. */
export function normaliseRemoteConfig(body: unknown): RemoteConfig {
  const b = isObject(body) ? body : {};
  const part = (name: string): Loose => (isObject(b[name]) ? (b[name] as Loose) : {});
  const text = (o: Loose, k: string) => (typeof o[k] === 'string' ? (o[k] as string) : '');
  const google = part('google');
  const update = part('update');
  return {
    google: { clientId: text(google, 'clientId'), clientSecret: text(google, 'clientSecret') },
    microsoft: { clientId: text(part('microsoft'), 'clientId') },
    apple: { servicesId: text(part('apple'), 'servicesId') },
    update: {
      latest: text(update, 'latest'),
      minimum: text(update, 'minimum'),
      macUrl: text(update, 'macUrl'),
      windowsUrl: text(update, 'windowsUrl'),
      note: text(update, 'note'),
    },
    maintenanceMessage: text(b, 'maintenanceMessage'),
    disabled: Array.isArray(b.disabled) ? b.disabled.filter((x): x is string => typeof x === 'string') : [],
  };
}

export const remoteConfig = (): RemoteConfig => readRemoteConfig(remoteConfigStore.load());

export function useRemoteConfig(): RemoteConfig {
  return readRemoteConfig(remoteConfigStore.use());
}

export const isFeatureDisabled = (name: Feature | string, config: RemoteConfig = remoteConfig()): boolean =>
  config.disabled.includes(name);

/**
 * Fetches the configuration and replaces the cache. Refusals, failures and a body that is not a
 * JSON object (a sign-in page of a captive portal, say) leave the cache alone.
 */
export async function refreshRemoteConfig(): Promise<void> {
  try {
    const answer = await fetchRemoteConfig();
    if (!answer.ok || !isObject(answer.body)) return;
    remoteConfigStore.save(normaliseRemoteConfig(answer.body) as unknown as Loose);
  } catch {
    // silent: the cache stays
  }
}

export const REMOTE_CONFIG_POLL_MS = 30 * 60 * 1000;

/** Refreshes at once and then every 30 minutes while the view stays mounted. */
export function useRemoteConfigPolling(): void {
  useEffect(() => {
    void refreshRemoteConfig();
    const id = setInterval(() => void refreshRemoteConfig(), REMOTE_CONFIG_POLL_MS);
    return () => clearInterval(id);
  }, []);
}
