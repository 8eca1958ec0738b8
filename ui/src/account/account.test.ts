import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFetch, json, type Seen } from '../test/fetchStandIn';
import { remoteConfigStore } from '../service/remoteConfig';
import { accountFromUser, appleAuthorize, appleName, authErrorText, isAppleAvailable } from './account';
import { missingProvidersNote } from '../pages/account/AccountPage';

const coded = (code: string) => Object.assign(new Error(`Firebase: Error (${code}).`), { code });

describe('authErrorText', () => {
  it.each<[unknown, string]>([
    [coded('auth/network-request-failed'), 'Could not reach the sign-in service. Check your connection and try again.'],
    [coded('auth/admin-restricted-operation'), 'This sign-in method is not turned on for Lettrick yet.'],
    [coded('auth/operation-not-allowed'), 'This sign-in method is not turned on for Lettrick yet.'],
    [coded('auth/invalid-credential'), 'That sign-in did not work. Try again.'],
    [coded('auth/user-disabled'), 'This account has been turned off. Contact support.'],
    [coded('auth/account-exists-with-different-credential'), 'This email already has a Lettrick account with another sign-in method. Use that one.'],
    [coded('auth/too-many-requests'), 'Too many attempts. Wait a little and try again.'],
    [coded('auth/internal-error'), 'Sign-in did not work. Try again.'],
    [new Error('Sign-in took too long. Try again.'), 'Sign-in took too long. Try again.'],
    ['Could not open the browser', 'Could not open the browser'],
    [{}, 'Sign-in did not work. Try again.'],
  ])('%s', (error, text) => {
    expect(authErrorText(error)).toBe(text);
  });
});

describe('accountFromUser', () => {
  const provider = (providerId: string, more: Partial<{ displayName: string; email: string; photoURL: string }> = {}) => ({
    providerId, displayName: null, email: null, photoURL: null, ...more,
  });
  const user = (more: Partial<Parameters<typeof accountFromUser>[0] & object> = {}) => ({
    uid: 'u1', isAnonymous: false, displayName: null, email: null, photoURL: null, providerData: [], ...more,
  });

  it.each<[string, Parameters<typeof accountFromUser>[0], unknown]>([
    ['nobody', null, null],
    ['a guest', user({ isAnonymous: true }), { uid: 'u1', isGuest: true, method: 'guest' }],
    ['Google wins over Apple, details from the first provider',
      user({ providerData: [provider('apple.com', { displayName: 'Ana A', email: 'a@icloud.test', photoURL: 'https://p/a' }), provider('google.com')] }),
      { uid: 'u1', isGuest: false, method: 'google', name: 'Ana A', email: 'a@icloud.test', photo: 'https://p/a' }],
    ['the user’s own details first', user({ displayName: 'Own', email: 'own@x.test', providerData: [provider('apple.com', { displayName: 'P', email: 'p@x.test' })] }),
      { uid: 'u1', isGuest: false, method: 'apple', name: 'Own', email: 'own@x.test' }],
    ['e-mail and password', user({ providerData: [provider('password')] }), { uid: 'u1', isGuest: false, method: 'email' }],
    ['another provider', user({ providerData: [provider('github.com')] }), { uid: 'u1', isGuest: false, method: 'other' }],
  ])('%s', (_name, input, want) => {
    expect(accountFromUser(input)).toEqual(want);
  });
});

describe('appleName', () => {
  it.each([
    ['{"name":{"firstName":"Ana","lastName":"Lopez"}}', 'Ana Lopez'],
    ['{"name":{"lastName":"Lopez"}}', 'Lopez'],
    ['{"email":"a@b"}', ''],
    ['not json', ''],
    ['', ''],
    ['null', ''],
  ])('%s', (user, name) => {
    expect(appleName(user)).toBe(name);
  });
});

describe('missingProvidersNote', () => {
  it.each([
    [true, true, ''],
    [true, false, 'Sign in with Apple is not turned on yet. You can use Lettrick as a guest meanwhile.'],
    [false, true, 'Google sign-in is not turned on yet. You can use Lettrick as a guest meanwhile.'],
    [false, false, 'Google and Apple sign-in are not turned on yet. You can use Lettrick as a guest meanwhile.'],
  ])('google %s, apple %s', (google, apple, note) => {
    expect(missingProvidersNote(google, apple)).toBe(note);
  });
});

describe('appleAuthorize', () => {
  const redirect = (query: string) => window.__lettrickEvent!('oauth-redirect', query);

  beforeEach(() => {
    localStorage.clear();
    window.__LETTRICK__ = { serviceBase: 'https://api.lettrick.test', testFirebase: { apiKey: 'k', projectId: 'p' } } as never;
    remoteConfigStore.save({ apple: { servicesId: 'com.lettrick.web' } });
  });
  afterEach(() => vi.unstubAllGlobals());

  function appleBridge(answer: (state: string) => string) {
    const opened: URL[] = [];
    installFetch({
      '/__ipc/oauth_listen': () => json(48200),
      '/__plugin/opener/open_url': (req: Seen) => {
        const url = new URL((req.body as { url: string }).url);
        opened.push(url);
        setTimeout(() => redirect(answer(url.searchParams.get('state')!)), 0);
        return json(null);
      },
    });
    return opened;
  }

  it('asks Apple through the service callback with a hashed nonce and returns the answer', async () => {
    const opened = appleBridge((state) => `state=${encodeURIComponent(state)}&id_token=it&code=c1&user=%7B%7D`);
    const answer = await appleAuthorize();
    const url = opened[0];
    expect(`${url.origin}${url.pathname}`).toBe('https://appleid.apple.com/auth/authorize');
    expect([...url.searchParams.entries()].slice(0, 5)).toEqual([
      ['client_id', 'com.lettrick.web'],
      ['redirect_uri', 'https://api.lettrick.test/v1/auth/apple/callback'],
      ['response_type', 'code id_token'],
      ['response_mode', 'form_post'],
      ['scope', 'name email'],
    ]);
    expect([...url.searchParams.keys()].slice(5)).toEqual(['state', 'nonce']);
    expect(url.searchParams.get('state')).toMatch(/^48200\.[A-Za-z0-9_-]{32}$/);
    expect(answer).toEqual({ idToken: 'it', rawNonce: answer.rawNonce, code: 'c1', user: '{}' });
    expect(answer.rawNonce).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(answer.rawNonce)));
    expect(url.searchParams.get('nonce')).toBe([...digest].map((b) => b.toString(16).padStart(2, '0')).join(''));
  });

  it.each<[string, (state: string) => string, string]>([
    ['another state', () => 'state=48200.other&id_token=it', 'Sign-in did not match. Try again.'],
    ['cancelled', (s) => `state=${s}&error=user_cancelled_authorize`, 'Sign-in was cancelled.'],
    ['no ID token', (s) => `state=${s}&code=c1`, 'Apple sign-in did not finish. Try again.'],
  ])('%s', async (_name, answer, message) => {
    appleBridge(answer);
    await expect(appleAuthorize()).rejects.toThrow(message);
  });

  it('is not available without a services identifier or over plain HTTP', async () => {
    remoteConfigStore.save({});
    await expect(appleAuthorize()).rejects.toThrow('Sign in with Apple is not set up in this build yet.');
    remoteConfigStore.save({ apple: { servicesId: 'com.lettrick.web' } });
    window.__LETTRICK__ = { serviceBase: 'http://localhost:1', testFirebase: { apiKey: 'k', projectId: 'p' } } as never;
    expect(isAppleAvailable()).toBe(false);
  });
});
