// The signed-in user as the sidebar's account card shows it.
import { useAccount, type Account } from './account';

export interface SessionUser {
  isGuest: boolean;
  name: string | null;
  email: string | null;
  photoUrl: string | null;
  provider: string | null;
}

export function sessionUserOf(account: Account | null): SessionUser | null {
  if (!account) return null;
  return {
    isGuest: account.isGuest,
    name: account.name ?? null,
    email: account.email ?? null,
    photoUrl: account.photo ?? null,
    provider: account.method,
  };
}

export function useSessionUser(): SessionUser | null {
  return sessionUserOf(useAccount().account);
}

/** The card's letter: "G" for a guest, else the first character of the name or e-mail, else "?". */
export function initialOf(user: SessionUser | null): string {
  if (user?.isGuest) return 'G';
  const source = user?.name?.trim() || user?.email?.trim() || '';
  return source === '' ? '?' : [...source][0].toUpperCase();
}

export function displayNameOf(user: SessionUser | null): string {
  if (!user) return 'Not signed in';
  if (user.isGuest) return 'Guest';
  return user.name || user.email || 'Not signed in';
}
