import { ArrowRight, Check, Laptop, Mic, ShieldCheck, Sparkles } from 'lucide-react';
import type { ReactNode } from 'react';
import { StatusPill, type Status } from '../../components/primitives';
import { usePermissions } from '../../pages/permissions/usePermissions';
import { isMac } from '../../platform';
import './onboarding.css';

function PermissionRow({ icon, title, detail, children }: { icon: ReactNode; title: string; detail: string; children: ReactNode }) {
  return (
    <div className="onboarding-permission">
      <span className="onboarding-permission-icon" aria-hidden="true">
        {icon}
      </span>
      <span className="onboarding-permission-text">
        <strong>{title}</strong>
        <small>{detail}</small>
      </span>
      {children}
    </div>
  );
}

/** The welcome card shown once, until finished or skipped. */
export function OnboardingCard({ finish }: { finish: () => void }) {
  const p = usePermissions();
  const mac = isMac();
  const pill = (s: Status) => <StatusPill status={s} />;
  return (
    <div className="onboarding">
      <div className="onboarding-card">
        <div className="onboarding-logo">
          <span className="onboarding-ring" aria-hidden="true" />
          <img src="/icon.png" alt="Lettrick" width={58} height={58} />
        </div>
        <p className="onboarding-kicker">
          <Sparkles size={14} aria-hidden="true" /> Welcome to Lettrick
        </p>
        <h1>Write, dictate and think anywhere.</h1>
        <p className="onboarding-lede">
          Lettrick works across your desktop with shortcuts you control. Set up permissions now or do it later when a feature needs them.
        </p>
        <div className="onboarding-permissions">
          {mac && (
            <PermissionRow icon={<ShieldCheck size={18} />} title="Accessibility" detail="Use selected text and paste results back">
              {pill(p.accessibility)}
            </PermissionRow>
          )}
          <PermissionRow icon={<Mic size={18} />} title="Microphone" detail="Use dictation when you press the mic">
            {pill(p.microphone)}
          </PermissionRow>
          <PermissionRow icon={<Laptop size={18} />} title="Computer audio" detail="Asked only when you record a meeting">
            <span className="onboarding-later">Later</span>
          </PermissionRow>
        </div>
        <div className="onboarding-actions">
          {mac && p.accessibility !== 'ok' && (
            <button type="button" className="btn" onClick={() => void p.requestAccessibility()}>
              Allow Accessibility
            </button>
          )}
          {p.microphone !== 'ok' && (
            <button type="button" className="btn" onClick={() => void p.requestMicrophone()}>
              Allow microphone
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={finish}>
            Continue to dashboard <ArrowRight size={14} aria-hidden="true" />
          </button>
        </div>
        <button type="button" className="link-btn onboarding-skip" onClick={finish}>
          Skip for now
        </button>
        <p className="onboarding-note">
          <Check size={13} aria-hidden="true" /> You can change permissions any time in Settings → Permissions.
        </p>
      </div>
    </div>
  );
}
