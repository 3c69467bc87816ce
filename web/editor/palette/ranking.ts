// Ranking of palette rows: the text score, the order of an empty query
// (pins, then recent commands, then the rest) and the stored pin and recent lists.

export interface PalettePinyin {
  /** Toneless pinyin written together, lower case. */
  full: string;
  /** The syllables' initials. */
  initials: string;
}

export interface PaletteItem {
  label: string;
  /** A command id; enables pinning. */
  id?: string;
  /** Matched but not shown. */
  search?: string;
  detail?: string;
  /** A key shown in a `kbd`. */
  hint?: string;
  pinyin?: PalettePinyin;
  /** A small number for ordering an empty query (recent commands). */
  priority?: number;
  icon?: string;
  run(query: string, rawQuery: string): unknown;
}

export const MAX_ROWS = 200;
export const RECENT_KEY = 'velk.recentCommands';
export const PINNED_KEY = 'velk.pinnedCommands';
export const RECENT_LIMIT = 10;
export const PINNED_LIMIT = 20;

/**
 * The score of a text for a query (lower is better, null when it does not
 * match): a contained query scores 0 at the start, else 1 + index / 100; a
 * subsequence scores 10 plus the text characters skipped.
 */
export function scoreText(text: string, query: string): number | null {
  const q = query.toLowerCase();
  if (!q) return 0;
  const t = text.toLowerCase();
  const at = t.indexOf(q);
  if (at === 0) return 0;
  if (at > 0) return 1 + at / 100;
  let pos = 0;
  let skipped = 0;
  for (const ch of q) {
    if (ch === ' ') continue;
    const found = t.indexOf(ch, pos);
    if (found < 0) return null;
    skipped += found - pos;
    pos = found + ch.length;
  }
  return 10 + skipped;
}

/** The lowest score over an item's label, search text, detail and pinyin spellings. */
export function scoreItem(item: PaletteItem, query: string): number | null {
  let best: number | null = null;
  for (const text of [item.label, item.search, item.detail, item.pinyin?.full, item.pinyin?.initials]) {
    if (!text) continue;
    const score = scoreText(text, query);
    if (score !== null && (best === null || score < best)) best = score;
  }
  return best;
}

/**
 * The rows for a query in normal mode: matching items by score; with an
 * empty query pinned items first in pin order, then items with a priority,
 * then the rest; ties keep the source order. At most 200.
 */
export function rankItems(items: readonly PaletteItem[], query: string, pins: readonly string[]): PaletteItem[] {
  const q = query.trim();
  const secondary = (item: PaletteItem): number => {
    const pin = item.id === undefined ? -1 : pins.indexOf(item.id);
    if (pin >= 0) return pin;
    if (item.priority !== undefined) return pins.length + item.priority;
    return 100;
  };
  const scored: { item: PaletteItem; score: number; second: number; index: number }[] = [];
  items.forEach((item, index) => {
    const score = scoreItem(item, q);
    if (score === null) return;
    scored.push({ item, score, second: q ? 0 : secondary(item), index });
  });
  scored.sort((a, b) => a.score - b.score || a.second - b.second || a.index - b.index);
  return scored.slice(0, MAX_ROWS).map((entry) => entry.item);
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

function defaultStore(): Store | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/** A stored list of command ids; broken JSON, non-strings and empty entries read as absent. */
export function readIdList(key: string, store: Store | undefined = defaultStore()): string[] {
  try {
    const parsed: unknown = JSON.parse(store?.getItem(key) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((id): id is string => typeof id === 'string' && id !== '');
  } catch {
    return [];
  }
}

function writeIdList(key: string, ids: readonly string[], store: Store | undefined): void {
  try {
    store?.setItem(key, JSON.stringify(ids));
  } catch {
    // A full or blocked storage only loses the list.
  }
}

/** Moves a command to the front of the recent list (10 kept). */
export function recordRecent(id: string, store: Store | undefined = defaultStore()): string[] {
  const list = [id, ...readIdList(RECENT_KEY, store).filter((other) => other !== id)].slice(0, RECENT_LIMIT);
  writeIdList(RECENT_KEY, list, store);
  return list;
}

/** Pins or unpins a command; a new pin is appended and beyond 20 the oldest is dropped. */
export function togglePin(id: string, store: Store | undefined = defaultStore()): string[] {
  const pins = readIdList(PINNED_KEY, store);
  const list = pins.includes(id) ? pins.filter((other) => other !== id) : [...pins, id].slice(-PINNED_LIMIT);
  writeIdList(PINNED_KEY, list, store);
  return list;
}
