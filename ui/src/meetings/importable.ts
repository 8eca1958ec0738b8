// Audio and video files a meeting can be made from, and a file dropped on another page of the
// main window on its way to the meetings page.

export const IMPORTABLE = [
  'mp3', 'm4a', 'aac', 'wav', 'aiff', 'aif', 'flac', 'ogg', 'oga', 'opus', 'webm', 'mp4', 'mov', 'm4v', 'mkv', 'caf',
  'amr', '3gp', 'wma', 'wmv', 'avi',
];

export function isImportable(path: string): boolean {
  const dot = path.lastIndexOf('.');
  return dot > path.lastIndexOf('/') + 1 && IMPORTABLE.includes(path.slice(dot + 1).toLowerCase());
}

let dropped: string | null = null;

/** Keeps a file dropped elsewhere until the meetings page opens. */
export function handOverDroppedFile(path: string): void {
  dropped = path;
}

/** The file handed over, once. */
export function takeDroppedFile(): string | null {
  const path = dropped;
  dropped = null;
  return path;
}
