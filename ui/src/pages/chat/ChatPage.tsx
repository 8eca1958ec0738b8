// The main window's chat page: a header with "New chat" above the full chat.
import { ChatView } from '../../chat/ChatView';
import { useChat } from '../../chat/useChat';

export function ChatPage() {
  const chat = useChat();
  return (
    <div className="chat-page">
      <header className="chat-page-header">
        <h1>Chat</h1>
        <button type="button" className="btn" disabled={chat.turns.length === 0} onClick={chat.clear}>
          New chat
        </button>
      </header>
      <ChatView chat={chat} />
    </div>
  );
}
