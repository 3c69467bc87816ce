// The stored index: one record per parsed note, and the link resolutions in 64 bucket rows by
// a hash of the note's path, in the `kv` store, so a restart only re-reads notes whose mtime or
// size changed and reads the resolutions in a few dozen rows. Store errors never stop indexing.

import { kv } from '../workspace';
import { type RecordSummary, type StoredRecordForm, packRecord } from './record-map';
import type { StoredResolution } from './metadata-cache';

export const INDEX_VERSION = 10;
export const RESOLUTION_VERSION = 2;
export const RESOLUTION_BUCKETS = 64;
const WRITE_CHUNK = 200;
const LEGACY_DROP_CHUNK = 500;
/** Bucket texts are made for at most this long before the page gets a turn. */
const WRITE_SLICE_MS = 8;
/** Stored records are read this many at a time (one read of 10,000 decoded in one long task). */
const READ_PAGE = 500;

/**
 * One note's stored record. The store keeps the record packed (deflated JSON from the workers,
 * else its JSON text) and the terms as one text, space-separated (tokens hold no spaces):
 * bytes and strings cost the database and a restart far less than thousands of small
 * objects. Loaded records come back in that packed form, with the record's summary (its tags
 * and aliases) beside it, so a restart reads no record to count tags or find aliases.
 */
export interface IndexRecord {
  path: string; mtime: number; size: number; cache: StoredRecordForm; terms: readonly string[] | string; title: string;
  summary?: RecordSummary;
}

/** The terms as the store keeps them: one space-separated text. */
export function packTerms(terms: readonly string[] | string): string {
  return typeof terms === 'string' ? terms : terms.join(' ');
}

export interface IndexMeta { version: number; savedAt: number }
/** A bucket row: its notes' resolutions as one JSON text (a text costs the database one copy). */
interface ResolutionBucket { v: number; text: string }

/** The bucket a note's resolution is kept in: FNV-1a of its path. */
export function resolutionBucket(path: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < path.length; i++) hash = Math.imul(hash ^ path.charCodeAt(i), 0x01000193);
  return (hash >>> 0) % RESOLUTION_BUCKETS;
}

/** The slice of `kv` the store uses. */
export interface IndexKv {
  get<T = unknown>(key: string): Promise<T | undefined>;
  entries<T = unknown>(prefix?: string, page?: number): Promise<Array<[string, T]>>;
  keys(prefix?: string): Promise<string[]>;
  setMany(pairs: ReadonlyArray<readonly [string, unknown]>): Promise<void>;
  deleteMany(keys: readonly string[]): Promise<void>;
}

const hidden = (path: string) => path.split('/').slice(0, -1).some((s) => s.startsWith('.'));

async function quiet<T>(work: () => Promise<T>, fallback: T): Promise<T> {
  try { return await work(); } catch { return fallback; }
}

export class IndexStore {
  vault = '';
  private resolutionWrites: Promise<void> = Promise.resolve();

  constructor(private readonly store: IndexKv = kv) {}

  private get indexPrefix(): string { return this.vault ? `index:${this.vault}:` : 'index:'; }
  /** Resolutions kept one row a note, before the bucket rows. */
  private get legacyResolutionPrefix(): string { return this.vault ? `idxres:${this.vault}:` : 'idxres:'; }
  private get bucketPrefix(): string { return this.vault ? `idxrb:${this.vault}:` : 'idxrb:'; }
  private get metaKey(): string { return `${this.indexPrefix}__meta__`; }

  /** Unscoped keys (no vault) must not pick up another vault's records. */
  private owned(key: string, prefix: string): boolean {
    return this.vault !== '' || !key.slice(prefix.length).includes(':');
  }

  /**
   * The stored records, or nothing when the meta record is missing or of another version; a
   * store of another version is dropped first, so the index is built again from the notes.
   */
  load(): Promise<{ records: IndexRecord[]; meta: IndexMeta } | undefined> {
    return quiet(async () => {
      const meta = await this.store.get<IndexMeta>(this.metaKey);
      if (meta && meta.version !== INDEX_VERSION) await this.clear();
      if (!meta || meta.version !== INDEX_VERSION) return undefined;
      const records: IndexRecord[] = [];
      const stale: string[] = [];
      for (const [key, value] of await this.store.entries<IndexRecord>(this.indexPrefix, READ_PAGE)) {
        if (key === this.metaKey || !this.owned(key, this.indexPrefix) || !value?.path) continue;
        if (hidden(value.path)) stale.push(key);
        else records.push(value);
      }
      if (stale.length) await quiet(() => this.store.deleteMany(stale), undefined);
      return { records, meta };
    }, undefined);
  }

  put(record: IndexRecord): Promise<void> { return this.putMany([record]); }

  /** Writes the records in packed form, 200 to a transaction. */
  async putMany(records: readonly IndexRecord[]): Promise<void> {
    let i = 0;
    do {
      if (i) await new Promise((resolve) => setTimeout(resolve, 0));
      const chunk = records.slice(i, i + WRITE_CHUNK).map((r) => [`${this.indexPrefix}${r.path}`, {
        path: r.path, mtime: r.mtime, size: r.size, cache: packRecord(r.cache), terms: packTerms(r.terms), title: r.title,
        ...(r.summary ? { summary: r.summary } : {}),
      }] as const);
      i += WRITE_CHUNK;
      const meta = i >= records.length ? [[this.metaKey, { version: INDEX_VERSION, savedAt: Date.now() }] as const] : [];
      await quiet(() => this.store.setMany([...chunk, ...meta]), undefined);
    } while (i < records.length);
  }

  /** Drops a note's record; its resolution leaves its bucket when the bucket is next written. */
  remove(path: string): Promise<void> {
    return quiet(() => this.store.deleteMany([`${this.indexPrefix}${path}`]), undefined);
  }

  /** Every stored resolution, from the bucket rows of the current format. */
  loadResolutions(): Promise<StoredResolution[]> {
    return quiet(async () => {
      const out: StoredResolution[] = [];
      for (const [key, row] of await this.store.entries<ResolutionBucket>(this.bucketPrefix)) {
        if (!this.owned(key, this.bucketPrefix) || row?.v !== RESOLUTION_VERSION || typeof row.text !== 'string') continue;
        try {
          for (const r of JSON.parse(row.text) as StoredResolution[]) out.push(r);
        } catch { /* a damaged bucket: its notes are resolved again */ }
      }
      return out;
    }, []);
  }

  /**
   * Rewrites the bucket rows `buckets` (every bucket when not given) to hold the resolutions of
   * `records` that fall in them. Writes run one after another, so a bucket's later state is never
   * overwritten by an earlier one, and each bucket's text is made within a short time slice.
   */
  putResolutions(records: readonly StoredResolution[], buckets?: Iterable<number>): Promise<void> {
    const prefix = this.bucketPrefix;
    const groups = new Map<number, StoredResolution[]>();
    for (const b of buckets ?? Array.from({ length: RESOLUTION_BUCKETS }, (_, i) => i)) groups.set(b, []);
    for (const r of records) groups.get(resolutionBucket(r.path))?.push(r);
    const write = async () => {
      const rows: Array<readonly [string, ResolutionBucket]> = [];
      let since = performance.now();
      for (const [bucket, list] of groups) {
        if (performance.now() - since > WRITE_SLICE_MS) {
          await new Promise((resolve) => setTimeout(resolve, 0));
          since = performance.now();
        }
        rows.push([`${prefix}${bucket}`, { v: RESOLUTION_VERSION, text: JSON.stringify(list) }]);
      }
      if (rows.length) await quiet(() => this.store.setMany(rows), undefined);
    };
    this.resolutionWrites = this.resolutionWrites.then(write, write);
    return this.resolutionWrites;
  }

  /**
   * Deletes the older records kept without a vault segment for these paths, 500 paths to a
   * request: each key's delete is asked for on the page, 20,000 of them at once a long task.
   */
  async dropLegacy(paths: readonly string[]): Promise<void> {
    if (!this.vault) return;
    for (let i = 0; i < paths.length; i += LEGACY_DROP_CHUNK) {
      if (i) await new Promise((resolve) => setTimeout(resolve, 0));
      const keys = paths.slice(i, i + LEGACY_DROP_CHUNK).flatMap((p) => [`index:${p}`, `idxres:${p}`]);
      await quiet(() => this.store.deleteMany(keys), undefined);
    }
  }

  clear(): Promise<void> {
    return quiet(async () => {
      const keys: string[] = [];
      for (const prefix of [this.indexPrefix, this.legacyResolutionPrefix, this.bucketPrefix]) {
        for (const key of await this.store.keys(prefix)) if (this.owned(key, prefix)) keys.push(key);
      }
      await this.store.deleteMany(keys);
    }, undefined);
  }
}

/** Collects records and writes them in groups of 200 at most 2 s later. */
export class WriteBehindQueue<T extends { path: string }> {
  private waiting: T[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: Promise<void> | null = null;

  constructor(
    private readonly sink: (records: T[]) => Promise<void>,
    private readonly valid: (path: string) => boolean,
    private readonly batch = 200,
    private readonly interval = 2000,
  ) {}

  get size(): number { return this.waiting.length; }

  push(record: T): void {
    if (!this.valid(record.path)) return;
    this.waiting.push(record);
    if (this.waiting.length >= this.batch || this.running) { void this.flush(); return; }
    this.timer ??= setTimeout(() => { this.timer = null; void this.flush(); }, this.interval);
  }

  /** Hands the waiting records to the sink, one group after another. */
  async flush(): Promise<void> {
    if (this.timer) { clearTimeout(this.timer); this.timer = null; }
    while (this.running) await this.running;
    if (!this.waiting.length) return;
    const records = this.waiting;
    this.waiting = [];
    this.running = (async () => {
      for (let i = 0; i < records.length; i += this.batch) {
        try { await this.sink(records.slice(i, i + this.batch)); } catch { /* the group is dropped */ }
      }
    })();
    try { await this.running; } finally { this.running = null; }
  }

  clear(): void {
    this.waiting = [];
    if (this.timer) { clearTimeout(this.timer); this.timer = null; }
  }
}
