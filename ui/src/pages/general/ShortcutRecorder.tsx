import { useEffect, useState } from 'react';
import { Keycaps } from '../../components/primitives';
import { commands } from '../../native';
import { loadSettings, updateSettings, type ShortcutKind } from '../../stores/settings';
import { keyToAccelerator } from './keys';
import { noteRegistered, useRegisteredShortcuts } from './shortcuts';

/** The recorder that is recording: starting another one stops it, so keys go to one only. */
let current: { stop: () => void } | null = null;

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
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape' || e.code === 'Escape') {
        setRecording(false);
        return;
      }
      const accelerator = keyToAccelerator(e);
      if (accelerator === null) return;
      setRecording(false);
      commands.setShortcut(kind, accelerator).then(
        () => {
          setError(null);
          noteRegistered(kind, accelerator);
          updateSettings({ shortcuts: { ...loadSettings().shortcuts, [kind]: accelerator } });
        },
        (e: unknown) => setError(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e)),
      );
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => {
      if (current === me) current = null;
      window.removeEventListener('keydown', onKey, { capture: true });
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
