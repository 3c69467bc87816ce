// The rail's stored state and its open width.
import { asPlainObject } from '../../../platform/decode';

export const RAIL_STATE_KEY = 'velk.outline.rail.state';
export const LEGACY_POS_KEY = 'velk.outline.rail.pos';

export interface RailState {
  pinned: boolean;
  closed: boolean;
  hidden: boolean;
  left: number | null;
  top: number | null;
}

type Store = Pick<Storage, 'getItem'>;

function parse(store: Store, key: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(store.getItem(key) ?? 'null');
    return asPlainObject(value);
  } catch {
    return null;
  }
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/**
 * The stored state, or null when none was ever stored; a position missing
 * from it may come from the older position key.
 */
export function readRailState(store: Store): RailState | null {
  const raw = parse(store, RAIL_STATE_KEY);
  const legacy = parse(store, LEGACY_POS_KEY);
  if (!raw) {
    if (!legacy || num(legacy.left) === null) return null;
    return { pinned: false, closed: false, hidden: false, left: num(legacy.left), top: num(legacy.top) };
  }
  const state: RailState = {
    pinned: raw.pinned === true,
    closed: raw.closed === true,
    hidden: raw.hidden === true,
    left: num(raw.left),
    top: num(raw.top),
  };
  if (state.left === null && legacy) {
    state.left = num(legacy.left);
    state.top = num(legacy.top);
  }
  return state;
}

/** The first state: `icon` starts closed; automatic on a touch screen starts closed too. */
export function initialRailState(stored: RailState | null, collapsed: string, coarse: boolean): RailState & { autoClosed: boolean } {
  if (stored) return { ...stored, closed: stored.closed && stored.pinned, autoClosed: false };
  const base = { pinned: false, closed: false, hidden: false, left: null, top: null };
  if (collapsed === 'icon') return { ...base, pinned: true, closed: true, autoClosed: false };
  if (collapsed !== 'rail' && coarse) return { ...base, pinned: true, closed: true, autoClosed: true };
  return { ...base, autoClosed: false };
}

/** The open card's width from each item's text width and level number n. */
export function openWidth(items: readonly { width: number; n: number }[], windowWidth: number, coarse: boolean): number {
  const indent = (n: number) => (n >= 4 ? 24 : n === 3 ? 16 : n === 2 ? 8 : 0);
  const widest = Math.max(0, ...items.map((i) => i.width + indent(i.n) + 62));
  const min = coarse ? 210 : 176;
  const max = coarse ? Math.min(300, windowWidth * 0.6) : Math.min(272, windowWidth * 0.42);
  return Math.round(Math.max(min, Math.min(max, widest)));
}

/** A dragged position kept inside the host: at least 0 from the left and top, 8 px from the right and bottom. */
export function clampPosition(left: number, top: number, size: { width: number; height: number }, host: { width: number; height: number }): { left: number; top: number } {
  return {
    left: Math.max(0, Math.min(left, host.width - size.width - 8)),
    top: Math.max(0, Math.min(top, host.height - size.height - 8)),
  };
}

/** The tick wave at a distance from the pointer: smoothstep of 1 − d/52, 0 beyond. */
export function waveAt(distance: number): number {
  if (distance >= 52) return 0;
  const v = 1 - distance / 52;
  return Math.round(v * v * (3 - 2 * v) * 1000) / 1000;
}
