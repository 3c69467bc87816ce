// The split drop zone of the editor area: the right or bottom 38 % of it.

const ZONE_SHARE = 0.38;

export interface AreaRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** "right", "down" or null for a pointer over the area; with both, the nearer edge wins. */
export function splitDropZone(area: AreaRect, x: number, y: number): 'right' | 'down' | null {
  const right = area.left + area.width;
  const bottom = area.top + area.height;
  if (x < area.left || x > right || y < area.top || y > bottom) return null;
  const inRight = x >= right - area.width * ZONE_SHARE;
  const inBottom = y >= bottom - area.height * ZONE_SHARE;
  if (inRight && inBottom) return right - x <= bottom - y ? 'right' : 'down';
  return inRight ? 'right' : inBottom ? 'down' : null;
}

/** Where a tab dropped on another tab bar lands: before the first tab whose middle is right of the pointer. */
export function placeholderIndex(boxes: readonly { left: number; width: number }[], x: number): number {
  const i = boxes.findIndex((b) => b.left + b.width / 2 > x);
  return i < 0 ? boxes.length : i;
}
