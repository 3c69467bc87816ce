// Which node labels of a large graph fit on screen: candidates come in priority order (the
// hovered neighbourhood first, then by degree); a label is drawn only where it overlaps no label
// placed before it, to the right of its node or, when that would leave the view, to its left.

export interface LabelCandidate {
  index: number;
  x: number;
  y: number;
  radius: number;
  text: string;
}

export interface PlacedLabel {
  index: number;
  text: string;
  x: number;
  y: number;
}

const MAX_CHARS = 16;
const LINE_HEIGHT = 14;
const CELL = 64;

/** The label as shown: at most 16 characters (15 and "…"). */
export function labelText(label: string): string {
  const chars = [...label];
  return chars.length > MAX_CHARS ? `${chars.slice(0, MAX_CHARS - 1).join('')}…` : label;
}

/** Estimated width: 11 px per unit plus 8 (a CJK or full-width character is 1.05 units, others 0.6), at most 160. */
export function labelWidth(text: string): number {
  let units = 0;
  for (const c of text) units += /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]|[\u{20000}-\u{3fffd}]/u.test(c) ? 1.05 : 0.6;
  return Math.min(160, units * 11 + 8);
}

/** Places labels in priority order, skipping those that would overlap; at most `max`. */
export function placeLabels(candidates: Iterable<LabelCandidate>, view: { width: number; height: number }, max = 300): PlacedLabel[] {
  const grid = new Map<number, [number, number, number, number][]>();
  const placed: PlacedLabel[] = [];
  const cells = (x0: number, y0: number, x1: number, y1: number) => {
    const out: number[] = [];
    for (let cx = Math.floor(x0 / CELL); cx <= Math.floor(x1 / CELL); cx++) {
      for (let cy = Math.floor(y0 / CELL); cy <= Math.floor(y1 / CELL); cy++) out.push(cx * 100_003 + cy);
    }
    return out;
  };
  for (const c of candidates) {
    if (placed.length >= max) break;
    if (c.x < 0 || c.y < 0 || c.x > view.width || c.y > view.height) continue;
    const text = labelText(c.text);
    const width = labelWidth(text);
    let x0 = c.x + c.radius + 3;
    if (x0 + width > view.width) x0 = c.x - c.radius - 3 - width;
    const y0 = c.y - LINE_HEIGHT / 2, x1 = x0 + width, y1 = y0 + LINE_HEIGHT;
    const keys = cells(x0, y0, x1, y1);
    const overlaps = keys.some((key) => grid.get(key)?.some(([a, b, c2, d]) => x0 < c2 && a < x1 && y0 < d && b < y1));
    if (overlaps) continue;
    for (const key of keys) {
      const list = grid.get(key);
      if (list) list.push([x0, y0, x1, y1]); else grid.set(key, [[x0, y0, x1, y1]]);
    }
    placed.push({ index: c.index, text, x: x0, y: c.y + 4 });
  }
  return placed;
}
