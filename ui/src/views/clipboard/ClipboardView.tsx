import { useCallback, useEffect, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { useAppearance } from '../../components/appearance';
import { appWindow } from '../../native';
import { commands } from '../../native/commands';
import { readClips, searchClips, type ClipItem } from '../../pages/clipboard/clips';
import '../../pages/clipboard/clipboard.css';

const PASTE_FAILED = 'Could not paste into the previous app.';
const hide = () => void appWindow.hide().catch(() => {});

/** The clipboard popup: an earlier item pasted back into the application in use. */
export function ClipboardView() {
  useAppearance();
  const [items, setItems] = useState<ClipItem[]>([]);
  const [search, setSearch] = useState('');
  const [busy, setBusy] = useState<number | null>(null);
  const [error, setError] = useState('');
  const searchField = useRef<HTMLInputElement>(null);

  const reload = useCallback(async () => setItems(await readClips()), []);

  // Set while the window comes back to show a paste failure, which then stays.
  const keepError = useRef(false);

  // The window is created once and only shown and hidden: each time it is shown, read the list
  // again and start with an empty, focused search field. Getting the focus back re-reads too.
  useEffect(() => {
    const refresh = () => {
      searchField.current?.focus();
      void reload();
    };
    const onVisibility = () => {
      if (document.visibilityState !== 'visible') return;
      if (keepError.current) {
        keepError.current = false;
      } else {
        setSearch('');
        setError('');
      }
      refresh();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        hide();
      }
    };
    refresh();
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('focus', refresh);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('focus', refresh);
      window.removeEventListener('keydown', onKey);
    };
  }, [reload]);

  const paste = async (id: number) => {
    setBusy(id);
    setError('');
    try {
      await commands.clipboardPaste(id);
      hide();
    } catch (e) {
      setError(typeof e === 'string' && e !== '' ? e : PASTE_FAILED);
      // The native side hid the window before it found the application gone: bring it back so
      // the sentence is seen.
      if (document.visibilityState !== 'visible') {
        keepError.current = true;
        void appWindow
          .show()
          .then(() => appWindow.setFocus())
          .catch(() => {});
      }
    } finally {
      setBusy(null);
    }
  };

  const copy = async (id: number) => {
    setBusy(id);
    try {
      await commands.clipboardCopy(id);
    } catch {
      // ignored
    } finally {
      setBusy(null);
    }
  };

  const remove = async (id: number) => {
    try {
      await commands.clipboardRemove(id);
    } catch {
      // ignored
    }
    await reload();
  };

  const shown = searchClips(items, search);

  return (
    <div
      className="clip-backdrop"
      data-view="clipboard"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) hide();
      }}
    >
      <div className="clip-dialog" role="dialog" aria-label="Clipboard history">
        <div className="clip-head">
          <h2>Clipboard history</h2>
          <button type="button" className="clip-close" aria-label="Close" title="Close" onClick={hide}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <input
          ref={searchField}
          type="search"
          className="clips-search"
          placeholder="Search copied text"
          aria-label="Search copied text"
          value={search}
          autoFocus
          onChange={(e) => setSearch(e.target.value)}
        />
        {shown.length === 0 ? (
          <p className="clips-empty">No copied text found.</p>
        ) : (
          <ul className="plain-list clips-list clip-popup-list">
            {shown.map((item) => (
              <li key={item.id} className="panel clip">
                <p className="clip-text">{item.text}</p>
                <div className="clip-actions">
                  <button type="button" className="btn btn-sm btn-primary" disabled={busy === item.id} onClick={() => void paste(item.id)}>
                    Paste
                  </button>
                  <button type="button" className="btn btn-sm" onClick={() => void copy(item.id)}>
                    Copy
                  </button>
                  <button type="button" className="btn btn-sm" onClick={() => void remove(item.id)}>
                    Delete
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
        {error !== '' && (
          <p className="clip-error" role="alert">
            {error}
          </p>
        )}
        <p className="clip-foot">Paste returns to the app you were using · Esc to close</p>
      </div>
    </div>
  );
}
