// The floating microphone: a round button over other applications that dictates into them.
import { useEffect, useRef, useState, useSyncExternalStore, type PointerEvent, type ReactNode } from 'react';
import { Check, EyeOff, LoaderCircle, Mic } from 'lucide-react';
import { useAppearance } from '../../components/appearance';
import { appWindow, listen } from '../../native';
import { isFeatureDisabled } from '../../service/remoteConfig';
import { updateSettings, useSettings, type Settings } from '../../stores/settings';
import { createDictation, type Dictation, type DictationKey, type MicSnapshot } from '../../dictation/dictation';
import { isMac } from '../../platform';
import './mic.css';

export const ORB_SIZES: Record<Settings['micSize'], number> = { small: 32, medium: 40, large: 52 };
export const DEFAULT_POSITION = { x: 40, y: 120 };
const SAVE_POSITION_MS = 400;
const DRAG_PIXELS = 3;

/** The window's logical size for a state and an orb diameter. */
export function micWindowSize(state: MicSnapshot['state'], orb: number): { width: number; height: number } {
  if (state === 'idle' || state === 'starting') return { width: orb + 24, height: orb + 24 };
  if (state === 'error') return { width: 430, height: 112 };
  return { width: 430, height: orb + 24 };
}

const clock = (seconds: number) => `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;

function Beside({ snap, mode }: { snap: MicSnapshot; mode: Settings['micMode'] }) {
  let title: ReactNode = null;
  let detail: string | null = null;
  let wrap = false;
  switch (snap.state) {
    case 'listening':
      title = `Listening ${clock(snap.elapsed)}`;
      detail = mode === 'hold' ? 'release the keys to stop' : 'click or press again to stop';
      break;
    case 'working':
      title = 'Writing it down…';
      break;
    case 'done':
      if (snap.delivery === 'assistant') title = snap.message;
      else if (snap.delivery === 'inserted') {
        title = 'Inserted into the focused field';
        detail = snap.message;
      } else {
        title = (
          <>
            Copied · paste with <kbd className="mic-kbd">Ctrl+V</kbd>
          </>
        );
        detail = snap.message;
      }
      break;
    case 'error':
      detail = snap.message;
      wrap = true;
      break;
    default:
      return null;
  }
  return (
    <div className="mic-text" aria-live="polite">
      {title !== null && <div className="mic-title">{title}</div>}
      {detail !== null && <div className={wrap ? 'mic-detail mic-detail-wrap' : 'mic-detail'}>{detail}</div>}
    </div>
  );
}

function OrbIcon({ state, orb }: { state: MicSnapshot['state']; orb: number }) {
  if (state === 'listening') {
    const side = Math.round(orb * 0.3);
    return <span className="mic-stop" style={{ width: side, height: side }} aria-hidden="true" />;
  }
  if (state === 'working') return <LoaderCircle className="spin" size={Math.round(orb * 0.4)} aria-hidden="true" />;
  if (state === 'done') return <Check size={Math.round(orb * 0.4)} aria-hidden="true" />;
  return <Mic size={Math.round(orb * 0.4)} aria-hidden="true" />;
}

/** `dictation` is for tests; its owner disposes it. Without one the view makes and disposes its own. */
export function MicView({ dictation: given }: { dictation?: Dictation } = {}) {
  useAppearance();
  const [settings] = useSettings();
  // Made at once, holding nothing until it starts; unused when one is given.
  const [own, setOwn] = useState<Dictation>(createDictation);
  const spent = useRef<Dictation | null>(null);
  useEffect(() => {
    if (given) return;
    // React's strict mode runs the clean-up once before the real mount: the disposed one is replaced.
    const d = own === spent.current ? createDictation() : own;
    if (d !== own) setOwn(d);
    return () => {
      spent.current = d;
      d.dispose();
    };
  }, [given]); // eslint-disable-line react-hooks/exhaustive-deps
  const dictation = given ?? own;
  const snap = useSyncExternalStore(dictation.subscribe, dictation.snapshot);
  const orb = ORB_SIZES[settings.micSize] ?? ORB_SIZES.small;
  const press = useRef<{ x: number; y: number; dragged: boolean } | null>(null);

  useEffect(() => {
    appWindow.setSize(micWindowSize(snap.state, orb)).catch(() => undefined);
  }, [snap.state, orb]);

  // The dictation key; ignored while the remote configuration turns dictation off.
  useEffect(
    () =>
      listen<DictationKey>('dictation-key', (action) => {
        if (isFeatureDisabled('dictation')) return;
        if (action === 'toggle' || action === 'down' || action === 'up') dictation.key(action);
      }),
    [dictation],
  );

  // The stored position at mount, and the default one whenever it is cleared. A window shown
  // again is placed by the window manager as it likes: it goes back to the stored place too.
  const position = settings.micPosition;
  useEffect(() => {
    const place = () => appWindow.setPosition(position ?? DEFAULT_POSITION).catch(() => undefined);
    place();
    const onVisibility = () => {
      if (document.visibilityState === 'visible') place();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [position?.x, position?.y]); // eslint-disable-line react-hooks/exhaustive-deps

  // Only the user's own moves (drags) are stored, never where the program or the window manager
  // put the window.
  const userMoving = useRef(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const off = appWindow.onMoved((pos) => {
      if (!userMoving.current) return;
      clearTimeout(timer);
      timer = setTimeout(() => {
        userMoving.current = false;
        appWindow
          .scaleFactor()
          .then((scale) => {
            const s = scale > 0 ? scale : 1;
            updateSettings({ micPosition: { x: Math.round(pos.x / s), y: Math.round(pos.y / s) } });
          })
          .catch(() => undefined);
      }, SAVE_POSITION_MS);
    });
    return () => {
      off();
      clearTimeout(timer);
    };
  }, []);

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    // A quick flick leaves the orb before its first move arrives: keep the moves coming.
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    press.current = { x: e.screenX, y: e.screenY, dragged: false };
  };
  const onPointerMove = (e: PointerEvent) => {
    const p = press.current;
    if (!p || p.dragged || (e.buttons & 1) === 0) return;
    if (Math.hypot(e.screenX - p.x, e.screenY - p.y) > DRAG_PIXELS) {
      p.dragged = true;
      userMoving.current = true;
      appWindow.startDragging().catch(() => {
        userMoving.current = false;
      });
    }
  };
  const onClick = () => {
    const dragged = press.current?.dragged ?? false;
    press.current = null;
    if (!dragged) dictation.toggle();
  };
  const hide = () => {
    updateSettings({ showMic: false });
    appWindow.hide().catch(() => undefined);
  };

  const listening = snap.state === 'listening';
  const idle = snap.state === 'idle';
  const ring = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ? 4 : 2 + 8 * snap.level;
  return (
    <div className={`mic mic-${snap.state}`} data-view="mic" style={{ height: snap.state === 'error' ? 112 : orb + 24 }}>
      <div className="mic-orb-wrap" style={{ width: orb + 24, height: orb + 24 }}>
        <button
          type="button"
          className="orb"
          style={{ width: orb, height: orb, boxShadow: listening ? `0 0 0 ${ring}px var(--accent-wash)` : undefined }}
          title={idle ? 'Click to dictate, drag to move' : undefined}
          aria-label={listening ? 'Stop and write it down' : 'Start dictating'}
          disabled={snap.state === 'working'}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onClick={onClick}
        >
          <OrbIcon state={snap.state} orb={orb} />
        </button>
        {idle && (
          <button type="button" className="mic-hide" aria-label="Hide the mic" title={`Hide (turn it back on in Settings or the ${isMac() ? 'menu bar' : 'tray'})`} onClick={hide}>
            <EyeOff size={10} aria-hidden="true" />
          </button>
        )}
      </div>
      <Beside snap={snap} mode={settings.micMode} />
    </div>
  );
}
