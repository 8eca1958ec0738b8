// Naming a key press as an accelerator text for set_shortcut.
import { isMac } from '../../platform';

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_CODES = ['Meta', 'Control', 'Shift', 'Alt', 'OS'];

/** The accelerator for a key press, or null for a lone modifier or a key without Ctrl, Command or Alt. */
export function keyToAccelerator(e: KeyPress, mac: boolean = isMac()): string | null {
  if (MODIFIER_CODES.some((m) => e.code.startsWith(m))) return null;
  const mods: string[] = [];
  if (mac ? e.metaKey : e.ctrlKey) mods.push('CommandOrControl');
  if (mac && e.ctrlKey) mods.push('Control');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  if (mods.every((m) => m === 'Shift')) return null;
  const key = e.code.startsWith('Key') ? e.code.slice(3) : e.code.startsWith('Digit') ? e.code.slice(5) : e.code;
  return [...mods, key].join('+');
}
