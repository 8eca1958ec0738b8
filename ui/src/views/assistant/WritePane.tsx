// The write pane: the selected text, the action, tone or language, the answer and putting it back.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ClipboardCopy, Download, Image, PenLine, RotateCcw, Replace } from 'lucide-react';
import { Keycaps } from '../../components/primitives';
import { clipboard, invoke, listen } from '../../native';
import { isMac } from '../../platform';
import type { Settings } from '../../stores/settings';
import { failureText, runAction } from '../../writing/ai';
import { downloadPng, textPicture } from '../../writing/picture';
import { formWritingRequest } from '../../writing/request';
import { ListPicker } from './ListPicker';
import { actionLabel, languages, takesTone, tones, writingActionKeys } from '../../writing/tables';

export const REPLACE_FAILED = 'Could not put the text back. Use Copy instead.';
export const PICTURE_NAME = 'lettrick-text.png';

/** What the native side sends after taking the selection. */
export interface AssistantSelection {
  text: string;
  source: string | null;
  needsPermission?: boolean;
  /** Identifies the capture's remembered source; sent back with `insert_text`. */
  sourceMark?: number;
}

/** The action buttons: the shown actions in their order, then the current one when it is not among them. */
export function actionRow(shown: readonly string[], current: string): string[] {
  const row = shown.filter((k) => (writingActionKeys as string[]).includes(k));
  return row.includes(current) ? row : [...row, current];
}

export function WritePane({ settings, shown, focusToken }: { settings: Settings; shown: boolean; focusToken: number }) {
  const [input, setInput] = useState('');
  const [action, setAction] = useState<string>(settings.defaultAction);
  const [tone, setTone] = useState(settings.tone);
  const [language, setLanguage] = useState(settings.translateTo);
  const [result, setResult] = useState('');
  const [error, setError] = useState('');
  const [working, setWorking] = useState(false);
  const [copied, setCopied] = useState(false);
  const [source, setSource] = useState<{ name: string | null; mark?: number }>({ name: null });
  const text = useRef<HTMLTextAreaElement>(null);
  const running = useRef(false);
  // Bumped by every new text from outside: an answer for an older text is not shown.
  const generation = useRef(0);
  const pending = useRef<AbortController | null>(null);

  /** A new text from outside: the request for the old one is given up, so Run is free at once. */
  const replaced = () => {
    generation.current++;
    pending.current?.abort();
    pending.current = null;
    running.current = false;
    setWorking(false);
  };

  useEffect(() => {
    if (shown) text.current?.focus();
  }, [shown, focusToken]);

  useEffect(() => {
    const offSelection = listen<AssistantSelection>('assistant-selection', (p) => {
      replaced();
      setSource({ name: typeof p?.source === 'string' ? p.source : null, mark: typeof p?.sourceMark === 'number' ? p.sourceMark : undefined });
      setResult('');
      setError('');
      setCopied(false);
      if (typeof p?.text === 'string' && p.text.trim() !== '') setInput(p.text);
    });
    const offText = listen<string>('assistant-text', (t) => {
      replaced();
      setInput(typeof t === 'string' ? t : '');
      setResult('');
      setError('');
    });
    return () => {
      offSelection();
      offText();
      pending.current?.abort();
    };
  }, []);

  const run = useCallback(async () => {
    if (input.trim() === '' || running.current) return;
    running.current = true;
    const started = generation.current;
    const controller = new AbortController();
    pending.current = controller;
    setWorking(true);
    setError('');
    setCopied(false);
    try {
      const answer = await runAction(formWritingRequest(input, action, tone, language), controller.signal);
      if (generation.current === started) setResult(answer);
    } catch (e) {
      if (generation.current === started) {
        // An older answer must not stay ready to paste under the failure.
        setResult('');
        setError(failureText(e));
      }
    } finally {
      if (generation.current === started) {
        pending.current = null;
        running.current = false;
        setWorking(false);
      }
    }
  }, [input, action, tone, language]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && (isMac() ? e.metaKey : e.ctrlKey)) {
      e.preventDefault();
      void run();
    }
  };

  const copy = async () => {
    try {
      await clipboard.writeText(result);
      setCopied(true);
    } catch {
      // a failed clipboard write shows nothing
    }
  };

  const picture = () => textPicture(result !== '' ? result : input);

  const copyImage = async () => {
    const png = await picture();
    if (!png) return;
    try {
      await clipboard.writeImage(png);
      setCopied(true);
    } catch {
      // as for Copy
    }
  };

  const savePng = async () => {
    const png = await picture();
    if (png) downloadPng(png, PICTURE_NAME);
  };

  const replace = async () => {
    setError('');
    const args: Record<string, unknown> = { text: result };
    if (source.mark !== undefined) args.sourceMark = source.mark;
    try {
      await invoke('insert_text', args);
    } catch (e) {
      setError(typeof e === 'string' && e !== '' ? e : REPLACE_FAILED);
    }
  };

  const label = actionLabel(action);
  const blank = input.trim() === '';

  return (
    <div className="write-pane" hidden={!shown} onKeyDown={onKeyDown}>
      <textarea
        ref={text}
        className="write-input"
        rows={4}
        placeholder="Paste or type the text to work on"
        value={input}
        onChange={(e) => setInput(e.target.value)}
      />
      <div className="actions" role="radiogroup" aria-label="What to do">
        {actionRow(settings.shownActions, action).map((k) => (
          <button key={k} type="button" role="radio" aria-checked={k === action} className={k === action ? 'action on' : 'action'} onClick={() => setAction(k)}>
            {actionLabel(k)}
          </button>
        ))}
      </div>
      <div className="control-row">
        {action === 'translate' ? (
          <ListPicker label="To" value={language} options={languages} onChange={setLanguage} />
        ) : takesTone(action) ? (
          <ListPicker label="Tone" value={tone} options={tones} onChange={setTone} />
        ) : null}
        <span className="spacer" />
        <button type="button" className="btn btn-primary run-btn" disabled={working || blank} onClick={() => void run()}>
          {working ? 'Working…' : label}
        </button>
      </div>
      {error !== '' && <p className="write-error" role="alert">{error}</p>}
      {result !== '' ? (
        <div className="result">
          <p className="result-text selectable" aria-live="polite">{result}</p>
          <div className="result-buttons">
            <button type="button" className="btn" disabled={working} onClick={() => void run()}>
              <RotateCcw size={14} aria-hidden="true" /> Try again
            </button>
            <button type="button" className="btn" onClick={() => setInput(result)}>
              <PenLine size={14} aria-hidden="true" /> Edit this
            </button>
            <button type="button" className={source.name === null ? 'btn btn-primary' : 'btn'} onClick={() => void copy()}>
              <ClipboardCopy size={14} aria-hidden="true" /> {copied ? 'Copied' : 'Copy'}
            </button>
            <button type="button" className="btn" title="Copy as an image" onClick={() => void copyImage()}>
              <Image size={14} aria-hidden="true" /> Image
            </button>
            <button type="button" className="btn" title="Save as PNG" onClick={() => void savePng()}>
              <Download size={14} aria-hidden="true" /> Save PNG
            </button>
            {source.name !== null && (
              <button type="button" className="btn btn-primary" title={`Paste over your selection in ${source.name}`} onClick={() => void replace()}>
                <Replace size={14} aria-hidden="true" /> {`Replace in ${source.name}`}
              </button>
            )}
          </div>
        </div>
      ) : (
        <div className="hints">
          <span className="hint"><Keycaps accelerator="CommandOrControl+Enter" size="sm" /> run</span>
          <span className="hint"><Keycaps accelerator="Esc" size="sm" /> close</span>
        </div>
      )}
    </div>
  );
}

