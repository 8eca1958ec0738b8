import { beforeEach, expect, it, vi } from 'vitest';

// The sign-in SDK on a page that starts again (a reload): the persisted account is restored only
// once the SDK says its state is ready.
const sdk = vi.hoisted(() => {
  const google = {
    uid: 'google-uid', isAnonymous: false, displayName: 'Ana', email: 'ana@example.com', photoURL: null,
    providerData: [{ providerId: 'google.com', displayName: 'Ana', email: 'ana@example.com', photoURL: null }],
    getIdToken: async () => 'id-token-google',
  };
  const auth = {
    currentUser: null as typeof google | null,
    authStateReady: () => new Promise<void>((resolve) => setTimeout(() => { auth.currentUser = google; resolve(); }, 5)),
  };
  return { google, auth, signInAnonymously: vi.fn(async () => ({ user: { uid: 'guest-uid', isAnonymous: true } })) };
});

vi.mock('firebase/app', () => ({ getApps: () => [], initializeApp: () => ({}) }));
vi.mock('firebase/auth', () => ({
  initializeAuth: () => sdk.auth,
  connectAuthEmulator: () => {},
  indexedDBLocalPersistence: {},
  browserLocalPersistence: {},
  signInAnonymously: sdk.signInAnonymously,
  onIdTokenChanged: (_auth: unknown, next: (user: unknown) => void) => {
    next(sdk.auth.currentUser);
    return () => {};
  },
}));

beforeEach(() => {
  localStorage.clear();
  window.__LETTRICK__ = { serviceBase: 'https://api.lettrick.test', testFirebase: { apiKey: 'k', projectId: 'p' } } as never;
});

it('keeps a signed-in Google account after a reload and makes no guest', async () => {
  const { accountFromUser, accountIdToken, authInstance, ensureGuestSignIn } = await import('./account');
  await ensureGuestSignIn();
  expect(sdk.signInAnonymously).not.toHaveBeenCalled();
  const auth = await authInstance();
  expect(accountFromUser(auth!.currentUser as never)).toMatchObject({ uid: 'google-uid', isGuest: false, method: 'google' });
  expect(await accountIdToken()).toBe('id-token-google');
});
