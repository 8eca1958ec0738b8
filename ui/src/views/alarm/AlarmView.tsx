import { useAppearance } from '../../components/appearance';

/** Placeholder until the alarm window's view lands. */
export function AlarmView() {
  useAppearance();
  return <div className="panel" data-view="alarm"></div>;
}
