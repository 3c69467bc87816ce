// The metadata records by path, where a record restored from the store may stay in its packed
// form (deflated JSON, or JSON text) until something reads it: a restart then costs a few
// bytes per note instead of building every record's objects at once.

import type { LinkTarget, NoteMetadata } from './extract';
import { inflateText } from './record-codec';

/** A record as the map and the store keep it: the object, its JSON text or that text deflated. */
export type StoredRecordForm = NoteMetadata | string | Uint8Array<ArrayBuffer>;

/**
 * Whether the record reads back the same from JSON: only front matter and inline fields hold
 * values of the note's choosing, and a number there may be one JSON cannot write (a digit run
 * too long for a double is Infinity; "-0" is negative zero).
 */
export function survivesJson(record: NoteMetadata): boolean {
  const plain = (value: unknown): boolean => {
    if (typeof value === 'number') return Number.isFinite(value) && !Object.is(value, -0);
    if (Array.isArray(value)) return value.every(plain);
    if (value && typeof value === 'object') return Object.values(value).every(plain);
    return true;
  };
  return plain(record.frontmatter) && plain(record.inlineFields);
}

/**
 * What whole-workspace scans read of every note (tag counts, the alias table): kept beside each
 * record, packed or not, so those scans never unpack ten thousand records.
 */
export interface RecordSummary { tags: readonly string[]; aliases: readonly string[] }

/** The summary of a record's tags and front matter aliases. */
export function summarise(record: NoteMetadata): RecordSummary {
  const raw = record.frontmatter?.aliases;
  const list = Array.isArray(raw) ? raw : typeof raw === 'string' ? raw.split(/[,，]/) : [];
  return {
    tags: (record.tags ?? []).map((t) => t.tag),
    aliases: list.filter((a): a is string => typeof a === 'string').map((a) => a.trim()).filter(Boolean),
  };
}

/** A stored summary, or nothing when it is missing or not of the summary's shape. */
export function storedSummary(value: unknown): RecordSummary | undefined {
  const strings = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string');
  const s = value as Partial<RecordSummary> | null | undefined;
  return s && typeof s === 'object' && strings(s.tags) && strings(s.aliases) ? { tags: s.tags, aliases: s.aliases } : undefined;
}

/** The record as JSON text, or the record itself when JSON would change it (packed forms pass). */
export function packRecord(record: StoredRecordForm): StoredRecordForm {
  if (typeof record === 'string' || record instanceof Uint8Array) return record;
  return survivesJson(record as NoteMetadata) ? JSON.stringify(record) : record;
}

export class RecordMap extends Map<string, NoteMetadata> {
  private packed = new Map<string, string | Uint8Array>();
  private summaries = new Map<string, RecordSummary>();
  /** A packed record's link targets, kept until its links are resolved (then dropped). */
  private targets = new Map<string, readonly LinkTarget[]>();
  /** Told of a packed record that does not read back (its note should be parsed again). */
  onBroken?: (path: string) => void;

  /**
   * Keeps a record, packed or not; a packed one is read on its first use. A packed record's
   * summary, when known, spares whole-workspace scans from reading it; its link targets, when
   * given, spare the link pass.
   */
  put(path: string, record: StoredRecordForm, summary?: RecordSummary, targets?: readonly LinkTarget[]): this {
    if (typeof record !== 'string' && !(record instanceof Uint8Array)) return this.set(path, record);
    super.set(path, PENDING);
    this.packed.set(path, record);
    if (summary) this.summaries.set(path, summary); else this.summaries.delete(path);
    if (targets) this.targets.set(path, targets); else this.targets.delete(path);
    return this;
  }

  /** The link targets that came with the packed record, while they are kept. */
  linkTargets(path: string): readonly LinkTarget[] | undefined { return this.targets.get(path); }

  /** Lets go of one record's link targets, or of all. */
  dropLinkTargets(path?: string): void {
    if (path === undefined) this.targets.clear(); else this.targets.delete(path);
  }

  /** The record's tags and aliases, read from the record only when no summary came with it. */
  summary(path: string): RecordSummary | undefined {
    const known = this.summaries.get(path);
    if (known) return known;
    const record = this.get(path);
    if (!record) return undefined;
    const made = summarise(record);
    this.summaries.set(path, made);
    return made;
  }

  /** Whether the record is still packed (it was written by the current extraction). */
  isPacked(path: string): boolean { return this.packed.has(path); }

  /** Number of records still packed. */
  get packedCount(): number { return this.packed.size; }

  /** Parses up to `max` packed records; returns how many are left. */
  unpackSome(max: number): number {
    for (const path of this.packed.keys()) {
      if (max-- <= 0) break;
      this.get(path);
    }
    return this.packed.size;
  }

  override get(path: string): NoteMetadata | undefined {
    const value = super.get(path);
    if (value !== PENDING) return value;
    const packed = this.packed.get(path)!;
    this.packed.delete(path);
    this.targets.delete(path);
    let record: NoteMetadata;
    try {
      record = JSON.parse(typeof packed === 'string' ? packed : inflateText(packed)) as NoteMetadata;
      if (!record || typeof record !== 'object') throw new Error('not a record');
    } catch {
      super.delete(path);
      this.summaries.delete(path);
      this.onBroken?.(path);
      return undefined;
    }
    super.set(path, record);
    return record;
  }

  override set(path: string, record: NoteMetadata): this {
    this.packed?.delete(path);
    // Map's constructor calls set before the fields exist.
    this.summaries?.delete(path);
    this.targets?.delete(path);
    return super.set(path, record);
  }

  override delete(path: string): boolean {
    this.packed.delete(path);
    this.summaries.delete(path);
    this.targets.delete(path);
    return super.delete(path);
  }

  override clear(): void {
    this.packed.clear();
    this.summaries.clear();
    this.targets.clear();
    super.clear();
  }

  override forEach(callback: (value: NoteMetadata, key: string, map: Map<string, NoteMetadata>) => void, thisArg?: unknown): void {
    for (const [key, value] of this.entries()) callback.call(thisArg, value, key, this);
  }

  override *entries(): MapIterator<[string, NoteMetadata]> {
    for (const key of [...this.keys()]) {
      const value = this.get(key);
      if (value) yield [key, value];
    }
  }

  override *values(): MapIterator<NoteMetadata> {
    for (const [, value] of this.entries()) yield value;
  }

  override [Symbol.iterator](): MapIterator<[string, NoteMetadata]> {
    return this.entries();
  }
}

/** The placeholder of a packed record inside the map (never handed out). */
const PENDING = Object.freeze({}) as NoteMetadata;
