// The capture overlay: the user drags out a screen area or asks for the whole screen.
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { appWindow, commands, invoke } from '../../native';
import { loadSettings } from '../../stores/settings';
import './capture.css';

interface Rect { left: number; top: number; width: number; height: number }

const MIN_SIZE = 4;

function span(from: { x: number; y: number }, x: number, y: number): Rect {
  return {
    left: Math.min(from.x, x),
    top: Math.min(from.y, y),
    width: Math.abs(x - from.x),
    height: Math.abs(y - from.y),
  };
}

/** The rectangle in device pixels, each value rounded (halves up). */
export function toDevice(rect: Rect, ratio: number): { x: number; y: number; width: number; height: number } {
  const r = ratio || 1;
  return {
    x: Math.round(rect.left * r),
    y: Math.round(rect.top * r),
    width: Math.round(rect.width * r),
    height: Math.round(rect.height * r),
  };
}

export function CaptureView() {
  // Follows the system's light or dark preference with the default accent.
  const start = useRef<{ x: number; y: number } | null>(null);
  const [rect, setRect] = useState<Rect | null>(null);
  const [dragging, setDragging] = useState(false);

  const reset = () => {
    start.current = null;
    setRect(null);
    setDragging(false);
  };
  const close = () => {
    reset();
    appWindow.hide().catch(() => {});
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    };
    // The window is shown again later: it opens without the last rectangle. The overlay hid the
    // floating mic; however it went away, the mic comes back if the user shows it.
    const onVisibility = () => {
      if (!document.hidden) return;
      reset();
      if (loadSettings().showMic) commands.setMicVisible(true).catch(() => {});
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);

  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || (e.target as Element).closest('.capture-bar, .capture-cancel')) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    start.current = { x: e.clientX, y: e.clientY };
    setRect({ left: e.clientX, top: e.clientY, width: 0, height: 0 });
    setDragging(true);
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging || !start.current) return;
    setRect(span(start.current, e.clientX, e.clientY));
  };
  const onUp = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging || !start.current) return;
    const r = span(start.current, e.clientX, e.clientY);
    start.current = null;
    setDragging(false);
    if (r.width < MIN_SIZE || r.height < MIN_SIZE) {
      close();
      return;
    }
    setRect(r);
    // The native side hides the overlay and answers why nothing was captured; that is not shown.
    invoke('capture_rect', toDevice(r, window.devicePixelRatio)).catch(() => {}).finally(reset);
  };
  const fullScreen = () => {
    invoke('capture_fullscreen').catch(() => {}).finally(reset);
  };

  return (
    <div
      className="capture"
      data-view="capture"
      onPointerDown={onDown}
      onPointerMove={onMove}
      onPointerUp={onUp}
    >
      <div className="capture-bar" role="toolbar" aria-label="Capture">
        <span className="capture-title">Capture</span>
        <button type="button" className="capture-full" onClick={fullScreen}>
          Full screen
        </button>
        <span className="capture-hint">Drag anywhere for a specific area · Esc to cancel</span>
      </div>
      {rect && rect.width > 0 && rect.height > 0 && (
        <div
          className="capture-rect"
          data-testid="capture-rect"
          style={{ left: rect.left, top: rect.top, width: rect.width, height: rect.height }}
        />
      )}
      <button type="button" className="capture-cancel" onClick={close}>
        Cancel
      </button>
    </div>
  );
}
