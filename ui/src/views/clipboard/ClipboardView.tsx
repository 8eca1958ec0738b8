import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { X } from 'lucide-react';
import { appWindow } from '../../native';
import { commands } from '../../native/commands';
import { clipPoller, clipPreview, searchClips, type ClipItem } from '../../pages/clipboard/clips';
import '../../pages/clipboard/clipboard.css';

const PASTE_FAILED = 'Could not paste into the previous app.';
const hide = () => void appWindow.hide().catch(() => {});

/**
 * The clipboard popup: an earlier item pasted back into the application in use. Like the capture
 * overlay it follows the system's light or dark preference with the default accent and text size,
 * not the user's appearance settings. From the keyboard: Enter in the search pastes the first item
 * shown, Up and Down move between the items' Paste buttons, Escape hides.
 */
export function ClipboardView() {
  const [items, setItems] = useState<ClipItem[]>([]);
  const [search, setSearch] = useState('');
  const [busy, setBusy] = useState<number | null>(null);
  const [error, setError] = useState('');
  const searchField = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  // The item Enter pastes: the one whose Paste has the focus, else the first.
  const [active, setActive] = useState(0);

  // Showing the popup again reads the list only when it changed meanwhile.
  const poll = useRef(clipPoller());
  const reload = useCallback(async () => {
    const list = await poll.current();
    if (list) setItems(list);
  }, []);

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
        setActive(0);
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

  const focusItem = (index: number) => {
    const buttons = list.current?.querySelectorAll<HTMLButtonElement>('.clip-paste');
    if (!buttons || buttons.length === 0) return;
    if (index < 0) {
      searchField.current?.focus();
      setActive(0);
      return;
    }
    const i = Math.min(index, buttons.length - 1);
    buttons[i].focus();
    buttons[i].scrollIntoView({ block: 'nearest' });
    setActive(i);
  };

  const onSearchKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      const first = shown[0];
      if (first && busy !== first.id) void paste(first.id);
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      focusItem(0);
    }
  };

  const onItemKey = (index: number) => (e: ReactKeyboardEvent<HTMLLIElement>) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      focusItem(index + 1);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      focusItem(index - 1);
    }
  };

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
          onChange={(e) => {
            setSearch(e.target.value);
            setActive(0);
          }}
          onKeyDown={onSearchKey}
          onFocus={() => setActive(0)}
        />
        {shown.length === 0 ? (
          <p className="clips-empty">No copied text found.</p>
        ) : (
          <ul className="plain-list clips-list clip-popup-list" ref={list}>
            {shown.map((item, index) => (
              <li key={item.id} className={index === active ? 'panel clip active' : 'panel clip'} onKeyDown={onItemKey(index)}>
                <p className="clip-text">{clipPreview(item.text)}</p>
                <div className="clip-actions">
                  <button
                    type="button"
                    className="btn btn-sm btn-primary clip-paste"
                    disabled={busy === item.id}
                    onFocus={() => setActive(index)}
                    onClick={() => void paste(item.id)}
                  >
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
