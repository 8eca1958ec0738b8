import type { ReactNode } from 'react';
import { Accessibility, Mic, Volume2 } from 'lucide-react';
import { PageHeader, StatusPill, type Status } from '../../components/primitives';
import { opener } from '../../native';
import { isMac } from '../../platform';
import { NO_MICROPHONE, settingsAddresses, usePermissions } from './usePermissions';

export function PermissionCard({ icon, title, status, statusLabel, children, note, buttons }: {
  icon: ReactNode;
  title: string;
  status: Status;
  statusLabel?: string;
  children: ReactNode;
  /** A sentence about the last request, under the explanation. */
  note?: string;
  buttons?: ReactNode;
}) {
  return (
    <section className="panel perm-card" aria-label={title}>
      <span className="icon-box perm-icon" aria-hidden="true">
        {icon}
      </span>
      <div className="perm-main">
        <div className="perm-head">
          <h2>{title}</h2>
          <StatusPill status={status} label={statusLabel} />
        </div>
        <p className="perm-text">{children}</p>
        {note && (
          <p className="perm-note" role="status">
            {note}
          </p>
        )}
        {buttons && <div className="perm-buttons">{buttons}</div>}
      </div>
    </section>
  );
}

export function PermissionsPage() {
  const p = usePermissions();
  const mac = isMac();
  const micSettings = settingsAddresses().microphone;

  return (
    <>
      <PageHeader
        title="Permissions"
        lede="Lettrick asks only for what a feature needs. Nothing is read or recorded until you press a shortcut or the mic."
      />
      <PermissionCard
        icon={<Accessibility size={20} />}
        title="Accessibility"
        status={p.accessibility}
        buttons={
          mac && p.accessibility !== 'ok' ? (
            <button type="button" className="btn btn-primary" onClick={() => void p.requestAccessibility()}>
              Open Accessibility settings
            </button>
          ) : undefined
        }
      >
        {mac
          ? 'Lets Lettrick read the text you select and put the result back in its place. Turn on Lettrick in System Settings, Privacy & Security, Accessibility.'
          : 'Linux does not need a separate permission for this.'}
      </PermissionCard>
      <PermissionCard
        icon={<Mic size={20} />}
        title="Microphone"
        status={p.microphone}
        note={p.microphoneMissing ? NO_MICROPHONE : undefined}
        buttons={
          p.microphone !== 'ok' ? (
            <>
              <button type="button" className="btn btn-primary" onClick={() => void p.requestMicrophone()}>
                Allow microphone
              </button>
              {p.microphone === 'blocked' && micSettings !== null && (
                <button type="button" className="btn" onClick={() => void p.openMicrophoneSettings()}>
                  Open microphone settings
                </button>
              )}
            </>
          ) : undefined
        }
      >
        Needed for dictation. Lettrick listens only while the mic is on, and the recording is sent once to be written down.
      </PermissionCard>
      <PermissionCard
        icon={<Volume2 size={20} />}
        title="Computer audio"
        status={mac ? 'unknown' : 'na'}
        statusLabel={mac ? 'Asked when you record' : undefined}
        buttons={
          mac ? (
            <button
              type="button"
              className="btn"
              onClick={() => void opener.openUrl(settingsAddresses().audioCapture ?? '').catch(() => {})}
            >
              Open recording settings
            </button>
          ) : undefined
        }
      >
        {mac
          ? 'Needed to record the other people on a call (Meet, Zoom, Teams). macOS asks the first time you record computer audio. Lettrick records sound only, never your screen.'
          : 'Linux does not need a separate permission to record computer audio.'}
      </PermissionCard>
      <p className="footnote">
        Lettrick never asks for {mac ? 'Input Monitoring' : 'keyboard monitoring'} or screen recording. Shortcuts work without them.
      </p>
    </>
  );
}
