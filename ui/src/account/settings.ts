// Deployment settings of the sign-in service and the document store. A test start of the program
// may hand the pages other settings (the local emulator, a loopback document store).
import { bootInfo } from '../native';

export interface FirebaseSettings {
  apiKey: string;
  authDomain: string;
  projectId: string;
  appId: string;
  /** The Authentication emulator's address; only ever set by a test start. */
  authEmulator: string;
  /** Where the REST interfaces live: the identity service (account deletion) and the document store. */
  identityBase: string;
  firestoreBase: string;
}

const env = (name: string): string => ((import.meta.env[name] as string | undefined) ?? '').trim();

const text = (o: Record<string, unknown>, k: string): string => (typeof o[k] === 'string' ? (o[k] as string).trim() : '');

export function firebaseSettings(): FirebaseSettings {
  const test = (bootInfo() as { testFirebase?: unknown }).testFirebase;
  const t = typeof test === 'object' && test !== null ? (test as Record<string, unknown>) : {};
  const pick = (k: string, name: string) => text(t, k) || env(name);
  const authEmulator = text(t, 'authEmulator').replace(/\/+$/, '');
  return {
    apiKey: pick('apiKey', 'VITE_FIREBASE_API_KEY'),
    authDomain: pick('authDomain', 'VITE_FIREBASE_AUTH_DOMAIN'),
    projectId: pick('projectId', 'VITE_FIREBASE_PROJECT_ID'),
    appId: pick('appId', 'VITE_FIREBASE_APP_ID'),
    authEmulator,
    identityBase: authEmulator ? `${authEmulator}/identitytoolkit.googleapis.com` : 'https://identitytoolkit.googleapis.com',
    firestoreBase: (text(t, 'firestore') || 'https://firestore.googleapis.com').replace(/\/+$/, ''),
  };
}

export const isSignInSetUp = (s: FirebaseSettings = firebaseSettings()): boolean => s.apiKey !== '' && s.projectId !== '';

// The product's and the maker's web addresses, shown on the account page.
export const about = {
  website: env('VITE_LETTRICK_WEBSITE') || 'https://lettrick.com',
  makerTitle: env('VITE_LETTRICK_MAKER_TITLE') || 'Made by Lettrick Labs',
  makerWebsite: env('VITE_LETTRICK_MAKER_WEBSITE') || 'https://lettrick.com/about',
};
