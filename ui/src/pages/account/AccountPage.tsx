import { useEffect, useState, type ReactNode } from 'react';
import './account.css';
import { Loader2, LogOut, Trash2, User } from 'lucide-react';
import {
  continueAsGuest, isAppleAvailable, removeAccount, signInWithApple, signInWithGoogle, signOutAccount, useAccount,
  SIGN_IN_FAILED, type Account,
} from '../../account/account';
import { about, isSignInSetUp } from '../../account/settings';
import { isOAuthConfigured } from '../../signin/oauth';
import { PageHeader, SettingsGroup, SettingsRow, providerLabel } from '../../components/primitives';
import { bootInfo, opener } from '../../native';
import { deleteAccount } from '../../service/client';
import { refreshRemoteConfig, useRemoteConfig } from '../../service/remoteConfig';

type Action = 'signout' | 'google' | 'apple' | 'guest' | 'delete';

export const NOT_ON_YET = ' not turned on yet. You can use Lettrick as a guest meanwhile.';

/** The note under the sign-in buttons naming the providers that are missing; "" when none is. */
export function missingProvidersNote(google: boolean, apple: boolean): string {
  if (google && apple) return '';
  const which = !google && !apple ? 'Google and Apple sign-in are' : !apple ? 'Sign in with Apple is' : 'Google sign-in is';
  return which + NOT_ON_YET;
}

export function accountTitle(account: Account | null, loading: boolean): string {
  if (loading) return 'Loading…';
  if (!account) return 'Not signed in';
  if (account.isGuest) return 'Guest';
  return account.name || account.email || 'Lettrick account';
}

function detailLine(account: Account | null, loading: boolean): string {
  if (loading) return 'Checking your sign-in.';
  if (!account) return 'Sign in to use your Lettrick account on this computer.';
  if (account.isGuest) return 'You are using Lettrick as a guest. Sign in with the account you use on your phone to keep everything together.';
  return [account.name && account.email ? account.email : '', providerLabel(account.method)].filter((p) => p !== '').join(' · ');
}

function Avatar({ account }: { account: Account | null }) {
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [account?.photo]);
  if (account?.photo && !broken) {
    return <img className="avatar" src={account.photo} alt="" width={44} height={44} referrerPolicy="no-referrer" onError={() => setBroken(true)} />;
  }
  const source = account && !account.isGuest ? (account.name?.trim() || account.email?.trim() || '') : '';
  return (
    <span className="avatar" aria-hidden="true">
      {source !== '' ? [...source][0].toUpperCase() : <User size={22} />}
    </span>
  );
}

const GoogleMark = () => (
  <svg width="16" height="16" viewBox="0 0 48 48" aria-hidden="true">
    <path fill="#FFC107" d="M43.6 20.5H42V20H24v8h11.3C33.7 32.7 29.2 36 24 36c-6.6 0-12-5.4-12-12s5.4-12 12-12c3 0 5.8 1.1 7.9 3l5.7-5.7C34 6.1 29.3 4 24 4 12.9 4 4 12.9 4 24s8.9 20 20 20 20-8.9 20-20c0-1.3-.1-2.4-.4-3.5z" />
    <path fill="#FF3D00" d="M6.3 14.7l6.6 4.8C14.7 15.1 19 12 24 12c3 0 5.8 1.1 7.9 3l5.7-5.7C34 6.1 29.3 4 24 4 16.3 4 9.7 8.3 6.3 14.7z" />
    <path fill="#4CAF50" d="M24 44c5.2 0 9.9-2 13.4-5.2l-6.2-5.2C29.2 35.1 26.7 36 24 36c-5.2 0-9.6-3.3-11.3-8l-6.5 5C9.5 39.6 16.2 44 24 44z" />
    <path fill="#1976D2" d="M43.6 20.5H42V20H24v8h11.3c-.8 2.2-2.2 4.2-4.1 5.6l6.2 5.2C37 39.2 44 34 44 24c0-1.3-.1-2.4-.4-3.5z" />
  </svg>
);

const AppleMark = () => (
  <svg width="16" height="16" viewBox="0 0 24 24" aria-hidden="true" fill="currentColor">
    <path d="M16.4 12.6c0-2.6 2.1-3.8 2.2-3.9-1.2-1.8-3.1-2-3.8-2-1.6-.2-3.1.9-3.9.9-.8 0-2-.9-3.4-.9-1.7 0-3.3 1-4.2 2.6-1.8 3.1-.5 7.7 1.3 10.2.9 1.2 1.9 2.6 3.2 2.6 1.3-.1 1.8-.8 3.3-.8 1.6 0 2 .8 3.4.8 1.4 0 2.3-1.3 3.1-2.5 1-1.4 1.4-2.8 1.4-2.9-.1 0-2.6-1-2.6-4.1zM13.9 5c.7-.9 1.2-2.1 1.1-3.3-1 0-2.3.7-3 1.5-.7.8-1.2 2-1.1 3.2 1.2.1 2.3-.6 3-1.4z" />
  </svg>
);

export function AccountPage() {
  useRemoteConfig(); // re-render when the configuration changes
  const { account, loading } = useAccount();
  const [running, setRunning] = useState<Action | null>(null);
  const [error, setError] = useState('');
  const [confirming, setConfirming] = useState(false);

  useEffect(() => {
    void refreshRemoteConfig();
  }, []);

  const run = async (action: Action, work: () => Promise<void>, after?: () => void) => {
    setRunning(action);
    setError('');
    try {
      await work();
      after?.();
    } catch (e) {
      setError(e instanceof Error && e.message !== '' ? e.message : SIGN_IN_FAILED);
    } finally {
      setRunning(null);
    }
  };

  const busy = running !== null;
  const signedIn = !!account && !account.isGuest;
  const setUp = isSignInSetUp();
  const google = setUp && isOAuthConfigured('google-account');
  const apple = isAppleAvailable();
  const icon = (action: Action, own: ReactNode) => (running === action ? <Loader2 size={16} className="spin" aria-hidden="true" /> : own);

  return (
    <div className="account-page">
      <PageHeader title="Account" />

      <section className="account-card" aria-label="Your account">
        <Avatar account={loading ? null : account} />
        <div className="account-card-text">
          <h2>{accountTitle(account, loading)}</h2>
          <p className="row-detail">{detailLine(account, loading)}</p>
        </div>
        {signedIn && (
          <button type="button" className="btn" disabled={busy} onClick={() => void run('signout', signOutAccount)}>
            {icon('signout', <LogOut size={14} aria-hidden="true" />)}
            Sign out
          </button>
        )}
      </section>

      {error !== '' && (
        <div className="notice notice-error" role="alert">
          <span className="notice-body">{error}</span>
        </div>
      )}

      {!loading && !signedIn &&
        (setUp ? (
          <div className="sign-in-buttons">
            <button type="button" className="button sign-in google" disabled={busy || !google} onClick={() => void run('google', signInWithGoogle)}>
              {icon('google', <GoogleMark />)}
              Continue with Google
            </button>
            <button type="button" className="button sign-in apple" disabled={busy || !apple} onClick={() => void run('apple', signInWithApple)}>
              {icon('apple', <AppleMark />)}
              Continue with Apple
            </button>
            {!account && (
              <button type="button" className="button sign-in" disabled={busy} onClick={() => void run('guest', continueAsGuest)}>
                {icon('guest', <User size={16} aria-hidden="true" />)}
                Continue as guest
              </button>
            )}
            {missingProvidersNote(google, apple) !== '' && <p className="sign-in-note">{missingProvidersNote(google, apple)}</p>}
            {(running === 'google' || running === 'apple') && (
              <p className="sign-in-note" role="status">
                Finish signing in in your browser, then come back here.
              </p>
            )}
          </div>
        ) : (
          <div className="notice" role="status">
            <span className="notice-body">Sign-in is not set up in this build. Add the Firebase settings to .env.local.</span>
          </div>
        ))}

      {account && (
        <SettingsGroup title="Delete account">
          {confirming ? (
            <div className="delete-confirm">
              <p>
                This deletes your Lettrick account
                {!account.isGuest && `, ${account.email || 'its sign-in'},`} and the usage data our servers keep for it, on
                every device. It cannot be undone.
                {!account.isGuest && ' You will be asked to sign in once more to confirm.'} Meetings, notes and tasks saved on
                this computer stay until you delete them.
              </p>
              <div className="delete-actions">
                <button
                  type="button"
                  className="button danger"
                  disabled={busy}
                  onClick={() => void run('delete', () => removeAccount(deleteAccount), () => setConfirming(false))}
                >
                  {icon('delete', <Trash2 size={15} aria-hidden="true" />)}
                  Delete my account
                </button>
                <button type="button" className="btn" disabled={busy} onClick={() => setConfirming(false)}>
                  Cancel
                </button>
              </div>
            </div>
          ) : (
            <SettingsRow title="Delete account" detail="Removes your account and everything our servers keep about it">
              <button type="button" className="btn" disabled={busy} onClick={() => setConfirming(true)}>
                Delete…
              </button>
            </SettingsRow>
          )}
        </SettingsGroup>
      )}

      <SettingsGroup title="About">
        <SettingsRow title="Lettrick for desktop" detail={`Version ${bootInfo().version || '0.1.0'}`} />
        <SettingsRow title="Website" detail={about.website.replace(/^https?:\/\//, '')}>
          <button type="button" className="btn" disabled={busy} onClick={() => void opener.openUrl(about.website).catch(() => {})}>
            Open
          </button>
        </SettingsRow>
        <SettingsRow title={about.makerTitle} detail={about.makerWebsite.replace(/^https?:\/\//, '')}>
          <button type="button" className="btn" disabled={busy} onClick={() => void opener.openUrl(about.makerWebsite).catch(() => {})}>
            Open
          </button>
        </SettingsRow>
      </SettingsGroup>
    </div>
  );
}
