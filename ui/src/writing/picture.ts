// The picture of a text: light lines on a dark card, encoded as PNG.

export const PICTURE_FONT = '16px -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif';
const LINE = 25;
const PAD = 32;

export interface PictureLayout {
  lines: string[];
  width: number;
  height: number;
}

/** Lines and size for a text (already trimmed); `measure` gives a line's drawn width. */
export function pictureLayout(text: string, measure: (line: string) => number): PictureLayout {
  const lines = text.split(/\r?\n/);
  const widest = Math.max(...lines.map((l) => measure(l === '' ? ' ' : l)));
  const width = Math.min(1400, Math.max(360, Math.ceil(widest) + 64));
  const height = Math.max(96, LINE * lines.length + 48);
  return { lines, width, height };
}

/** The PNG of the text, or null when it is blank or the page cannot draw or encode. */
export async function textPicture(text: string): Promise<Uint8Array | null> {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  try {
    const canvas = document.createElement('canvas');
    let ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.font = PICTURE_FONT;
    const measuring = ctx;
    const layout = pictureLayout(trimmed, (l) => measuring.measureText(l).width);
    canvas.width = layout.width;
    canvas.height = layout.height;
    // Resizing resets the context's state.
    ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.fillStyle = '#17151f';
    ctx.fillRect(0, 0, layout.width, layout.height);
    ctx.font = PICTURE_FONT;
    ctx.fillStyle = '#f7f4ff';
    ctx.textBaseline = 'alphabetic';
    layout.lines.forEach((line, i) => ctx!.fillText(line, PAD, PAD + LINE * i));
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!blob) return null;
    return new Uint8Array(await blob.arrayBuffer());
  } catch {
    return null;
  }
}

/** Offers the bytes as a download under `name`. */
export function downloadPng(png: Uint8Array, name: string): void {
  const url = URL.createObjectURL(new Blob([png as BlobPart], { type: 'image/png' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}
