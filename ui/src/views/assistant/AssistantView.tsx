// The assistant window: a floating panel with the write pane and the compact chat.
import { useEffect, useState, type MouseEvent } from 'react';
import { X } from 'lucide-react';
import { ChatView } from '../../chat/ChatView';
import { useChat } from '../../chat/useChat';
import { useAppearance } from '../../components/appearance';
import { appWindow, listen } from '../../native';
import { isFeatureDisabled, useRemoteConfig } from '../../service/remoteConfig';
import { useSettings } from '../../stores/settings';
import { WritePane } from './WritePane';
import './assistant.css';

export const ASSISTANT_OFF = 'The assistant is turned off for now.';

type Tab = 'write' | 'chat';

const hide = () => void appWindow.hide().catch(() => {});

/** Drags the window from a press on the bar outside its controls. */
const drag = (e: MouseEvent) => {
  if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
  void appWindow.startDragging().catch(() => {});
};

export function AssistantView() {
  useAppearance();
  const config = useRemoteConfig();
  if (isFeatureDisabled('assistant', config)) {
    return (
      <div className="assistant-frame">
        <div className="assistant-panel assistant-off" data-view="assistant">
          <p>{ASSISTANT_OFF}</p>
        </div>
      </div>
    );
  }
  return <AssistantPanel />;
}

function AssistantPanel() {
  const [settings] = useSettings();
  const [tab, setTab] = useState<Tab>('write');
  const [focusToken, setFocusToken] = useState(0);
  const chat = useChat();

  useEffect(() => {
    const off = listen<string>('assistant-tab', (t) => {
      if (t !== 'write' && t !== 'chat') return;
      setTab(t);
      setFocusToken((n) => n + 1);
    });
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) {
        e.preventDefault();
        hide();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      off();
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  return (
    <div className="assistant-frame">
      <div className="assistant-panel" data-view="assistant">
        <div className="assistant-bar" onMouseDown={drag}>
          <div className="assistant-tabs" role="tablist" aria-label="Mode">
            {(['write', 'chat'] as const).map((t) => (
              <button key={t} type="button" role="tab" aria-selected={tab === t} className={tab === t ? 'tab on' : 'tab'} onClick={() => setTab(t)}>
                {t === 'write' ? 'Write' : 'Chat'}
              </button>
            ))}
          </div>
          <span className="spacer" />
          {tab === 'chat' && chat.turns.length > 0 && (
            <button type="button" className="bar-btn" onClick={chat.clear}>
              New chat
            </button>
          )}
          <button type="button" className="bar-btn icon" aria-label="Close" title="Close (Esc)" onClick={hide}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <WritePane settings={settings} shown={tab === 'write'} focusToken={focusToken} />
        <div className="chat-pane" hidden={tab !== 'chat'}>
          <ChatView chat={chat} compact />
        </div>
      </div>
    </div>
  );
}
