// Key labels for accelerator texts such as "CommandOrControl+Shift+Space".
import { isMac } from '../platform';

const labels: Record<string, [mac: string, other: string]> = {
  commandorcontrol: ['⌘', 'Ctrl'],
  cmdorctrl: ['⌘', 'Ctrl'],
  command: ['⌘', 'Super'],
  cmd: ['⌘', 'Super'],
  super: ['⌘', 'Super'],
  control: ['⌃', 'Ctrl'],
  ctrl: ['⌃', 'Ctrl'],
  shift: ['⇧', 'Shift'],
  alt: ['⌥', 'Alt'],
  option: ['⌥', 'Alt'],
  space: ['Space', 'Space'],
  enter: ['↵', '↵'],
};

export function acceleratorLabels(accelerator: string, mac: boolean = isMac()): string[] {
  if (accelerator === '') return [];
  return accelerator.split('+').map((part) => {
    const known = labels[part.toLowerCase()];
    if (known) return mac ? known[0] : known[1];
    return part.replace(/^(Key|Digit)/, '');
  });
}
