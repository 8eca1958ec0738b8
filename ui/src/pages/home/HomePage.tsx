import { MessageCircle, Mic, Sparkles } from 'lucide-react';
import { useAccount } from '../../account/account';
import { isSignInSetUp } from '../../account/settings';
import { AnnouncementBanner } from '../../announcements/AnnouncementBanner';
import { Keycaps, PageHeader, StatusPill, type Status } from '../../components/primitives';
import { commands } from '../../native';
import { isMac } from '../../platform';
import { useSettings } from '../../stores/settings';
import { usePermissions } from '../permissions/usePermissions';
import type { PageProps } from '../types';
import './home.css';

export function HomePage({ navigate }: PageProps) {
  const [settings, update] = useSettings();
  const permissions = usePermissions();
  const { account } = useAccount();
  const mac = isMac();

  const rows: { title: string; detail: string; status: Status }[] = [
    ...(mac ? [{ title: 'Accessibility', detail: 'Read and replace selected text', status: permissions.accessibility }] : []),
    { title: 'Microphone', detail: 'Dictation', status: permissions.microphone },
  ];
  const allSet = rows.every((r) => r.status === 'ok');
  const signedIn = !!account && !account.isGuest;
  const canSignIn = isSignInSetUp();

  const dictate = () => {
    update({ showMic: true });
    void commands.setMicVisible(true).catch(() => {});
  };

  return (
    <>
      <PageHeader title="Write better in any app" lede={`Two shortcuts, available everywhere on your ${mac ? 'Mac' : 'PC'}.`} />
      <AnnouncementBanner />

      <div className="hero">
        <button type="button" className="panel hero-tile" onClick={() => void commands.openWindow('assistant').catch(() => {})}>
          <span className="icon-box hero-icon" aria-hidden="true">
            <Sparkles size={18} />
          </span>
          <span className="hero-name">Write with AI</span>
          <span className="hero-detail">Improve, fix, rewrite or translate text.</span>
          <Keycaps accelerator={settings.shortcuts.assistant} size="lg" />
        </button>
        <button type="button" className="panel hero-tile" onClick={dictate}>
          <span className="icon-box hero-icon dictate" aria-hidden="true">
            <Mic size={18} />
          </span>
          <span className="hero-name">Dictate</span>
          <span className="hero-detail">Speak, and the text is copied, ready to paste.</span>
          <Keycaps accelerator={settings.shortcuts.dictation} size="lg" />
        </button>
      </div>

      <button type="button" className="panel chat-strip" onClick={() => navigate('chat')}>
        <MessageCircle size={16} aria-hidden="true" />
        <span>
          <strong>Chat with Lettrick</strong> Ask anything, plan or brainstorm. Also in the panel.
        </span>
      </button>

      <section className="panel group-body checklist" aria-label="Set-up checklist">
        <div className="checklist-head">
          <h2>{allSet ? 'All set' : 'Finish setting up'}</h2>
          <button type="button" className="link-btn" onClick={() => navigate('permissions')}>
            {allSet ? 'Review permissions' : 'Open permissions'}
          </button>
        </div>
        {rows.map((r) => (
          <div className="row" key={r.title}>
            <div className="row-text">
              <span className="row-title">{r.title}</span>
              <span className="row-detail">{r.detail}</span>
            </div>
            <StatusPill status={r.status} />
          </div>
        ))}
        <div className="row">
          <div className="row-text">
            <span className="row-title">Account</span>
            <span className="row-detail">
              {signedIn
                ? account.email || 'Signed in'
                : canSignIn
                  ? 'Sign in to use the same account as the Lettrick phone app'
                  : 'Sign-in is not available in this build'}
            </span>
          </div>
          {signedIn ? (
            <StatusPill status="ok" label="Signed in" />
          ) : (
            canSignIn && (
              <button type="button" className="link-btn" onClick={() => navigate('account')}>
                Sign in
              </button>
            )
          )}
        </div>
      </section>
    </>
  );
}
