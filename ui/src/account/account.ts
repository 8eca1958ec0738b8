// The user's account on the sign-in service: the SDK (loaded on demand), the automatic guest,
// Google and Apple sign-in that turn a guest into a permanent account, sign-out and deletion.
import { useEffect, useState } from 'react';
import type { Auth, AuthCredential, User } from 'firebase/auth';
import { authorizeInBrowser, randomToken, waitForRedirect } from '../signin/oauth';
import { serviceBase } from '../service/base';
import { remoteConfig } from '../service/remoteConfig';
import { signedOutFlag } from '../stores/keys';
import { firebaseSettings, isSignInSetUp } from './settings';

export type Method = 'guest' | 'google' | 'apple' | 'email' | 'other';

export interface Account {
  uid: string;
  isGuest: boolean;
  name?: string;
  email?: string;
  photo?: string;
  method: Method;
}

export const NOT_SET_UP = 'Sign-in is not set up in this build yet.';
export const GOOGLE_NO_ACCOUNT = 'Google did not send your account. Try again.';
export const APPLE_NOT_SET_UP = 'Sign in with Apple is not set up in this build yet.';
export const APPLE_CANCELLED = 'Sign-in was cancelled.';
export const APPLE_UNFINISHED = 'Apple sign-in did not finish. Try again.';
export const STATE_MISMATCH = 'Sign-in did not match. Try again.';
export const NOT_SIGNED_IN = 'You are not signed in.';
export const USE_PHONE_APP = 'Delete this account from the Lettrick phone app.';
export const OTHER_ACCOUNT = 'That is a different account. Choose the one you are signed in with.';
export const SIGN_IN_FAILED = 'Sign-in did not work. Try again.';

export const APPLE_AUTHORIZE = 'https://appleid.apple.com/auth/authorize';
const GOOGLE_PROVIDER = 'google.com';
const APPLE_PROVIDER = 'apple.com';
const PASSWORD_PROVIDER = 'password';

const errorTexts: Record<string, string> = {
  'auth/network-request-failed': 'Could not reach the sign-in service. Check your connection and try again.',
  'auth/operation-not-allowed': 'This sign-in method is not turned on for Lettrick yet.',
  'auth/admin-restricted-operation': 'This sign-in method is not turned on for Lettrick yet.',
  'auth/invalid-credential': 'That sign-in did not work. Try again.',
  'auth/user-disabled': 'This account has been turned off. Contact support.',
  'auth/account-exists-with-different-credential':
    'This email already has a Lettrick account with another sign-in method. Use that one.',
  'auth/too-many-requests': 'Too many attempts. Wait a little and try again.',
};

const codeOf = (e: unknown): string | undefined => {
  const code = typeof e === 'object' && e !== null ? (e as { code?: unknown }).code : undefined;
  return typeof code === 'string' && code !== '' ? code : undefined;
};

/** The user-facing text of an SDK error; a failure without a code keeps its own message. */
export function authErrorText(e: unknown): string {
  const code = codeOf(e);
  if (code !== undefined) return errorTexts[code] ?? SIGN_IN_FAILED;
  if (e instanceof Error && e.message !== '') return e.message;
  if (typeof e === 'string' && e !== '') return e;
  return SIGN_IN_FAILED;
}

// ---- the SDK ------------------------------------------------------------------------------

type Sdk = typeof import('firebase/auth');
interface Started {
  auth: Auth;
  sdk: Sdk;
}

let starting: Promise<Started | null> | null = null;

async function start(): Promise<Started | null> {
  const settings = firebaseSettings();
  if (!isSignInSetUp(settings)) return null;
  const [appSdk, sdk] = await Promise.all([import('firebase/app'), import('firebase/auth')]);
  const app =
    appSdk.getApps()[0] ??
    appSdk.initializeApp({
      apiKey: settings.apiKey,
      authDomain: settings.authDomain || undefined,
      projectId: settings.projectId,
      appId: settings.appId || undefined,
    });
  const auth = sdk.initializeAuth(app, { persistence: [sdk.indexedDBLocalPersistence, sdk.browserLocalPersistence] });
  if (settings.authEmulator !== '') sdk.connectAuthEmulator(auth, settings.authEmulator, { disableWarnings: true });
  await auth.authStateReady();
  return { auth, sdk };
}

/** Started once per page; every caller shares the start. None when sign-in is not set up or fails to start. */
function started(): Promise<Started | null> {
  starting ??= start().catch(() => null);
  return starting;
}

export async function authInstance(): Promise<Auth | null> {
  return (await started())?.auth ?? null;
}

async function required(): Promise<Started> {
  const s = await started();
  if (!s) throw new Error(NOT_SET_UP);
  return s;
}

// ---- the account record -------------------------------------------------------------------

interface UserLike {
  uid: string;
  isAnonymous: boolean;
  displayName: string | null;
  email: string | null;
  photoURL: string | null;
  providerData: { providerId: string; displayName: string | null; email: string | null; photoURL: string | null }[];
}

export function accountFromUser(user: UserLike | null): Account | null {
  if (!user) return null;
  const first = user.providerData[0];
  const ids = user.providerData.map((p) => p.providerId);
  const method: Method = user.isAnonymous
    ? 'guest'
    : ids.includes(GOOGLE_PROVIDER)
      ? 'google'
      : ids.includes(APPLE_PROVIDER)
        ? 'apple'
        : ids.includes(PASSWORD_PROVIDER)
          ? 'email'
          : 'other';
  const account: Account = { uid: user.uid, isGuest: user.isAnonymous, method };
  const name = user.displayName || first?.displayName;
  const email = user.email || first?.email;
  const photo = user.photoURL || first?.photoURL;
  if (name) account.name = name;
  if (email) account.email = email;
  if (photo) account.photo = photo;
  return account;
}

export function useAccount(): { account: Account | null; loading: boolean } {
  const [state, setState] = useState(() => ({ account: null as Account | null, loading: isSignInSetUp() }));
  useEffect(() => {
    let live = true;
    let off = () => {};
    void started().then((s) => {
      if (!live) return;
      if (!s) {
        setState({ account: null, loading: false });
        return;
      }
      off = s.sdk.onIdTokenChanged(s.auth, (user) => setState({ account: accountFromUser(user), loading: false }));
    });
    return () => {
      live = false;
      off();
    };
  }, []);
  return state;
}

/** The current user's ID token (renewed by the SDK when near expiry), or null. */
export async function accountIdToken(): Promise<string | null> {
  try {
    const user = (await started())?.auth.currentUser;
    return user ? await user.getIdToken() : null;
  } catch {
    return null;
  }
}

// ---- signing in ---------------------------------------------------------------------------

/** Signs a guest in when nobody is, unless the user signed out; never fails. */
export async function ensureGuestSignIn(): Promise<void> {
  if (signedOutFlag.get() === '1') return;
  const s = await started();
  if (!s || s.auth.currentUser) return;
  await s.sdk.signInAnonymously(s.auth).catch(() => {});
}

export async function continueAsGuest(): Promise<void> {
  const { auth, sdk } = await required();
  try {
    await sdk.signInAnonymously(auth);
  } catch (e) {
    throw new Error(authErrorText(e));
  }
  signedOutFlag.set(null);
}

/** Removes a guest account that a sign-in left behind; its outcome does not matter. */
async function deleteAbandonedGuest(idToken: string): Promise<void> {
  const s = firebaseSettings();
  await fetch(`${s.identityBase}/v1/accounts:delete?key=${encodeURIComponent(s.apiKey)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ idToken }),
  }).catch(() => {});
}

/** Signs in with a credential; a guest is linked to it, so the guest's uid stays. */
async function signInLinkingGuest({ auth, sdk }: Started, credential: AuthCredential): Promise<User> {
  try {
    const user = auth.currentUser;
    if (!user || !user.isAnonymous) return (await sdk.signInWithCredential(auth, credential)).user;
    const guestUid = user.uid;
    const guestToken = await user.getIdToken().catch(() => null);
    try {
      return (await sdk.linkWithCredential(user, credential)).user;
    } catch (e) {
      const code = codeOf(e);
      if (code !== 'auth/credential-already-in-use' && code !== 'auth/email-already-in-use') throw e;
      // The identity belongs to another account: switch to it and drop the guest.
      const carried = (e as { customData?: unknown }).customData ? sdk.OAuthProvider.credentialFromError(e as never) : null;
      const signedIn = (await sdk.signInWithCredential(auth, carried ?? credential)).user;
      if (guestToken && signedIn.uid !== guestUid) await deleteAbandonedGuest(guestToken);
      return signedIn;
    }
  } catch (e) {
    throw new Error(authErrorText(e));
  } finally {
    signedOutFlag.set(null);
  }
}

async function googleCredential(sdk: Sdk): Promise<AuthCredential> {
  const reply = await authorizeInBrowser('google-account');
  if (typeof reply.id_token !== 'string' || reply.id_token === '') throw new Error(GOOGLE_NO_ACCOUNT);
  return sdk.GoogleAuthProvider.credential(reply.id_token);
}

export async function signInWithGoogle(): Promise<void> {
  try {
    const s = await required();
    await signInLinkingGuest(s, await googleCredential(s.sdk));
  } finally {
    signedOutFlag.set(null);
  }
}

export const isAppleAvailable = (): boolean =>
  isSignInSetUp() && remoteConfig().apple.servicesId !== '' && serviceBase().startsWith('https://');

async function sha256Hex(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export interface AppleAnswer {
  idToken: string;
  rawNonce: string;
  code: string;
  user: string;
}

/** The browser part of Sign in with Apple: Apple posts to the service, which redirects to our loopback. */
export async function appleAuthorize(): Promise<AppleAnswer> {
  if (!isAppleAvailable()) throw new Error(APPLE_NOT_SET_UP);
  const rawNonce = randomToken(32);
  const nonce = await sha256Hex(rawNonce);
  let state = '';
  const params = await waitForRedirect((_uri, port) => {
    state = `${port}.${randomToken(24)}`;
    const query = new URLSearchParams([
      ['client_id', remoteConfig().apple.servicesId],
      ['redirect_uri', `${serviceBase()}/v1/auth/apple/callback`],
      ['response_type', 'code id_token'],
      ['response_mode', 'form_post'],
      ['scope', 'name email'],
      ['state', state],
      ['nonce', nonce],
    ]);
    return `${APPLE_AUTHORIZE}?${query.toString()}`;
  });
  if (params.get('state') !== state) throw new Error(STATE_MISMATCH);
  const idToken = params.get('id_token');
  if (!idToken) throw new Error(params.get('error') === 'user_cancelled_authorize' ? APPLE_CANCELLED : APPLE_UNFINISHED);
  return { idToken, rawNonce, code: params.get('code') ?? '', user: params.get('user') ?? '' };
}

const appleCredential = (sdk: Sdk, answer: AppleAnswer) =>
  new sdk.OAuthProvider(APPLE_PROVIDER).credential({ idToken: answer.idToken, rawNonce: answer.rawNonce });

/** The name in Apple's `user` answer (sent only at the first authorisation); "" when none. */
export function appleName(user: string): string {
  try {
    const parsed = JSON.parse(user) as { name?: { firstName?: unknown; lastName?: unknown } };
    const parts = [parsed?.name?.firstName, parsed?.name?.lastName].filter((p): p is string => typeof p === 'string' && p !== '');
    return parts.join(' ').trim();
  } catch {
    return '';
  }
}

export async function signInWithApple(): Promise<void> {
  try {
    const s = await required();
    const answer = await appleAuthorize();
    const user = await signInLinkingGuest(s, appleCredential(s.sdk, answer));
    const name = appleName(answer.user);
    if (name !== '' && !user.displayName) await s.sdk.updateProfile(user, { displayName: name }).catch(() => {});
  } finally {
    signedOutFlag.set(null);
  }
}

export async function signOutAccount(): Promise<void> {
  const s = await started();
  if (!s) return;
  signedOutFlag.set('1');
  await s.sdk.signOut(s.auth);
}

/** Deletes the account on the service (`deleteAccount`) and then on the sign-in service. */
export async function removeAccount(deleteAccount: () => Promise<void>): Promise<void> {
  const { auth, sdk } = await required();
  const user = auth.currentUser;
  if (!user) throw new Error(NOT_SIGNED_IN);
  try {
    const account = accountFromUser(user)!;
    let appleCode = '';
    if (!account.isGuest) {
      let credential: AuthCredential;
      if (account.method === 'google') {
        credential = await googleCredential(sdk);
      } else if (account.method === 'apple') {
        const answer = await appleAuthorize();
        appleCode = answer.code;
        credential = appleCredential(sdk, answer);
      } else {
        throw new Error(USE_PHONE_APP);
      }
      await sdk.reauthenticateWithCredential(user, credential);
    }
    await deleteAccount();
    if (appleCode !== '') await sdk.revokeAccessToken(auth, appleCode).catch(() => {});
    signedOutFlag.set('1');
    await sdk.deleteUser(user);
  } catch (e) {
    throw new Error(codeOf(e) === 'auth/user-mismatch' ? OTHER_ACCOUNT : authErrorText(e));
  }
}
