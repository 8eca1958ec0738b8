import { useEffect, useState } from 'react';
import { Keycaps } from '../../components/primitives';
import { commands } from '../../native';
import { loadSettings, updateSettings, type ShortcutKind } from '../../stores/settings';
import { keyToAccelerator } from './keys';
import { noteRegistered, registeredShortcuts, useRegisteredShortcuts } from './shortcuts';

/** The rows' names of the kinds, for the sentence that refuses a combination another one holds. */
export const shortcutTitles: Record<ShortcutKind, string> = {
  assistant: 'Write with AI',
  dictation: 'Dictate',
  capture: 'Capture screen area',
  clipboard: 'Clipboard history',
};

/** Why `accelerator` cannot be `kind`'s: the other kind holding it, named; null when it is free. */
export function heldByAnother(kind: ShortcutKind, accelerator: string): string | null {
  const all = registeredShortcuts();
  const other = (Object.keys(all) as ShortcutKind[]).find((k) => k !== kind && all[k].toLowerCase() === accelerator.toLowerCase());
  return other ? `That shortcut is already used by Lettrick for \u201c${shortcutTitles[other]}\u201d.` : null;
}

/** The recorder that is recording: starting another one stops it, so keys go to one only. */
let current: { stop: () => void } | null = null;

// Our own shortcuts would take their keys before the page sees them: they are paused while any
// recorder listens. Calls are chained so a resume never overtakes its pause.
let listening = 0;
let pausing: Promise<unknown> = Promise.resolve();
function startListening(): void {
  if (listening++ === 0) pausing = pausing.then(() => commands.pauseShortcuts(true)).catch(() => {});
}
/** `answered`: a set_shortcut follows, which ends the pause by itself. */
function stopListening(answered: boolean): void {
  if (--listening === 0 && !answered) pausing = pausing.then(() => commands.pauseShortcuts(false)).catch(() => {});
}

/** Shows one kind's shortcut; click, then press the new keys. */
export function ShortcutRecorder({ kind }: { kind: ShortcutKind }) {
  const registered = useRegisteredShortcuts();
  const [recording, setRecording] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!recording) return;
    const me = { stop: () => setRecording(false) };
    current?.stop();
    current = me;
    startListening();
    let answered = false;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape' || e.code === 'Escape') {
        setRecording(false);
        return;
      }
      const accelerator = keyToAccelerator(e);
      if (accelerator === null) return;
      const taken = heldByAnother(kind, accelerator);
      setRecording(false);
      if (taken !== null) {
        setError(taken);
        return;
      }
      answered = true;
      const answer = pausing.then(() => commands.setShortcut(kind, accelerator));
      pausing = answer.catch(() => {});
      answer.then(
        () => {
          setError(null);
          noteRegistered(kind, accelerator);
          updateSettings({ shortcuts: { ...loadSettings().shortcuts, [kind]: accelerator } });
        },
        (e: unknown) => setError(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e)),
      );
    };
    // Leaving the window ends the listening, so the shortcuts are not left paused.
    const onBlur = () => setRecording(false);
    window.addEventListener('keydown', onKey, { capture: true });
    window.addEventListener('blur', onBlur);
    return () => {
      if (current === me) current = null;
      window.removeEventListener('keydown', onKey, { capture: true });
      window.removeEventListener('blur', onBlur);
      stopListening(answered);
    };
  }, [recording, kind]);

  return (
    <div className="recorder">
      <button
        type="button"
        className={recording ? 'recorder-btn recording' : 'recorder-btn'}
        aria-label={recording ? 'Press the new shortcut' : 'Change shortcut'}
        data-kind={kind}
        onClick={() => {
          if (!recording) setError(null);
          setRecording(!recording);
        }}
      >
        {recording ? 'Press keys…' : <Keycaps accelerator={registered[kind]} />}
      </button>
      {error !== null && (
        <p className="recorder-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
