import { useEffect, useRef } from 'react';
import { Download, Info, TriangleAlert } from 'lucide-react';
import { opener } from '../../native';
import { pageById } from '../../pages/registry';
import { isMac } from '../../platform';
import { isFeatureDisabled, useRemoteConfig } from '../../service/remoteConfig';
import { useUpdateNotice } from '../../service/update';
import { dragHandler } from './dragHandler';
import { Sidebar } from './Sidebar';

export const TURNED_OFF = 'This part of Lettrick is turned off for now.';

function Notices({ refused }: { refused: boolean }) {
  const config = useRemoteConfig();
  const update = useUpdateNotice();
  const suffix = (text: string) => (update.note !== '' ? `${text} ${update.note}` : text);
  return (
    <div className="notices">
      {config.maintenanceMessage !== '' && (
        <div className="notice" role="status" data-notice="maintenance">
          <Info size={16} aria-hidden="true" />
          <span className="notice-body">{config.maintenanceMessage}</span>
        </div>
      )}
      {update.state !== null && (
        <div className={update.state === 'required' ? 'notice notice-error' : 'notice'} role="status" data-notice="update">
          {update.state === 'required' ? <TriangleAlert size={16} aria-hidden="true" /> : <Download size={16} aria-hidden="true" />}
          <span className="notice-body">
            {suffix(
              update.state === 'required'
                ? 'This version of Lettrick is no longer supported. Update to keep using it.'
                : 'A new version of Lettrick is available.',
            )}
            {update.downloadUrl !== '' && (
              <button type="button" className="link-btn" onClick={() => void opener.openUrl(update.downloadUrl).catch(() => {})}>
                Download the update
              </button>
            )}
          </span>
        </div>
      )}
      {refused && (
        <div className="notice" role="status" data-notice="turned-off">
          <Info size={16} aria-hidden="true" />
          <span className="notice-body">{TURNED_OFF}</span>
        </div>
      )}
    </div>
  );
}

export function Shell({ page, onNavigate }: { page: string; onNavigate: (id: string) => void }) {
  const config = useRemoteConfig();
  const entry = pageById(page);
  const refused = !!entry?.refused && !!entry.feature && isFeatureDisabled(entry.feature, config);
  const View = refused ? undefined : entry?.view;
  const fill = !!entry?.fill && !refused;
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => {
    scroller.current?.scrollTo?.({ top: 0 });
  }, [page]);

  return (
    <div className={isMac() ? 'shell mac' : 'shell'}>
      <Sidebar page={page} onNavigate={onNavigate} />
      <main className="content" data-page={page}>
        <div className="drag-strip" onMouseDown={dragHandler} aria-hidden="true" />
        {fill ? (
          <div className="content-fill">
            <Notices refused={false} />
            {View && <View navigate={onNavigate} />}
          </div>
        ) : (
          <div className="content-scroll" ref={scroller}>
            <Notices refused={refused} />
            {View && (
              <div className="page">
                <View navigate={onNavigate} />
              </div>
            )}
          </div>
        )}
      </main>
    </div>
  );
}
