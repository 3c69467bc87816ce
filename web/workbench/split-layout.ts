// The stored split layout of a workspace: reading it back (anything unusable is ignored),
// planning which pane shows which document after a restore, and the record to store.
import { isPlainObject } from '../platform/decode';

export type SplitOrientation = 'horizontal' | 'vertical';

export const SPLIT_LAYOUT_PREFIX = 'velk.split-layout:';
export const SPLIT_ORIENTATION_KEY = 'velk.split-orientation';
export const MIN_SPLIT_WIDTH = 760;
export const MIN_RATIO = 0.25;
export const MAX_RATIO = 0.75;

export interface SplitLayout {
  orientation: SplitOrientation;
  ratio: number;
  /** Document id → pane mask, only for documents with a tab in the second pane. */
  panes: Record<string, number>;
  active: [string | null, string | null];
  focused: 0 | 1;
  widthAuto: boolean;
}

export function clampRatio(value: unknown): number {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : 0.5;
  return Math.min(MAX_RATIO, Math.max(MIN_RATIO, n));
}

export function orientationOf(value: unknown): SplitOrientation {
  return value === 'vertical' ? 'vertical' : 'horizontal';
}

/** The stored record, or null when absent or not a layout. */
export function parseSplitLayout(raw: string | null): SplitLayout | null {
  if (!raw) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isPlainObject(value)) return null;
  const v = value as Record<string, unknown>;
  if (!isPlainObject(v.panes)) return null;
  const panes: Record<string, number> = {};
  for (const [id, mask] of Object.entries(v.panes as Record<string, unknown>)) {
    panes[id] = typeof mask === 'number' && Number.isInteger(mask) && mask >= 1 && mask <= 3 ? mask : 1;
  }
  const active = Array.isArray(v.active) ? v.active : [];
  const id = (x: unknown) => (typeof x === 'string' ? x : null);
  return {
    orientation: orientationOf(v.orientation),
    ratio: clampRatio(v.ratio),
    panes,
    active: [id(active[0]), id(active[1])],
    focused: v.focused === 1 ? 1 : 0,
    widthAuto: v.widthAuto === true,
  };
}

export interface RestorePlan {
  /** The pane mask of each open document, in their order. */
  masks: number[];
  split: boolean;
  /** The active document id of each pane (null: the pane has none). */
  active: [string | null, string | null];
  focused: 0 | 1;
  orientation: SplitOrientation;
  ratio: number;
  widthAuto: boolean;
}

export interface RestoreConditions {
  /** A phone, or a window narrower than splitting needs. */
  cannotSplit: boolean;
  /** The line-width preference is "full": no automatic widening. */
  lineWidthFull: boolean;
  /** The document that was active in the session. */
  activeId: string | null;
}

/** Where each open document goes when the workspace's stored layout is applied. */
export function planRestore(ids: readonly string[], layout: SplitLayout | null, when: RestoreConditions): RestorePlan {
  const first = ids.includes(when.activeId ?? '') ? when.activeId : (ids[0] ?? null);
  const unsplit: RestorePlan = {
    masks: ids.map(() => 1),
    split: false,
    active: [first, null],
    focused: 0,
    orientation: layout?.orientation ?? 'horizontal',
    ratio: layout?.ratio ?? 0.5,
    widthAuto: false,
  };
  if (!layout || when.cannotSplit) return unsplit;
  const masks = ids.map((id) => layout.panes[id] ?? 1);
  if (!masks.some((m) => (m & 2) !== 0)) return unsplit;
  if (!masks.some((m) => (m & 1) !== 0)) masks[0] = masks[0]! | 1;
  const pick = (pane: 0 | 1): string | null => {
    const bit = 1 << pane;
    const inPane = ids.filter((_, i) => (masks[i]! & bit) !== 0);
    const stored = layout.active[pane];
    return stored && inPane.includes(stored) ? stored : (inPane[0] ?? null);
  };
  return {
    masks,
    split: true,
    active: [pick(0), pick(1)],
    focused: layout.focused,
    orientation: layout.orientation,
    ratio: clampRatio(layout.ratio),
    widthAuto: layout.widthAuto && !when.lineWidthFull,
  };
}

export interface SplitSnapshot {
  split: boolean;
  orientation: SplitOrientation;
  ratio: number;
  docs: readonly { id: string; panes?: number }[];
  active: [string | null, string | null];
  focused: 0 | 1;
  widthAuto: boolean;
}

/** The record to store, or null (stored layout removed) when not split or the second pane is empty. */
export function layoutToStore(s: SplitSnapshot): SplitLayout | null {
  if (!s.split) return null;
  const panes: Record<string, number> = {};
  for (const doc of s.docs) if (((doc.panes ?? 1) & 2) !== 0) panes[doc.id] = doc.panes!;
  if (!Object.keys(panes).length) return null;
  return { orientation: s.orientation, ratio: clampRatio(s.ratio), panes, active: s.active, focused: s.focused, widthAuto: s.widthAuto };
}
