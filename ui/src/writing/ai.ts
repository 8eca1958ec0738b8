// Text actions and chat go to the AI service or, when the user chose one, to a local tool.
import { invoke } from '../native';
import * as service from '../service/client';
import { ServiceError } from '../service/errors';
import { loadSettings } from '../stores/settings';
import { actionPrompt, chatPrompt, type ChatMessage, type WritingRequest } from './request';

export const NO_PROVIDER_MESSAGE = 'Choose an installed local CLI in Settings → Local AI.';
/** Shown for any failure that is not a service error (including every local tool failure). */
export const GENERIC_FAILURE = 'That did not work. Try again.';

export interface LocalCli {
  id: string;
  name: string;
  command: string;
  /** Where the tool was found on the PATH; null when it was not. */
  path: string | null;
  version: string | null;
}

export const detectLocalClis = () => invoke<LocalCli[]>('detect_local_clis');

/** The tool's answer; the command's error text is raised unchanged. */
export const runLocalCli = (provider: string, prompt: string) => invoke<string>('run_local_cli', { provider, prompt });

function localProvider(): string | null {
  const settings = loadSettings();
  return settings.aiMode === 'local-cli' ? settings.localCliProvider ?? '' : null;
}

async function runLocal(provider: string, prompt: string): Promise<string> {
  if (provider === '') throw new ServiceError(NO_PROVIDER_MESSAGE, 'invalid');
  return runLocalCli(provider, prompt);
}

/** `signal` stops a service request; a local tool runs on, and its answer is for the caller to drop. */
export function runAction(request: WritingRequest, signal?: AbortSignal): Promise<string> {
  const provider = localProvider();
  return provider === null ? service.runAction(request, signal) : runLocal(provider, actionPrompt(request));
}

export function chatRequest(messages: ChatMessage[]): Promise<string> {
  const provider = localProvider();
  return provider === null ? service.chatRequest(messages) : runLocal(provider, chatPrompt(messages));
}

/** The text a view shows for a failed request. */
export const failureText = (e: unknown): string => (e instanceof ServiceError ? e.message : GENERIC_FAILURE);
