import { appWindow } from '../../native';

/** Drags the window from a press on the element itself (not on its controls). */
export const dragHandler = (e: React.MouseEvent) => {
  if (e.button !== 0 || e.target !== e.currentTarget) return;
  void appWindow.startDragging().catch(() => {});
};
