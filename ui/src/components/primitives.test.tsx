import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { displayNameOf, initialOf, type SessionUser } from '../account/session';
import { applyAppearance } from './appearance';
import { Keycaps, Segmented, StatusPill, Switch } from './primitives';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: ReturnType<typeof createRoot> | null = null;
const render = (node: React.ReactNode) => {
  const el = document.createElement('div');
  root = createRoot(el);
  act(() => root!.render(node));
  return el;
};
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

describe('primitives', () => {
  it('draws key caps, marking labels longer than two characters wide', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64)');
    const el = render(<Keycaps accelerator="CommandOrControl+Shift+Alt+4" size="lg" />);
    const caps = el.querySelector('.keycaps')!;
    expect(caps.className).toBe('keycaps keycaps-lg');
    expect(caps.getAttribute('aria-label')).toBe('Ctrl Shift Alt 4');
    expect([...caps.querySelectorAll('kbd')].map((k) => [k.textContent, k.classList.contains('wide')])).toEqual([
      ['Ctrl', true], ['Shift', true], ['Alt', true], ['4', false],
    ]);
  });

  it('switches to the opposite state and marks the current segment', () => {
    const onSwitch = vi.fn();
    const onPick = vi.fn();
    const el = render(
      <>
        <Switch on label="Keep my chat" onChange={onSwitch} />
        <Segmented label="Theme" value="dark" onChange={onPick} options={[{ value: 'light', label: 'Light' }, { value: 'dark', label: 'Dark' }]} />
        <StatusPill status="blocked" />
        <StatusPill status="na" label="Asked when you record" />
      </>,
    );
    const sw = el.querySelector<HTMLButtonElement>('[role="switch"]')!;
    expect([sw.getAttribute('aria-checked'), sw.getAttribute('aria-label')]).toEqual(['true', 'Keep my chat']);
    act(() => sw.click());
    expect(onSwitch).toHaveBeenCalledWith(false);
    const radios = [...el.querySelectorAll<HTMLButtonElement>('[role="radio"]')];
    expect(radios.map((r) => [r.getAttribute('aria-checked'), r.className])).toEqual([['false', ''], ['true', 'on']]);
    act(() => radios[0].click());
    expect(onPick).toHaveBeenCalledWith('light');
    expect([...el.querySelectorAll('.pill')].map((p) => [p.className, p.textContent])).toEqual([
      ['pill pill-blocked', 'Blocked'],
      ['pill pill-na', 'Asked when you record'],
    ]);
  });

  it('writes the appearance attributes, leaving data-theme out for the system theme', () => {
    const html = document.documentElement;
    applyAppearance({ theme: 'dark', accent: 'teal', textSize: 'large' });
    expect([html.dataset.theme, html.dataset.accent, html.dataset.text]).toEqual(['dark', 'teal', 'large']);
    applyAppearance({ theme: 'system', accent: 'violet', textSize: 'default' });
    expect(html.hasAttribute('data-theme')).toBe(false);
  });
});

describe('account card texts', () => {
  const user = (u: Partial<SessionUser>): SessionUser => ({ isGuest: false, name: null, email: null, photoUrl: null, provider: 'google', ...u });
  it.each<[string, SessionUser | null, string, string]>([
    ['nobody', null, '?', 'Not signed in'],
    ['a guest', user({ isGuest: true, name: 'x' }), 'G', 'Guest'],
    ['a name with a leading space', user({ name: ' alice' }), 'A', ' alice'],
    ['only an e-mail', user({ email: 'bob@example.com' }), 'B', 'bob@example.com'],
    ['neither', user({}), '?', 'Not signed in'],
  ])('%s', (_, u, letter, name) => {
    expect(initialOf(u)).toBe(letter);
    expect(displayNameOf(u)).toBe(name);
  });
});
