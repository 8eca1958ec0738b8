import { describe, expect, it } from 'vitest';
import { accountFromUser, appleName, authErrorText } from './account';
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
