// The controls the settings pages and windows are built from.
import type { ReactNode } from 'react';
import { acceleratorLabels } from './accelerators';

export function SettingsGroup({ title, note, children }: { title?: string; note?: ReactNode; children: ReactNode }) {
  return (
    <section className="group">
      {title !== undefined && <h2 className="group-title">{title}</h2>}
      <div className="panel group-body">{children}</div>
      {note !== undefined && note !== null && note !== false && <p className="group-note">{note}</p>}
    </section>
  );
}

export function SettingsRow({ title, detail, children }: { title: ReactNode; detail?: ReactNode; children?: ReactNode }) {
  return (
    <div className="row">
      <div className="row-text">
        <span className="row-title">{title}</span>
        {detail !== undefined && <span className="row-detail">{detail}</span>}
      </div>
      {children !== undefined && <div className="row-control">{children}</div>}
    </div>
  );
}

export function Switch({ on, onChange, label, disabled }: { on: boolean; onChange: (on: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      className="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!on)}
    />
  );
}

export interface Option<T extends string> {
  value: T;
  label: string;
  disabled?: boolean;
}

export function Select<T extends string>({ value, options, onChange, label }: { value: T; options: Option<T>[]; onChange: (v: T) => void; label: string }) {
  return (
    <select className="select" aria-label={label} value={value} onChange={(e) => onChange(e.target.value as T)}>
      {options.map((o) => (
        <option key={o.value} value={o.value} disabled={o.disabled}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function Segmented<T extends string>({ value, options, onChange, label }: { value: T; options: Option<T>[]; onChange: (v: T) => void; label: string }) {
  return (
    <div role="radiogroup" aria-label={label} className="segmented">
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          className={o.value === value ? 'on' : undefined}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export type Status = 'ok' | 'needed' | 'blocked' | 'unknown' | 'na';

export const statusTexts: Record<Status, string> = {
  ok: 'Allowed',
  needed: 'Not allowed yet',
  blocked: 'Blocked',
  unknown: 'Not checked',
  na: 'Not needed',
};

export function StatusPill({ status, label }: { status: Status; label?: string }) {
  return <span className={`pill pill-${status}`}>{label ?? statusTexts[status]}</span>;
}

export function Keycaps({ accelerator, size = 'md' }: { accelerator: string; size?: 'sm' | 'md' | 'lg' }) {
  const keys = acceleratorLabels(accelerator);
  return (
    <span className={`keycaps keycaps-${size}`} aria-label={keys.join(' ')}>
      {keys.map((k, i) => (
        <kbd key={i} className={k.length > 2 ? 'wide' : undefined} aria-hidden="true">
          {k}
        </kbd>
      ))}
    </span>
  );
}

export function PageHeader({ title, lede }: { title: string; lede?: string }) {
  return (
    <header className="page-header">
      <h1>{title}</h1>
      {lede !== undefined && <p className="lede">{lede}</p>}
    </header>
  );
}

export function providerLabel(provider: string | null | undefined): string {
  switch (provider) {
    case 'google':
      return 'Signed in with Google';
    case 'apple':
      return 'Signed in with Apple';
    case 'email':
      return 'Signed in with email';
    case 'guest':
      return 'Guest';
    default:
      return 'Signed in';
  }
}
