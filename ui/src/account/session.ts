// The signed-in user as the main window's account card shows it. The sign-in module replaces
// `useSessionUser` with the real state; until then nobody is signed in.
export interface SessionUser {
  isGuest: boolean;
  name: string | null;
  email: string | null;
  photoUrl: string | null;
  provider: string | null;
}

export function useSessionUser(): SessionUser | null {
  return null;
}

/** Once at the main window's first showing; signs in a guest when nobody is signed in. */
export async function autoGuestSignIn(): Promise<void> {}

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
