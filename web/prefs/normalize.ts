// Value rules of single preferences: clamps, safe paths and the structures
// the loader rebuilds from whatever the stored record holds.

import { isPlainObject } from '../platform/decode';

export type PanelPlacement = 'left' | 'right' | 'hidden';

export interface PdfMargins {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

/** The zoom factor rounded to one decimal and clamped to 0.6–2.0; 1 when not a number. */
export function normalizeZoom(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 1;
  const rounded = Math.round(n * 10) / 10;
  return Math.min(2, Math.max(0.6, rounded));
}

/** Each side the stored number, else the fallback (else 18), whole and clamped to 0–50. */
export function normalizePdfMargins(margins: unknown, fallback: unknown): PdfMargins {
  const base = typeof fallback === 'number' && Number.isFinite(fallback) ? fallback : 18;
  const src = isPlainObject(margins) ? margins : {};
  const side = (name: keyof PdfMargins) => {
    const v = src[name];
    const n = typeof v === 'number' && Number.isFinite(v) ? v : base;
    return Math.min(50, Math.max(0, Math.round(n)));
  };
  return { top: side('top'), right: side('right'), bottom: side('bottom'), left: side('left') };
}

/**
 * A workspace path made safe: a wiki link is reduced to its target,
 * backslashes become slashes, empty and "." segments are dropped, and a ".."
 * or drive-letter segment empties the whole value. ".md" is appended to a
 * non-empty result that lacks it.
 */
export function normalizeNotePath(value: string): string {
  let text = value.trim();
  const wiki = /^\[\[([\s\S]*)\]\]$/.exec(text);
  if (wiki) text = wiki[1]!.split('|')[0]!.split('#')[0]!.trim();
  const segments: string[] = [];
  for (const segment of text.replace(/\\/g, '/').split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..' || /^[A-Za-z]:$/.test(segment)) return '';
    segments.push(segment);
  }
  const path = segments.join('/');
  if (!path) return '';
  return /\.md$/i.test(path) ? path : `${path}.md`;
}

/** The value when it is one of `allowed`, else the fallback. */
export function forceOneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

/** Per workspace, the pinned note paths made safe, without repeats; empty lists are dropped. */
export function normalizePinnedTabs(stored: unknown): Record<string, string[]> {
  const result: Record<string, string[]> = {};
  if (!isPlainObject(stored)) return result;
  for (const [workspace, list] of Object.entries(stored)) {
    if (!workspace || !Array.isArray(list)) continue;
    const paths: string[] = [];
    for (const entry of list) {
      if (typeof entry !== 'string') continue;
      const path = normalizeNotePath(entry);
      if (path && !paths.includes(path)) paths.push(path);
    }
    if (paths.length) result[workspace] = paths;
  }
  return result;
}

function layoutHolds(layout: unknown, panel: string): boolean {
  if (!isPlainObject(layout) || !Array.isArray(layout.regions)) return false;
  return layout.regions.some((region) => isPlainObject(region) && Array.isArray(region.tabs) && region.tabs.includes(panel));
}

/**
 * Where the outline and recent-files panels sit. A stored placement wins,
 * except that "right" needs the stored right-panel layout to hold the panel;
 * without one, the older visibility flags decide.
 */
export function placeSidePanels(
  placement: unknown,
  legacy: { outlineVisible: boolean; recentVisible: boolean },
  storedLayout: unknown,
): { outline: PanelPlacement; recent: PanelPlacement } {
  const layout = isPlainObject(storedLayout) ? storedLayout : undefined;
  const places: readonly PanelPlacement[] = ['left', 'right', 'hidden'];
  let outline: PanelPlacement;
  let recent: PanelPlacement;
  if (isPlainObject(placement)) {
    outline = forceOneOf(placement.outline, places, 'right');
    recent = forceOneOf(placement.recent, places, 'left');
    if (layout) {
      if (outline === 'right' && !layoutHolds(layout, 'outline')) outline = 'hidden';
      if (recent === 'right' && !layoutHolds(layout, 'recent')) recent = 'hidden';
    }
  } else {
    if (legacy.outlineVisible) outline = 'left';
    else if (layout) outline = layoutHolds(layout, 'outline') ? 'right' : 'hidden';
    else outline = 'right';
    if (legacy.recentVisible) recent = 'left';
    else recent = layout && layoutHolds(layout, 'recent') ? 'right' : 'hidden';
  }
  return { outline, recent };
}
