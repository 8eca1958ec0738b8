import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFetch, json, nativeError, type Seen } from '../test/fetchStandIn';
import { remoteConfigStore } from '../service/remoteConfig';
import {
  authorizeInBrowser, base64url, cacheAccessToken, calendarAccessToken, clearAccessTokens, codeChallenge,
  GOOGLE_TOKEN, MICROSOFT_TOKEN, oauthProfile,
} from './oauth';

const redirect = (query: string) => window.__lettrickEvent!('oauth-redirect', query);

beforeEach(() => {
  localStorage.clear();
  clearAccessTokens();
  remoteConfigStore.save({ google: { clientId: 'g-id', clientSecret: 'g-secret' }, microsoft: { clientId: 'm-id' } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** The bridge for one sign-in: the browser answers with `answer(state)` queries in turn. */
function signInBridge(answers: ((state: string) => string)[], token: () => Response = () => json({ access_token: 'at', refresh_token: 'rt' })) {
  const opened: URL[] = [];
  const f = installFetch({
    '/__ipc/oauth_listen': () => json(48123),
    '/__plugin/opener/open_url': (req: Seen) => {
      const url = new URL((req.body as { url: string }).url);
      opened.push(url);
      const state = url.searchParams.get('state')!;
      setTimeout(() => answers.forEach((a) => redirect(a(state))), 0);
      return json(null);
    },
    '/__ipc/oauth_token': token,
  });
  return { f, opened, tokenForm: () => (f.to('/__ipc/oauth_token')[0].body as { url: string; form: Record<string, string> }) };
}

describe('browser sign-in', () => {
  it('sends a PKCE request and exchanges the code of the matching redirect', async () => {
    const b = signInBridge([() => 'code=stale&state=other', (s) => `code=c-1&state=${s}`]);
    await expect(authorizeInBrowser('google')).resolves.toEqual({ access_token: 'at', refresh_token: 'rt' });

    const url = b.opened[0];
    expect(`${url.origin}${url.pathname}`).toBe('https://accounts.google.com/o/oauth2/v2/auth');
    expect([...url.searchParams.keys()]).toEqual([
      'client_id', 'redirect_uri', 'response_type', 'scope', 'state', 'code_challenge', 'code_challenge_method', 'access_type', 'prompt',
    ]);
    expect(url.searchParams.get('redirect_uri')).toBe('http://127.0.0.1:48123');
    expect(url.searchParams.get('scope')).toBe('openid email https://www.googleapis.com/auth/calendar.readonly');
    expect(url.searchParams.get('state')).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(url.searchParams.get('prompt')).toBe('consent');

    const { url: tokenUrl, form } = b.tokenForm();
    expect(tokenUrl).toBe(GOOGLE_TOKEN);
    expect(form).toEqual({
      client_id: 'g-id', client_secret: 'g-secret', code: 'c-1', code_verifier: form.code_verifier,
      grant_type: 'authorization_code', redirect_uri: 'http://127.0.0.1:48123',
    });
    expect(form.code_verifier).toMatch(/^[A-Za-z0-9_-]{64}$/);
    expect(url.searchParams.get('code_challenge')).toBe(await codeChallenge(form.code_verifier));
    expect(url.searchParams.get('code_challenge')).toHaveLength(43);
  });

  it('sends the scope and no secret for Microsoft', async () => {
    const b = signInBridge([(s) => `code=m&state=${s}`]);
    await authorizeInBrowser('microsoft');
    const { url, form } = b.tokenForm();
    expect(url).toBe(MICROSOFT_TOKEN);
    expect(form.client_secret).toBeUndefined();
    expect(form.scope).toBe('offline_access User.Read Calendars.Read');
    expect(b.opened[0].searchParams.get('prompt')).toBe('select_account');
  });

  it.each([
    ['access_denied', () => json({}), 'Sign-in was cancelled.'],
    ['server_error', () => json({}), 'Sign-in failed.'],
    [null, () => json({ token_type: 'Bearer' }), 'Sign-in failed.'],
    [null, () => json({ access_token: '' }), 'Sign-in failed.'],
    [null, () => nativeError('Malformed auth code.'), 'Malformed auth code.'],
  ])('error %s or a token answer fails with %s', async (error, token, text) => {
    signInBridge([(s) => (error ? `error=${error}&state=${s}` : `code=x&state=${s}`)], token);
    await expect(authorizeInBrowser('google')).rejects.toThrow(text);
  });

  it('is not set up without a client, and takes the remote client without its secret', async () => {
    remoteConfigStore.save({});
    expect(oauthProfile('microsoft').clientId).toBe('');
    await expect(authorizeInBrowser('microsoft')).rejects.toThrow('This sign-in is not set up in this build yet.');
    remoteConfigStore.save({ google: { clientId: 'only-id' } });
    expect(oauthProfile('google')).toMatchObject({ clientId: 'only-id', clientSecret: '' });
  });

  it('gives up after 300 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const f = installFetch({ '/__ipc/oauth_listen': () => json(1), '/__plugin/opener/open_url': () => json(null) });
    const wait = authorizeInBrowser('google');
    const failed = expect(wait).rejects.toThrow('Sign-in took too long. Try again.');
    // The challenge is digested outside the faked clock: wait for the browser to open first.
    while (f.to('/__plugin/opener/open_url').length === 0) await new Promise((r) => setImmediate(r));
    await vi.advanceTimersByTimeAsync(299_999);
    redirect('code=late&state=someone-else');
    await vi.advanceTimersByTimeAsync(1);
    await failed;
  });

  it('fails with the opener error when the browser cannot open', async () => {
    installFetch({ '/__ipc/oauth_listen': () => json(1), '/__plugin/opener/open_url': () => nativeError('No browser') });
    await expect(authorizeInBrowser('google')).rejects.toThrow('No browser');
  });
});

describe('calendar access tokens', () => {
  function tokenBridge(refreshed: () => Response) {
    return installFetch({
      '/__ipc/secret_get': () => json('stored-rt'),
      '/__ipc/secret_set': () => json(null),
      '/__ipc/oauth_token': refreshed,
    });
  }

  it('refreshes with the stored token, stores a rotated one first and caches the access token', async () => {
    const f = tokenBridge(() => json({ access_token: 'fresh', expires_in: 3600, refresh_token: 'rotated' }));
    await expect(calendarAccessToken('microsoft-abc', 'microsoft')).resolves.toBe('fresh');
    expect(f.to('/__ipc/oauth_token')[0].body).toEqual({
      url: MICROSOFT_TOKEN,
      form: { client_id: 'm-id', refresh_token: 'stored-rt', grant_type: 'refresh_token', scope: 'offline_access User.Read Calendars.Read' },
    });
    expect(f.to('/__ipc/secret_set')[0].body).toEqual({ key: 'calendar-microsoft-abc', value: 'rotated' });
    await calendarAccessToken('microsoft-abc', 'microsoft');
    expect(f.to('/__ipc/oauth_token')).toHaveLength(1);
  });

  it('keeps a token for its lifetime less two minutes (3480 s without expires_in)', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const f = tokenBridge(() => json({ access_token: 'again' }));
    cacheAccessToken('google-1', { access_token: 'first' });
    await vi.advanceTimersByTimeAsync(3_479_000);
    await expect(calendarAccessToken('google-1', 'google')).resolves.toBe('first');
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(calendarAccessToken('google-1', 'google')).resolves.toBe('again');
    expect(f.to('/__ipc/secret_set')).toHaveLength(0);
    cacheAccessToken('google-2', { access_token: 'short', expires_in: 120 });
    await expect(calendarAccessToken('google-2', 'google')).resolves.toBe('again');
  });

  it.each([
    ['invalid_grant', 'Signed out. Connect this account again.'],
    ['Token has been expired or REVOKED.', 'Signed out. Connect this account again.'],
    ['Could not reach the sign-in server.', 'Could not reach the sign-in server.'],
  ])('a refusal %j fails with %j', async (text, want) => {
    tokenBridge(() => nativeError(text));
    await expect(calendarAccessToken('google-9', 'google')).rejects.toThrow(want);
  });

  it('is signed out without a stored refresh token', async () => {
    installFetch({ '/__ipc/secret_get': () => json(null) });
    await expect(calendarAccessToken('google-0', 'google')).rejects.toThrow('Signed out. Connect this account again.');
  });

  it('makes the S256 challenge of RFC 7636', async () => {
    await expect(codeChallenge('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).resolves.toBe('E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
  });

  it('writes base64url without padding', () => {
    expect(base64url(new Uint8Array([251, 255, 254]))).toBe('-__-');
    expect(base64url(new Uint8Array([1]))).toBe('AQ');
  });
});
