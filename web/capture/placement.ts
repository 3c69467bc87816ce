// Where the capture page puts its window from the stored bounds, and the direction its entry
// transition comes from: pure rules over plain rectangles in physical pixels.

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const holds = (m: Box, x: number, y: number) => x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height;

/** The rectangle fitted into a monitor less a 12-pixel margin (at least 120 × 120 inside), centred. */
export function fitInto(rect: Box, m: Box): Box {
  const iw = Math.max(120, m.width - 24);
  const ih = Math.max(120, m.height - 24);
  const width = Math.min(rect.width, iw);
  const height = Math.min(rect.height, ih);
  return { x: Math.round(m.x + 12 + (iw - width) / 2), y: Math.round(m.y + 12 + (ih - height) / 2), width, height };
}

/**
 * The stored bounds placed for this screen: moved into the cursor's monitor when their centre is
 * on another, or into a fallback monitor when no monitor sees them by 48 × 48. `moved` says the
 * result should be stored back.
 */
export function placeStoredBounds(stored: Box, monitors: readonly Box[], cursor: { x: number; y: number } | null, primary: Box | null): { box: Box; moved: boolean } {
  if (!monitors.length) return { box: stored, moved: false };
  const current = cursor ? monitors.find((m) => holds(m, cursor.x, cursor.y)) ?? null : null;
  const centre = monitors.find((m) => holds(m, stored.x + stored.width / 2, stored.y + stored.height / 2)) ?? null;
  if (current && centre !== current) return { box: fitInto(stored, current), moved: true };
  const seen = monitors.some((m) => {
    const across = Math.min(stored.x + stored.width, m.x + m.width) - Math.max(stored.x, m.x);
    const down = Math.min(stored.y + stored.height, m.y + m.height) - Math.max(stored.y, m.y);
    return across >= Math.min(48, stored.width) && down >= Math.min(48, stored.height);
  });
  if (seen) return { box: stored, moved: false };
  const fallback = current ?? primary ?? monitors.find((m) => m.x === 0 && m.y === 0) ?? monitors[0]!;
  return { box: fitInto(stored, fallback), moved: true };
}

/** The entry transition's offset: from the screen edge the window sits against, else from above. */
export function entryDirection(window: Box, screen: { width: number; height: number } = { width: 1280, height: 800 }): { x: number; y: number } {
  if (window.x <= 24) return { x: -16, y: 0 };
  if (window.x + window.width >= screen.width - 24) return { x: 16, y: 0 };
  if (window.y <= 24) return { x: 0, y: -12 };
  if (window.y + window.height >= screen.height - 24) return { x: 0, y: 12 };
  return { x: 0, y: -6 };
}

/**
 * The window's position snapped to its monitor's edges: an edge closer than `distance` to the
 * monitor's edge (or beyond it) is put on it, the left and top edges first.
 */
export function snapPosition(window: Box, monitor: Box, distance: number): { x: number; y: number } {
  const snapAxis = (at: number, size: number, start: number, extent: number) => {
    if (at - start < distance) return start;
    if (start + extent - (at + size) < distance) return Math.max(start, start + extent - size);
    return at;
  };
  return {
    x: snapAxis(window.x, window.width, monitor.x, monitor.width),
    y: snapAxis(window.y, window.height, monitor.y, monitor.height),
  };
}
