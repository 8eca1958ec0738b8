// How a writing request is formed and how requests become prompts for a local command-line tool.
import type { ChatMessage, WritingRequest } from '../service/client';
import { actionByKey, takesTone } from './tables';

export type { ChatMessage, WritingRequest };

/** The request for the input as the user left it: a tone only for toned actions, a language only for translate. */
export function formWritingRequest(text: string, action: string, tone: string, language: string): WritingRequest {
  const request: WritingRequest = { action, text };
  if (takesTone(action)) request.tone = tone;
  if (action === 'translate') request.targetLanguage = language;
  return request;
}

/** The prompt of a writing action for a local tool. */
export function actionPrompt(request: WritingRequest): string {
  const instruction = (actionByKey(request.action)?.instruction ?? 'Improve the writing while keeping the meaning.').replace(
    '{language}',
    request.targetLanguage ?? 'Bangla',
  );
  const tone = request.tone !== undefined ? ` Use a ${request.tone.toLowerCase()} tone.` : '';
  return `${instruction}${tone}\nReturn only the finished text, with no preamble or quotation marks.\n\nText:\n${request.text}`;
}

/** The prompt of a chat for a local tool: the opening sentence, then one block per message. */
export function chatPrompt(messages: ChatMessage[]): string {
  const blocks = messages.map((m) => `${m.role === 'user' ? 'User' : 'Assistant'}: ${m.content}`);
  return ['Continue this conversation. Reply directly to the latest User message.', ...blocks].join('\n\n');
}
