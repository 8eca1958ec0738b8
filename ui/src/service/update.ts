// Comparing the program's version with the remote configuration's update fields.
import { useEffect, useState } from 'react';
import { isMac, isWindows } from '../platform';
import { appVersion } from '../stores/settings';
import { useRemoteConfig, type RemoteConfig } from './remoteConfig';

/** 1 when a is the higher dotted version, -1 when b is, else 0; a missing piece counts as 0. */
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.').map(Number);
  const pb = b.split('.').map(Number);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const diff = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (diff !== 0 && !Number.isNaN(diff)) return diff > 0 ? 1 : -1;
  }
  return 0;
}

export type UpdateState = 'required' | 'available' | null;

export function updateState(version: string, update: RemoteConfig['update']): UpdateState {
  if (version === '') return null;
  if (update.minimum !== '' && compareVersions(version, update.minimum) < 0) return 'required';
  if (update.latest !== '' && compareVersions(version, update.latest) < 0) return 'available';
  return null;
}

/** The download for this system: none on a system the service publishes no download for. */
export function downloadUrl(update: RemoteConfig['update']): string {
  if (isWindows()) return update.windowsUrl;
  if (isMac()) return update.macUrl;
  return '';
}

export interface UpdateNotice {
  state: UpdateState;
  note: string;
  downloadUrl: string;
}

export function useUpdateNotice(): UpdateNotice {
  const [version, setVersion] = useState('');
  const config = useRemoteConfig();
  useEffect(() => {
    let live = true;
    void appVersion().then((v) => live && setVersion(v));
    return () => {
      live = false;
    };
  }, []);
  return { state: updateState(version, config.update), note: config.update.note, downloadUrl: downloadUrl(config.update) };
}
