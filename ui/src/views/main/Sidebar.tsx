import { ChevronRight, Settings } from 'lucide-react';
import { displayNameOf, initialOf, useSessionUser } from '../../account/session';
import { providerLabel } from '../../components/primitives';
import { needsAttention, usePermissions } from '../../pages/permissions/usePermissions';
import { isSettingsPage, pages, pageById, type PageEntry } from '../../pages/registry';
import { isFeatureDisabled, useRemoteConfig } from '../../service/remoteConfig';
import { sidebarSettingsOpenFlag } from '../../stores/keys';
import { dragHandler } from './dragHandler';

function NavItem({ entry, current, onNavigate, extra }: { entry: PageEntry; current: string; onNavigate: (id: string) => void; extra?: React.ReactNode }) {
  const Icon = entry.icon;
  const active = entry.id === current;
  return (
    <button
      type="button"
      className={active ? 'nav-item active' : 'nav-item'}
      aria-current={active ? 'page' : undefined}
      data-page={entry.id}
      onClick={() => onNavigate(entry.id)}
    >
      <Icon size={17} strokeWidth={1.9} aria-hidden="true" />
      <span>{entry.label}</span>
      {extra}
    </button>
  );
}

function AccountCard({ current, onNavigate }: { current: string; onNavigate: (id: string) => void }) {
  const user = useSessionUser();
  const active = current === 'account';
  return (
    <button
      type="button"
      className={active ? 'account-card active' : 'account-card'}
      aria-current={active ? 'page' : undefined}
      data-page="account"
      onClick={() => onNavigate('account')}
    >
      {user?.photoUrl ? (
        <img className="avatar" src={user.photoUrl} alt="" width={30} height={30} referrerPolicy="no-referrer" />
      ) : (
        <span className="avatar" aria-hidden="true">
          {initialOf(user)}
        </span>
      )}
      <span className="account-text">
        <span className="account-name">{displayNameOf(user)}</span>
        <span className="account-detail">{user ? providerLabel(user.isGuest ? 'guest' : user.provider) : 'Account'}</span>
      </span>
    </button>
  );
}

export function Sidebar({ page, onNavigate }: { page: string; onNavigate: (id: string) => void }) {
  const config = useRemoteConfig();
  const storedOpen = sidebarSettingsOpenFlag.use() !== 'no';
  const permissions = usePermissions();
  const visible = (p: PageEntry) => !p.feature || !isFeatureDisabled(p.feature, config);
  const onSettingsPage = isSettingsPage(page);
  const settingsShown = storedOpen || onSettingsPage;
  const attention = needsAttention(permissions.accessibility) || needsAttention(permissions.microphone);
  const permissionsEntry = pageById('permissions')!;

  return (
    <aside className="sidebar" onMouseDown={dragHandler}>
      <div className="brand" onMouseDown={dragHandler}>
        <img src="/icon.png" alt="" width={26} height={26} />
        <span>Lettrick</span>
      </div>
      <div className="sidebar-scroll">
        <p className="section-label">Workspace</p>
        <nav className="nav-list" aria-label="Main">
          {pages.filter((p) => p.section === 'workspace' && visible(p)).map((p) => (
            <NavItem key={p.id} entry={p} current={page} onNavigate={onNavigate} />
          ))}
        </nav>
        <nav aria-label="Settings">
          <p className="section-label">Preferences</p>
          <button
            type="button"
            className={onSettingsPage ? 'nav-item nav-toggle current' : 'nav-item nav-toggle'}
            aria-expanded={settingsShown}
            aria-current={onSettingsPage ? 'true' : undefined}
            onClick={() => sidebarSettingsOpenFlag.set(settingsShown ? 'no' : 'yes')}
          >
            <Settings size={17} strokeWidth={1.9} aria-hidden="true" />
            <span>Settings</span>
            <ChevronRight size={15} className={settingsShown ? 'chevron open' : 'chevron'} aria-hidden="true" />
          </button>
          {settingsShown && (
            <div className="nav-list nav-sub">
              {pages.filter((p) => p.section === 'settings' && visible(p)).map((p) => (
                <NavItem key={p.id} entry={p} current={page} onNavigate={onNavigate} />
              ))}
            </div>
          )}
        </nav>
      </div>
      <div className="sidebar-bottom">
        <NavItem
          entry={permissionsEntry}
          current={page}
          onNavigate={onNavigate}
          extra={
            attention ? (
              <span className="attention-dot" role="img" aria-label="Needs your attention" title="Something needs your permission" />
            ) : undefined
          }
        />
        <AccountCard current={page} onNavigate={onNavigate} />
      </div>
    </aside>
  );
}
