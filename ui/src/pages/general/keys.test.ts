import { describe, expect, it } from 'vitest';
import { acceleratorLabels } from '../../components/accelerators';
import { keyToAccelerator, type KeyPress } from './keys';

const press = (code: string, mods: string = ''): KeyPress => ({
  code,
  ctrlKey: mods.includes('ctrl'),
  metaKey: mods.includes('meta'),
  altKey: mods.includes('alt'),
  shiftKey: mods.includes('shift'),
});

describe('keyToAccelerator', () => {
  it.each<[string, KeyPress, boolean, string | null]>([
    ['Ctrl+Shift+K', press('KeyK', 'ctrl shift'), false, 'CommandOrControl+Shift+K'],
    ['Alt+Shift+1', press('Digit1', 'alt shift'), false, 'Alt+Shift+1'],
    ['Shift+K alone', press('KeyK', 'shift'), false, null],
    ['a lone Ctrl', press('ControlLeft', 'ctrl'), false, null],
    ['a lone Super', press('MetaLeft', 'meta'), false, null],
    ['no modifier', press('F9'), false, null],
    ['Super is not used off a Mac', press('KeyK', 'meta'), false, null],
    ['Ctrl+Space', press('Space', 'ctrl'), false, 'CommandOrControl+Space'],
    ['Ctrl+Alt+F9', press('F9', 'ctrl alt'), false, 'CommandOrControl+Alt+F9'],
    ['Ctrl+ArrowUp', press('ArrowUp', 'ctrl'), false, 'CommandOrControl+ArrowUp'],
    ['Alt+Backquote', press('Backquote', 'alt'), false, 'Alt+Backquote'],
    ['Ctrl+Numpad1', press('Numpad1', 'ctrl'), false, 'CommandOrControl+Numpad1'],
    ['Mac Command+Ctrl+Space', press('Space', 'meta ctrl'), true, 'CommandOrControl+Control+Space'],
    ['Mac Ctrl+K', press('KeyK', 'ctrl'), true, 'Control+K'],
  ])('%s', (_, e, mac, want) => {
    expect(keyToAccelerator(e, mac)).toBe(want);
  });
});

describe('acceleratorLabels', () => {
  it.each<[string, boolean, string[]]>([
    ['CommandOrControl+Shift+Space', false, ['Ctrl', 'Shift', 'Space']],
    ['CommandOrControl+Shift+Space', true, ['⌘', '⇧', 'Space']],
    ['CmdOrCtrl+Alt+KeyA', false, ['Ctrl', 'Alt', 'A']],
    ['Super+Digit4', false, ['Super', '4']],
    ['Command+Option+Enter', true, ['⌘', '⌥', '↵']],
    ['Control+Enter', false, ['Ctrl', '↵']],
    ['Ctrl+F9', true, ['⌃', 'F9']],
    ['Alt+Shift+1', false, ['Alt', 'Shift', '1']],
  ])('%s (mac %s)', (acc, mac, want) => {
    expect(acceleratorLabels(acc, mac)).toEqual(want);
  });
});
