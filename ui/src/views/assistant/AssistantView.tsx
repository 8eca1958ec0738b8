import { useAppearance } from '../../components/appearance';

/** Placeholder until the assistant window's view lands. */
export function AssistantView() {
  useAppearance();
  return <div className="panel" data-view="assistant">The assistant opens here when you press its shortcut.</div>;
}
