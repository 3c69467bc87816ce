// Geometry of the folder browser: the folder grid, the three layouts and the windowing.

export type BrowserLayout = 'cards' | 'list' | 'masonry';
export const CARD_SIZES = [160, 220, 300, 400] as const;

export interface Box { x: number; y: number; w: number; h: number }

const NARROW = 700;

/** Folder tiles above the items: columns of 198 px, 60 px high, 4 px apart. */
export function folderGrid(count: number, width: number): { columns: number; boxes: Box[]; height: number } {
  const columns = Math.max(1, Math.floor((width - 24 + 8) / 198));
  const w = (width - 24 - (columns - 1) * 8) / columns;
  const boxes: Box[] = [];
  for (let i = 0; i < count; i++) boxes.push({ x: 12 + (i % columns) * (w + 8), y: 12 + Math.floor(i / columns) * 64, w, h: 60 });
  const rows = Math.ceil(count / columns);
  return { columns, boxes, height: rows ? 12 + rows * 64 : 0 };
}

/** The card width: the size setting, at most 42 % of a narrow window. */
export function cardWidth(size: number, windowWidth: number): number {
  return windowWidth <= NARROW ? Math.min(size, Math.floor(windowWidth * 0.42)) : size;
}

/** Masonry is not offered on windows of 760 px or less; the list takes its place there. */
export function effectiveLayout(layout: BrowserLayout, windowWidth: number): BrowserLayout {
  return layout === 'masonry' && windowWidth <= 760 ? 'list' : layout;
}

/** Snaps a stored size to the nearest offered one. */
export function snapSize(value: unknown): number {
  const n = Number(value);
  if (!Number.isFinite(n)) return 220;
  return CARD_SIZES.reduce((best, s) => (Math.abs(s - n) < Math.abs(best - n) ? s : best), 220 as number);
}

export interface LayoutInput {
  layout: BrowserLayout;
  width: number;
  windowWidth: number;
  size: number;
  /** Per item: its height in masonry (notes by size class, images by ratio). */
  heights: readonly number[];
}

/** Item boxes relative to the top of the items area, and the total height. */
export function layoutItems(input: LayoutInput): { boxes: Box[]; height: number; columns: number } {
  const narrow = input.windowWidth <= NARROW;
  const n = input.heights.length;
  if (input.layout === 'list') {
    const row = narrow ? 48 : 68;
    const boxes = Array.from({ length: n }, (_, i) => ({ x: 12, y: 6 + i * (row + 1), w: input.width - 22, h: row }));
    return { boxes, height: n ? 6 + n * (row + 1) + 10 : 0, columns: 1 };
  }
  const pad = narrow ? 10 : 14;
  const gap = narrow ? 8 : 12;
  const a = cardWidth(input.size, input.windowWidth);
  const inner = input.width - 2 * pad;
  const columns = Math.max(1, Math.floor((inner + gap) / (a + gap)));
  const w = Math.max(60, (inner - (columns - 1) * gap) / columns);
  if (input.layout === 'cards') {
    const h = Math.max(narrow ? 140 : 150, Math.round((w * 2) / 3));
    const boxes = Array.from({ length: n }, (_, i) => ({ x: pad + (i % columns) * (w + gap), y: pad + Math.floor(i / columns) * (h + gap), w, h }));
    const rows = Math.ceil(n / columns);
    return { boxes, height: rows ? pad * 2 + rows * h + (rows - 1) * gap : 0, columns };
  }
  const tops = new Array<number>(columns).fill(pad);
  const boxes: Box[] = [];
  for (let i = 0; i < n; i++) {
    let c = 0;
    for (let k = 1; k < columns; k++) if (tops[k]! < tops[c]!) c = k;
    const h = input.heights[i]!;
    boxes.push({ x: pad + c * (w + gap), y: tops[c]!, w, h });
    tops[c]! += h + gap;
  }
  return { boxes, height: n ? Math.max(...tops) - gap + pad : 0, columns };
}

/** Masonry height of an image: 220 until loaded, then width × ratio within 40…600. */
export function imageHeight(width: number, ratio: number | null): number {
  return ratio ? Math.max(40, Math.min(600, Math.round(width * ratio))) : 220;
}

/** Indices of boxes within one viewport (at least 320 px) above and below the visible area. */
export function windowed(boxes: readonly Box[], scrollTop: number, viewport: number, offset = 0): number[] {
  const margin = Math.max(320, viewport);
  const top = scrollTop - margin, bottom = scrollTop + viewport + margin;
  const out: number[] = [];
  boxes.forEach((b, i) => {
    if (b.y + offset + b.h >= top && b.y + offset <= bottom) out.push(i);
  });
  return out;
}
