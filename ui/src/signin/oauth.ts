// Browser sign-in (OAuth 2.0 authorization code with PKCE, loopback redirect) and the calendar
// tokens: refresh tokens in the credential store, access tokens in this page's memory.
import { commands, listen, opener } from '../native';
import { remoteConfig } from '../service/remoteConfig';

export type OAuthKind = 'google' | 'google-account' | 'microsoft';

export interface OAuthProfile {
  clientId: string;
  clientSecret: string;
  authorize: string;
  token: string;
  scope: string;
  extra: [string, string][];
}

export interface TokenReply {
  access_token: string;
  expires_in?: number;
  refresh_token?: string;
  id_token?: string;
  [k: string]: unknown;
}

export const GOOGLE_AUTHORIZE = 'https://accounts.google.com/o/oauth2/v2/auth';
export const GOOGLE_TOKEN = 'https://oauth2.googleapis.com/token';
export const MICROSOFT_AUTHORIZE = 'https://login.microsoftonline.com/common/oauth2/v2.0/authorize';
export const MICROSOFT_TOKEN = 'https://login.microsoftonline.com/common/oauth2/v2.0/token';
const GOOGLE_CALENDAR_SCOPE = 'https://www.googleapis.com/auth/calendar.readonly';

// The build's own Google desktop client, a setting of the build (empty when none is set).
const BUILD_GOOGLE_ID = (import.meta.env.VITE_LETTRICK_GOOGLE_CLIENT_ID as string | undefined) ?? '';
const BUILD_GOOGLE_SECRET = (import.meta.env.VITE_LETTRICK_GOOGLE_CLIENT_SECRET as string | undefined) ?? '';

export const NOT_SET_UP = 'This sign-in is not set up in this build yet.';
export const TOO_LONG = 'Sign-in took too long. Try again.';
export const CANCELLED = 'Sign-in was cancelled.';
export const FAILED = 'Sign-in failed.';
export const SIGNED_OUT = 'Signed out. Connect this account again.';

export const REDIRECT_WAIT_MS = 300_000;

/** The profile of a sign-in kind, built from the remote configuration at every use. */
export function oauthProfile(kind: OAuthKind | string): OAuthProfile {
  const config = remoteConfig();
  if (kind === 'google' || kind === 'google-account') {
    const remote = config.google.clientId !== '';
    const common = {
      clientId: remote ? config.google.clientId : BUILD_GOOGLE_ID,
      clientSecret: remote ? config.google.clientSecret : BUILD_GOOGLE_SECRET,
      authorize: GOOGLE_AUTHORIZE,
      token: GOOGLE_TOKEN,
    };
    return kind === 'google'
      ? { ...common, scope: `openid email ${GOOGLE_CALENDAR_SCOPE}`, extra: [['access_type', 'offline'], ['prompt', 'consent']] }
      : { ...common, scope: 'openid email profile', extra: [['prompt', 'select_account']] };
  }
  return {
    clientId: config.microsoft.clientId,
    clientSecret: '',
    authorize: MICROSOFT_AUTHORIZE,
    token: MICROSOFT_TOKEN,
    scope: 'offline_access User.Read Calendars.Read',
    extra: [['prompt', 'select_account']],
  };
}

export const isOAuthConfigured = (kind: OAuthKind | string): boolean => oauthProfile(kind).clientId !== '';

export function base64url(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function randomToken(bytes = 32): string {
  return base64url(crypto.getRandomValues(new Uint8Array(bytes)));
}

/** The S256 code challenge of a verifier. */
export async function codeChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

const messageOf = (e: unknown): string => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

/**
 * Starts a loopback listener, opens the address that `build` makes in the browser and waits for
 * the first redirect that `accept` takes (every redirect when none is given); resolves with its
 * query parameters.
 */
export async function waitForRedirect(
  build: (redirectUri: string, port: number) => string,
  accept: (params: URLSearchParams) => boolean = () => true,
): Promise<URLSearchParams> {
  const port = await commands.oauthListen();
  let unlisten = () => {};
  let timer: ReturnType<typeof setTimeout> | undefined;
  const redirect = new Promise<URLSearchParams>((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(TOO_LONG)), REDIRECT_WAIT_MS);
    unlisten = listen<string>('oauth-redirect', (payload) => {
      const params = new URLSearchParams(typeof payload === 'string' ? payload : '');
      if (!accept(params)) return;
      clearTimeout(timer);
      resolve(params);
    });
  });
  const drop = setTimeout(() => unlisten(), REDIRECT_WAIT_MS + 1000);
  const ended = () => {
    clearTimeout(timer);
    clearTimeout(drop);
    unlisten();
  };
  redirect.then(ended, ended);
  const redirectUri = `http://127.0.0.1:${port}`;
  try {
    await opener.openUrl(build(redirectUri, port));
  } catch (e) {
    ended();
    throw new Error(messageOf(e));
  }
  return redirect;
}

function isTokenReply(v: unknown): v is TokenReply {
  return typeof v === 'object' && v !== null && typeof (v as TokenReply).access_token === 'string' && (v as TokenReply).access_token !== '';
}

/** The whole authorization-code sign-in of a kind; resolves with the token reply. */
export async function authorizeInBrowser(kind: OAuthKind | string): Promise<TokenReply> {
  const profile = oauthProfile(kind);
  if (profile.clientId === '') throw new Error(NOT_SET_UP);
  const state = randomToken(16);
  const verifier = randomToken(48);
  const challenge = await codeChallenge(verifier);
  let redirectUri = '';
  // A redirect that carries another sign-in's state is not this one's answer: keep waiting.
  const params = await waitForRedirect(
    (uri) => {
      redirectUri = uri;
      const query = new URLSearchParams([
        ['client_id', profile.clientId],
        ['redirect_uri', uri],
        ['response_type', 'code'],
        ['scope', profile.scope],
        ['state', state],
        ['code_challenge', challenge],
        ['code_challenge_method', 'S256'],
        ...profile.extra,
      ]);
      return `${profile.authorize}?${query.toString()}`;
    },
    (p) => p.get('state') === state,
  );
  const code = params.get('code');
  if (!code) throw new Error(params.get('error') === 'access_denied' ? CANCELLED : FAILED);
  const form: Record<string, string> = { client_id: profile.clientId };
  if (profile.clientSecret !== '') form.client_secret = profile.clientSecret;
  Object.assign(form, { code, code_verifier: verifier, grant_type: 'authorization_code', redirect_uri: redirectUri });
  if (kind === 'microsoft') form.scope = profile.scope;
  let reply: unknown;
  try {
    reply = await commands.oauthToken(profile.token, form);
  } catch (e) {
    throw new Error(messageOf(e));
  }
  if (!isTokenReply(reply)) throw new Error(FAILED);
  return reply;
}

// ---- calendar tokens ---------------------------------------------------------------------

export const secretKey = (calendarId: string) => `calendar-${calendarId}`;

const accessTokens = new Map<string, { token: string; expires: number }>();

export function storeRefreshToken(calendarId: string, token: string): Promise<null> {
  return commands.secretSet(secretKey(calendarId), token);
}

export async function forgetCalendarToken(calendarId: string): Promise<void> {
  accessTokens.delete(calendarId);
  await commands.secretDelete(secretKey(calendarId)).catch(() => {});
}

export function cacheAccessToken(calendarId: string, reply: TokenReply, now: number = Date.now()): void {
  const seconds = typeof reply.expires_in === 'number' && Number.isFinite(reply.expires_in) ? reply.expires_in : 3600;
  accessTokens.set(calendarId, { token: reply.access_token, expires: now + (seconds - 120) * 1000 });
}

/** Empties the access-token cache (as a reload does). */
export const clearAccessTokens = () => accessTokens.clear();

/** A valid access token of a connected calendar: the cached one, else a refresh. */
export async function calendarAccessToken(calendarId: string, kind: 'google' | 'microsoft'): Promise<string> {
  const cached = accessTokens.get(calendarId);
  if (cached && cached.expires > Date.now()) return cached.token;
  const refresh = await commands.secretGet(secretKey(calendarId));
  if (!refresh) throw new Error(SIGNED_OUT);
  const profile = oauthProfile(kind);
  const form: Record<string, string> = { client_id: profile.clientId };
  if (profile.clientSecret !== '') form.client_secret = profile.clientSecret;
  form.refresh_token = refresh;
  form.grant_type = 'refresh_token';
  if (kind === 'microsoft') form.scope = profile.scope;
  let reply: unknown;
  try {
    reply = await commands.oauthToken(profile.token, form);
  } catch (e) {
    const text = messageOf(e);
    throw new Error(/invalid_grant|expired|revoked/i.test(text) ? SIGNED_OUT : text);
  }
  if (!isTokenReply(reply)) throw new Error(FAILED);
  if (typeof reply.refresh_token === 'string' && reply.refresh_token !== '') {
    await storeRefreshToken(calendarId, reply.refresh_token);
  }
  cacheAccessToken(calendarId, reply);
  return reply.access_token;
}
