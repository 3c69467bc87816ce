// The stored index: one record per parsed note and one per link resolution, in the `kv` store,
// so a restart only re-reads notes whose mtime or size changed. Store errors never stop indexing.

import { kv } from '../workspace/idb';
import { type RecordSummary, type StoredRecordForm, packRecord } from './record-map';
import type { StoredResolution } from './metadata-cache';

export const INDEX_VERSION = 9;
export const RESOLUTION_VERSION = 1;
const GROUP = 200;
const WRITE_CHUNK = 200;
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
export interface ResolutionRecord extends StoredResolution { v: number }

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

  constructor(private readonly store: IndexKv = kv) {}

  private get indexPrefix(): string { return this.vault ? `index:${this.vault}:` : 'index:'; }
  private get resolutionPrefix(): string { return this.vault ? `idxres:${this.vault}:` : 'idxres:'; }
  private get metaKey(): string { return `${this.indexPrefix}__meta__`; }

  /** Unscoped keys (no vault) must not pick up another vault's records. */
  private owned(key: string, prefix: string): boolean {
    return this.vault !== '' || !key.slice(prefix.length).includes(':');
  }

  /** The stored records, or nothing when the meta record is missing or of another version. */
  load(): Promise<{ records: IndexRecord[]; meta: IndexMeta } | undefined> {
    return quiet(async () => {
      const meta = await this.store.get<IndexMeta>(this.metaKey);
      if (!meta || meta.version !== INDEX_VERSION) return undefined;
      const records: IndexRecord[] = [];
      const stale: string[] = [];
      for (const [key, value] of await this.store.entries<IndexRecord>(this.indexPrefix, READ_PAGE)) {
        if (key === this.metaKey || !this.owned(key, this.indexPrefix) || !value?.path) continue;
        if (hidden(value.path)) stale.push(key, `${this.resolutionPrefix}${value.path}`);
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

  remove(path: string): Promise<void> {
    return quiet(() => this.store.deleteMany([`${this.indexPrefix}${path}`, `${this.resolutionPrefix}${path}`]), undefined);
  }

  loadResolutions(): Promise<ResolutionRecord[]> {
    return quiet(async () => (await this.store.entries<ResolutionRecord>(this.resolutionPrefix, READ_PAGE))
      .filter(([key, r]) => this.owned(key, this.resolutionPrefix) && r?.v === RESOLUTION_VERSION)
      .map(([, r]) => r), []);
  }

  async putResolutions(records: readonly StoredResolution[]): Promise<void> {
    for (let i = 0; i < records.length; i += GROUP) {
      const pairs = records.slice(i, i + GROUP)
        .map((r) => [`${this.resolutionPrefix}${r.path}`, { v: RESOLUTION_VERSION, ...r }] as const);
      await quiet(() => this.store.setMany(pairs), undefined);
    }
  }

  /** Deletes the older records kept without a vault segment for these paths. */
  dropLegacy(paths: readonly string[]): Promise<void> {
    if (!this.vault) return Promise.resolve();
    return quiet(() => this.store.deleteMany(paths.flatMap((p) => [`index:${p}`, `idxres:${p}`])), undefined);
  }

  clear(): Promise<void> {
    return quiet(async () => {
      const keys = [...await this.store.keys(this.indexPrefix), ...await this.store.keys(this.resolutionPrefix)];
      await this.store.deleteMany(keys.filter((k) => this.owned(k, k.startsWith('index:') ? this.indexPrefix : this.resolutionPrefix)));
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
