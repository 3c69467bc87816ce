// The lists the document flow keeps in local storage: recently closed tabs and the
// navigation history, plus the cursor jumps inside one document. Stored values are never
// trusted: every entry is checked when read back, and a storage error only means the list
// is not kept.
import { parseLocation, type DocLocation } from '../documents';
import { isPlainObject } from '../platform/decode';

export const CLOSED_TABS_STORAGE_KEY = 'velk.closed-tabs.v1';
export const HISTORY_STORAGE_KEY = 'velk.nav-history.v1';
export const CLOSED_TABS_LIMIT = 20;
export const HISTORY_LIMIT = 60;
export const INNER_JUMP_LIMIT = 60;

export type ListStorage = Pick<Storage, 'getItem' | 'setItem'>;

const STORED_KINDS = new Set(['workspace', 'desktop', 'attachment', 'untitled']);

function defaultStorage(): ListStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readJson(storage: ListStorage | null, key: string): unknown {
  try {
    const raw = storage?.getItem(key);
    return raw ? (JSON.parse(raw) as unknown) : null;
  } catch {
    return null;
  }
}

function writeJson(storage: ListStorage | null, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // The list is simply not kept.
  }
}

/** A location as the lists keep it; null for kinds they do not store (browser handles). */
function storedLocation(value: unknown): DocLocation | null {
  const location = parseLocation(value);
  return location && STORED_KINDS.has(location.kind) ? location : null;
}

export interface ClosedTab {
  name: string;
  location: DocLocation;
  /** The text of an untitled document, "" otherwise. */
  text: string;
  savedText: string;
  bom: boolean;
  crlf: boolean;
  /** Its place among the tabs when it was closed. */
  index: number;
  closedAt: number;
}

function parseClosedTab(value: unknown): ClosedTab | null {
  if (!isPlainObject(value)) return null;
  const v = value as Record<string, unknown>;
  const location = storedLocation(v.location);
  if (typeof v.name !== 'string' || typeof v.closedAt !== 'number' || !Number.isFinite(v.closedAt) || !location) return null;
  return {
    name: v.name,
    location,
    text: typeof v.text === 'string' ? v.text : '',
    savedText: typeof v.savedText === 'string' ? v.savedText : '',
    bom: v.bom === true,
    crlf: v.crlf === true,
    index: typeof v.index === 'number' && Number.isFinite(v.index) ? Math.max(0, Math.floor(v.index)) : 0,
    closedAt: v.closedAt,
  };
}

/** Recently closed tabs, newest first. */
export class ClosedTabs {
  entries: ClosedTab[];

  constructor(private readonly storage: ListStorage | null = defaultStorage()) {
    const stored = readJson(storage, CLOSED_TABS_STORAGE_KEY);
    this.entries = Array.isArray(stored)
      ? stored.map(parseClosedTab).filter((e): e is ClosedTab => e !== null).slice(0, CLOSED_TABS_LIMIT)
      : [];
  }

  get last(): ClosedTab | null {
    return this.entries[0] ?? null;
  }

  record(entry: ClosedTab): void {
    if (entry.location.kind === 'handle') return;
    this.entries = [entry, ...this.entries].slice(0, CLOSED_TABS_LIMIT);
    writeJson(this.storage, CLOSED_TABS_STORAGE_KEY, this.entries);
  }

  clear(): void {
    this.entries = [];
    writeJson(this.storage, CLOSED_TABS_STORAGE_KEY, this.entries);
  }

  /** Takes an entry (the newest by default) out of the list. */
  take(entry: ClosedTab | null = this.last): ClosedTab | null {
    if (!entry || !this.entries.includes(entry)) return null;
    this.entries = this.entries.filter((e) => e !== entry);
    writeJson(this.storage, CLOSED_TABS_STORAGE_KEY, this.entries);
    return entry;
  }
}

export type HistoryEntry = { kind: 'doc'; location: DocLocation } | { kind: 'view'; id: string };

function parseHistoryEntry(value: unknown): HistoryEntry | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v.kind === 'view') return typeof v.id === 'string' ? { kind: 'view', id: v.id } : null;
  if (v.kind !== 'doc') return null;
  const location = storedLocation(v.location);
  return location ? { kind: 'doc', location } : null;
}

/** Back and forward through the documents (and plugin view tabs) shown. */
export class NavHistory {
  entries: HistoryEntry[] = [];
  index = -1;

  constructor(
    private readonly same: (a: DocLocation, b: DocLocation) => boolean,
    private readonly storage: ListStorage | null = defaultStorage(),
  ) {
    const stored = readJson(storage, HISTORY_STORAGE_KEY) as { entries?: unknown; index?: unknown } | null;
    if (stored && Array.isArray(stored.entries)) {
      this.entries = stored.entries.map(parseHistoryEntry).filter((e): e is HistoryEntry => e !== null).slice(-HISTORY_LIMIT);
      const index = typeof stored.index === 'number' && Number.isFinite(stored.index) ? Math.floor(stored.index) : this.entries.length - 1;
      this.index = Math.min(Math.max(index, this.entries.length ? 0 : -1), this.entries.length - 1);
    }
  }

  private sameEntry(a: HistoryEntry | undefined, b: HistoryEntry): boolean {
    if (!a || a.kind !== b.kind) return false;
    if (a.kind === 'view') return a.id === (b as { id: string }).id;
    return this.same(a.location, (b as { location: DocLocation }).location);
  }

  /** Appends a visit unless the current entry is the same one; later entries are cut. */
  record(entry: HistoryEntry): void {
    if (entry.kind === 'doc' && (entry.location.kind === 'handle' || entry.location.kind === 'untitled')) return;
    if (this.sameEntry(this.entries[this.index], entry)) return;
    this.entries = [...this.entries.slice(0, this.index + 1), entry].slice(-HISTORY_LIMIT);
    this.index = this.entries.length - 1;
    this.save();
  }

  /**
   * The index `step` entries away, skipping view entries whose tab is closed; null when none.
   */
  target(step: number, viewOpen: (id: string) => boolean = () => false): number | null {
    const direction = Math.sign(step);
    if (!direction) return null;
    let remaining = Math.abs(step);
    let i = this.index;
    while (remaining > 0) {
      i += direction;
      if (i < 0 || i >= this.entries.length) return null;
      const entry = this.entries[i]!;
      if (entry.kind === 'view' && !viewOpen(entry.id)) continue;
      remaining--;
    }
    return i;
  }

  /** Removes the entries of a closed view tab, keeping the index on the same entry. */
  dropView(id: string): void {
    const current = this.entries[this.index];
    const kept = this.entries.filter((e) => !(e.kind === 'view' && e.id === id));
    if (kept.length === this.entries.length) return;
    this.entries = kept;
    const at = current ? kept.indexOf(current) : -1;
    this.index = at >= 0 ? at : Math.min(this.index, kept.length - 1);
    this.save();
  }

  clear(): void {
    this.entries = [];
    this.index = -1;
    this.save();
  }

  save(): void {
    writeJson(this.storage, HISTORY_STORAGE_KEY, { entries: this.entries, index: this.index });
  }
}

/** Cursor positions of jumps inside the active document. */
export class InnerJumps {
  positions: number[] = [];
  index = -1;

  reset(): void {
    this.positions = [];
    this.index = -1;
  }

  /** Records the position left and the position reached. */
  record(from: number, to: number): void {
    const kept = this.positions.slice(0, this.index + 1);
    if (kept[kept.length - 1] !== from) kept.push(from);
    if (kept[kept.length - 1] !== to) kept.push(to);
    this.positions = kept.slice(-INNER_JUMP_LIMIT);
    this.index = this.positions.length - 1;
  }

  canGo(step: number): boolean {
    const next = this.index + step;
    return next >= 0 && next < this.positions.length;
  }

  /** The position `step` away, moving there; null when there is none. */
  go(step: number): number | null {
    if (!this.canGo(step)) return null;
    this.index += step;
    return this.positions[this.index]!;
  }
}
