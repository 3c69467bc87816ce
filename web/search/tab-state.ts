// The search tab's remembered query and filters, per workspace, in local storage.
import { isPlainObject } from '../platform/decode';

export interface SearchState {
  q: string;
  tag: string;
  folder: string;
  /** Days; 0 for any time. */
  recent: number;
  case: boolean;
  word: boolean;
  regex: boolean;
}

export const STATE_PREFIX = 'velk.search.state:';
/** The key older versions kept one state under, for every workspace. */
export const LEGACY_STATE_KEY = 'velk.search.state';

export function emptyState(): SearchState {
  return { q: '', tag: '', folder: '', recent: 0, case: false, word: false, regex: false };
}

/** A stored value with every field checked; anything malformed falls back to its default. */
export function parseState(raw: string | null): SearchState | null {
  if (raw === null) return null;
  let value: unknown;
  try { value = JSON.parse(raw); } catch { return null; }
  if (!isPlainObject(value)) return null;
  const v = value as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === 'string' ? x : '');
  const flag = (x: unknown) => x === true;
  return {
    q: text(v.q),
    tag: text(v.tag),
    folder: text(v.folder),
    recent: v.recent === 7 || v.recent === 30 ? v.recent : 0,
    case: flag(v.case),
    word: flag(v.word),
    regex: flag(v.regex),
  };
}

type StateStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** The workspace's state; the older shared key is read once when the workspace has none, then deleted. */
export function loadState(storage: StateStorage | null, workspaceId: string): SearchState {
  if (!storage) return emptyState();
  try {
    const own = parseState(storage.getItem(STATE_PREFIX + workspaceId));
    if (own) return own;
    const legacy = parseState(storage.getItem(LEGACY_STATE_KEY));
    if (legacy) {
      storage.removeItem(LEGACY_STATE_KEY);
      storage.setItem(STATE_PREFIX + workspaceId, JSON.stringify(legacy));
      return legacy;
    }
  } catch {
    // Storage unavailable: start empty.
  }
  return emptyState();
}

export function saveState(storage: StateStorage | null, workspaceId: string, state: SearchState): void {
  try { storage?.setItem(STATE_PREFIX + workspaceId, JSON.stringify(state)); } catch { /* storage full */ }
}
