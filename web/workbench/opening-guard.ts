// The record of the document being opened, kept in local storage so that a document that
// takes the window down while it opens is not opened again blindly at the next start: the
// guard names it while the activation runs, and a start that finds the guard counts a strike.
import type { OpenDocument } from '../documents';
import type { ListStorage } from './lists';
import { isPlainObject } from '../platform/decode';

export const OPENING_KEY = 'velk.opening';
export const OPENING_STRIKES_KEY = 'velk.opening.strikes';
export const GUARD_MAX_AGE_MS = 86_400_000;
const STRIKES_KEPT = 20;
/** At this many strikes the document is not restored at start-up. */
export const STRIKE_LIMIT = 2;

export interface OpeningRecord {
  id: string;
  path?: string;
  name: string;
  at: number;
}

function defaultStorage(): (ListStorage & Pick<Storage, 'removeItem'>) | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export class OpeningGuard {
  constructor(
    private readonly storage: (ListStorage & Pick<Storage, 'removeItem'>) | null = defaultStorage(),
    private readonly now: () => number = Date.now,
  ) {}

  private read(key: string): unknown {
    try {
      const raw = this.storage?.getItem(key);
      return raw ? (JSON.parse(raw) as unknown) : null;
    } catch {
      return null;
    }
  }

  private write(key: string, value: unknown): void {
    try {
      this.storage?.setItem(key, JSON.stringify(value));
    } catch {
      // Not kept: the guard only helps.
    }
  }

  private remove(key: string): void {
    try {
      this.storage?.removeItem(key);
    } catch {
      // ignored
    }
  }

  /** Marks the document as being opened. */
  begin(doc: Pick<OpenDocument, 'id' | 'name' | 'location'>): void {
    const location = doc.location;
    const path = location.kind === 'workspace' || location.kind === 'desktop' ? location.path : undefined;
    this.write(OPENING_KEY, { id: doc.id, ...(path !== undefined ? { path } : {}), name: doc.name, at: this.now() });
  }

  /** The stored guard; a day-old or malformed guard is removed and counts as none. */
  current(): OpeningRecord | null {
    const value = this.read(OPENING_KEY) as Record<string, unknown> | null;
    if (!value || typeof value !== 'object') return null;
    const { id, path, name, at } = value;
    if (typeof id !== 'string' || typeof at !== 'number' || this.now() - at > GUARD_MAX_AGE_MS) {
      this.remove(OPENING_KEY);
      return null;
    }
    return { id, name: typeof name === 'string' ? name : '', at, ...(typeof path === 'string' ? { path } : {}) };
  }

  clear(): void {
    this.remove(OPENING_KEY);
  }

  /** Clears the guard and every strike: the opening (or the unload) finished in order. */
  settle(): void {
    this.remove(OPENING_KEY);
    this.remove(OPENING_STRIKES_KEY);
  }

  strikes(): Record<string, number> {
    const value = this.read(OPENING_STRIKES_KEY);
    if (!isPlainObject(value)) return {};
    const out: Record<string, number> = {};
    for (const [id, count] of Object.entries(value)) if (typeof count === 'number' && Number.isFinite(count)) out[id] = count;
    return out;
  }

  /**
   * The start-up rule for the document about to be restored: when the stored guard names it
   * (same id, or the same path), the guard is cleared and a strike is counted. Answers true
   * when the document must not be opened automatically.
   */
  strikeOnRestore(doc: Pick<OpenDocument, 'id' | 'location'>): boolean {
    const guard = this.current();
    const path = doc.location.kind === 'workspace' || doc.location.kind === 'desktop' ? doc.location.path : undefined;
    const strikes = this.strikes();
    if (guard && (guard.id === doc.id || (path !== undefined && guard.path === path))) {
      this.clear();
      const count = (strikes[doc.id] ?? 0) + 1;
      delete strikes[doc.id];
      strikes[doc.id] = count;
      const ids = Object.keys(strikes);
      for (const old of ids.slice(0, Math.max(0, ids.length - STRIKES_KEPT))) delete strikes[old];
      this.write(OPENING_STRIKES_KEY, strikes);
    }
    return (strikes[doc.id] ?? 0) >= STRIKE_LIMIT;
  }
}
