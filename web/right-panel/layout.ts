// The right panel's layout: one or two stacked regions of panel tabs and the first region's
// share of the height. Every change is a pure function from one layout to the next.
import { isPlainObject } from '../platform/decode';

export interface Region { tabs: string[]; active: string | null }
export interface PanelLayout { ratio: number; regions: Region[] }

export const BUILTIN_PANELS = ['outline', 'links', 'recent'] as const;
export const MAX_REGIONS = 2;
export const RATIO_MIN = 0.15;
export const RATIO_MAX = 0.85;
export const WIDTH_MIN = 180;
export const WIDTH_MAX = 520;

export const clampRatio = (r: number) => Math.min(RATIO_MAX, Math.max(RATIO_MIN, r));
export const clampWidth = (w: number) => Math.min(WIDTH_MAX, Math.max(WIDTH_MIN, Number.isFinite(w) ? w : 260));

export const defaultLayout = (): PanelLayout => ({ ratio: 0.5, regions: [{ tabs: ['outline', 'links'], active: 'outline' }] });

/**
 * A stored layout checked: at most two regions, known panels only and each once, the active
 * tab kept when present; known panels the layout does not name are left out (they are closed).
 * `null` when nothing usable was stored.
 */
export function readLayout(stored: unknown, known: (id: string) => boolean): PanelLayout | null {
  if (!isPlainObject(stored) || !Array.isArray(stored.regions)) return null;
  const seen = new Set<string>();
  const regions: Region[] = [];
  for (const raw of stored.regions.slice(0, MAX_REGIONS)) {
    if (!isPlainObject(raw) || !Array.isArray(raw.tabs)) continue;
    const tabs: string[] = [];
    for (const t of raw.tabs) {
      if (typeof t !== 'string' || !known(t) || seen.has(t)) continue;
      seen.add(t);
      tabs.push(t);
    }
    if (!tabs.length) continue;
    const active = typeof raw.active === 'string' && tabs.includes(raw.active) ? raw.active : tabs[0];
    regions.push({ tabs, active });
  }
  const ratio = typeof stored.ratio === 'number' && stored.ratio >= 0.1 && stored.ratio <= 0.9 ? clampRatio(stored.ratio) : 0.5;
  return { ratio, regions: regions.length ? regions : [{ tabs: [], active: null }] };
}

/** Places of panels named in a stored layout, for panels that register later. */
export function storedPlaces(stored: unknown): Map<string, { region: number; index: number; active: boolean }> {
  const places = new Map<string, { region: number; index: number; active: boolean }>();
  if (!isPlainObject(stored) || !Array.isArray(stored.regions)) return places;
  stored.regions.slice(0, MAX_REGIONS).forEach((raw, region) => {
    if (!isPlainObject(raw) || !Array.isArray(raw.tabs)) return;
    raw.tabs.forEach((t, index) => {
      if (typeof t === 'string' && !places.has(t)) places.set(t, { region, index, active: raw.active === t });
    });
  });
  return places;
}

const copy = (layout: PanelLayout): PanelLayout => ({ ratio: layout.ratio, regions: layout.regions.map((r) => ({ tabs: [...r.tabs], active: r.active })) });

export function findPanel(layout: PanelLayout, id: string): { region: number; index: number } | null {
  for (let region = 0; region < layout.regions.length; region++) {
    const index = layout.regions[region].tabs.indexOf(id);
    if (index >= 0) return { region, index };
  }
  return null;
}

/** Drops empty regions but always keeps one. */
function tidy(layout: PanelLayout): PanelLayout {
  const regions = layout.regions.filter((r) => r.tabs.length);
  layout.regions = regions.length ? regions : [{ tabs: [], active: null }];
  for (const r of layout.regions) if (!r.active || !r.tabs.includes(r.active)) r.active = r.tabs[0] ?? null;
  return layout;
}

/** The panel shown: appended to the first region when absent, made its region's active tab. */
export function showPanel(layout: PanelLayout, id: string, region = 0): PanelLayout {
  const next = copy(layout);
  let place = findPanel(next, id);
  if (!place) {
    const target = next.regions[Math.min(region, next.regions.length - 1)];
    target.tabs.push(id);
    place = findPanel(next, id)!;
  }
  next.regions[place.region].active = id;
  return next;
}

export interface ClosedPanel { id: string; region: number; index: number; regionCount: number }

/** The panel leaves its region (the first remaining tab becomes active); empty regions go. */
export function closePanel(layout: PanelLayout, id: string): { layout: PanelLayout; closed: ClosedPanel | null } {
  const place = findPanel(layout, id);
  if (!place) return { layout, closed: null };
  const next = copy(layout);
  const region = next.regions[place.region];
  region.tabs.splice(place.index, 1);
  if (region.active === id) region.active = region.tabs[0] ?? null;
  return { layout: tidy(next), closed: { id, ...place, regionCount: layout.regions.length } };
}

/** Puts a closed panel back at its old region and index, re-creating its region when it went. */
export function undoClose(layout: PanelLayout, closed: ClosedPanel): PanelLayout {
  if (findPanel(layout, closed.id)) return layout;
  const next = copy(layout);
  const lost = next.regions.length < closed.regionCount && next.regions.length < MAX_REGIONS;
  if (lost) {
    next.regions.splice(Math.min(closed.region, next.regions.length), 0, { tabs: [closed.id], active: closed.id });
    return next;
  }
  if (next.regions.length === 1 && !next.regions[0].tabs.length) next.regions[0] = { tabs: [], active: null };
  const region = next.regions[Math.min(closed.region, next.regions.length - 1)];
  region.tabs.splice(Math.min(closed.index, region.tabs.length), 0, closed.id);
  region.active = closed.id;
  return next;
}

export type DropTarget =
  | { kind: 'tab'; region: number; index: number; after: boolean }
  | { kind: 'region'; region: number; lower: boolean };

/**
 * Moves a dragged tab. Over a tab it goes before or after it; over a region's area to its end,
 * except that the lower half of the last region, while there is only one, makes a new region
 * below. Between regions the tab becomes the target's active tab.
 */
export function moveTab(layout: PanelLayout, id: string, target: DropTarget): PanelLayout {
  const from = findPanel(layout, id);
  if (!from) return layout;
  const next = copy(layout);
  const alone = next.regions[from.region].tabs.length === 1;
  if (target.kind === 'region' && target.lower && target.region === next.regions.length - 1 && next.regions.length < MAX_REGIONS) {
    if (alone) return layout;
    next.regions[from.region].tabs.splice(from.index, 1);
    next.regions.push({ tabs: [id], active: id });
    return tidy(next);
  }
  const targetRegion = next.regions[target.region];
  if (!targetRegion) return layout;
  let index = target.kind === 'tab' ? target.index + (target.after ? 1 : 0) : targetRegion.tabs.length;
  const source = next.regions[from.region];
  source.tabs.splice(from.index, 1);
  if (from.region === target.region && from.index < index) index--;
  targetRegion.tabs.splice(Math.min(index, targetRegion.tabs.length), 0, id);
  if (from.region !== target.region) targetRegion.active = id;
  return tidy(next);
}

/** Every panel id the layout holds, in order. */
export const layoutPanels = (layout: PanelLayout): string[] => layout.regions.flatMap((r) => r.tabs);
