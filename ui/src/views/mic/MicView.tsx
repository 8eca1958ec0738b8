import { useAppearance } from '../../components/appearance';

/** Placeholder until the mic window's view lands. */
export function MicView() {
  useAppearance();
  return <div className="panel" data-view="mic"></div>;
}
