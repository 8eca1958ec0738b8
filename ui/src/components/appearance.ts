// The document attributes the style sheet keys its theme, accent and text size on.
import { useEffect } from 'react';
import { useSettings, type Settings } from '../stores/settings';

export function applyAppearance(settings: Pick<Settings, 'theme' | 'accent' | 'textSize'>, root: HTMLElement = document.documentElement): void {
  if (settings.theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', settings.theme);
  root.setAttribute('data-accent', settings.accent);
  root.setAttribute('data-text', settings.textSize);
}

/** Applies the current settings' appearance, again whenever it changes in any window. */
export function useAppearance(): void {
  const [settings] = useSettings();
  const { theme, accent, textSize } = settings;
  useEffect(() => {
    applyAppearance({ theme, accent, textSize });
  }, [theme, accent, textSize]);
}

