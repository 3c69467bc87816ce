// The page's browser database "velk": one shared connection, the key-value store `kv` and
// the built-in library's files (`library`).
//
// Stores of version 3: `library` (metadata by path), `library-text` and `library-blob` (the
// content of a library file, in exactly one of the two), `kv` (out-of-line string keys) and
// `index` (created, unused: the index lives in `kv`).

export const DB_NAME = 'velk';
export const DB_VERSION = 3;

export const LIBRARY_STORE = 'library';
export const LIBRARY_TEXT_STORE = 'library-text';
export const LIBRARY_BLOB_STORE = 'library-blob';
export const KV_STORE = 'kv';
export const INDEX_STORE = 'index';
// The content store of version 2; read once when upgrading from it and left in place.
const OLD_CONTENT_STORE = 'library-content';

export type StoragePhase = 'idle' | 'opening' | 'blocked' | 'ready' | 'error';
export type StorageFailure = 'blocked' | 'timeout' | 'error';

export class StorageUnavailableError extends Error {
  readonly reason: StorageFailure;

  constructor(reason: StorageFailure) {
    super(`indexeddb-${reason}`);
    this.name = 'StorageUnavailableError';
    this.reason = reason;
  }
}

export function isStorageUnavailable(error: unknown): boolean {
  if (error instanceof StorageUnavailableError) return true;
  if (typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'StorageUnavailableError') {
    return true;
  }
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return /indexeddb-(blocked|timeout|error)/.test(message);
}

// ---- the shared connection ----

interface StorageConfig {
  /** Where databases come from; the page's `indexedDB` by default. */
  factory?: () => IDBFactory;
  /**
   * How long an open may take before its waiters are told the storage is unavailable
   * (reason "blocked" while another connection blocks it, else "timeout"); 0 waits forever.
   */
  openTimeoutMs?: number;
}

const DEFAULT_OPEN_TIMEOUT_MS = 15_000;

let factory: () => IDBFactory = () => indexedDB;
let openTimeoutMs = DEFAULT_OPEN_TIMEOUT_MS;
let phase: StoragePhase = 'idle';
let opening: Promise<IDBDatabase> | null = null;
let connection: IDBDatabase | null = null;
let sizesEnsured: Promise<void> | null = null;

export function storagePhaseNow(): StoragePhase {
  return phase;
}

/** Replaces where the database comes from or the open time-out; closes the shared connection. */
export function configureStorage(config: StorageConfig): void {
  closeDatabase();
  if (config.factory) factory = config.factory;
  if (config.openTimeoutMs !== undefined) openTimeoutMs = config.openTimeoutMs;
  sizesEnsured = null;
}

/** Closes the shared connection; the next call opens again. */
export function closeDatabase(): void {
  connection?.close();
  connection = null;
  opening = null;
  phase = 'idle';
}

function forget(db: IDBDatabase): void {
  if (connection !== db) return;
  connection = null;
  opening = null;
  phase = 'idle';
}

export function openDatabase(): Promise<IDBDatabase> {
  if (opening) return opening;
  phase = 'opening';
  let settled = false;
  let attempt: Promise<IDBDatabase> | null = null;
  attempt = new Promise<IDBDatabase>((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const fail = (reason: StorageFailure) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      phase = 'error';
      if (opening === attempt) opening = null;
      reject(new StorageUnavailableError(reason));
    };
    let request: IDBOpenDBRequest;
    try {
      request = factory().open(DB_NAME, DB_VERSION);
    } catch (error) {
      console.warn('[idb] open failed', error);
      fail('error');
      return;
    }
    if (openTimeoutMs > 0) {
      timer = setTimeout(() => {
        console.warn('[idb] open gave up after', openTimeoutMs, 'ms');
        fail(phase === 'blocked' ? 'blocked' : 'timeout');
      }, openTimeoutMs);
    }
    request.onupgradeneeded = (event) => {
      upgrade(request.result, request.transaction!, event.oldVersion);
    };
    request.onblocked = () => {
      if (settled) return;
      phase = 'blocked';
      console.warn('[idb] open blocked by another connection; still waiting');
    };
    request.onsuccess = () => {
      const db = request.result;
      if (settled) {
        // Given up already: nobody waits for this connection.
        db.close();
        return;
      }
      settled = true;
      clearTimeout(timer);
      connection = db;
      phase = 'ready';
      db.onversionchange = () => {
        db.close();
        forget(db);
      };
      db.onclose = () => forget(db);
      resolve(db);
    };
    request.onerror = (event) => {
      console.warn('[idb] open error', request.error);
      event.preventDefault();
      fail('error');
    };
  });
  // An open that failed at once is not kept: the next call tries again.
  if (!settled) opening = attempt;
  return attempt;
}

function createMissingStores(db: IDBDatabase): void {
  const keyed = [LIBRARY_STORE, LIBRARY_TEXT_STORE, LIBRARY_BLOB_STORE, INDEX_STORE];
  for (const name of keyed) {
    if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: 'path' });
  }
  if (!db.objectStoreNames.contains(KV_STORE)) db.createObjectStore(KV_STORE);
}

function putContent(tx: IDBTransaction, path: string, content: unknown): void {
  if (typeof content === 'string') tx.objectStore(LIBRARY_TEXT_STORE).put({ path, content });
  else if (content !== undefined && content !== null) tx.objectStore(LIBRARY_BLOB_STORE).put({ path, content });
}

function upgrade(db: IDBDatabase, tx: IDBTransaction, oldVersion: number): void {
  const hadLibrary = db.objectStoreNames.contains(LIBRARY_STORE);
  createMissingStores(db);
  if (oldVersion >= 1 && oldVersion < 2 && hadLibrary) {
    // Version 1 kept the content inside the metadata record.
    tx.objectStore(LIBRARY_STORE).openCursor().onsuccess = (event) => {
      const cursor = (event.target as IDBRequest<IDBCursorWithValue | null>).result;
      if (!cursor) return;
      const record = cursor.value as Record<string, unknown>;
      if ('content' in record) {
        putContent(tx, String(record.path), record.content);
        delete record.content;
        cursor.update(record);
      }
      cursor.continue();
    };
  }
  if (oldVersion === 2 && db.objectStoreNames.contains(OLD_CONTENT_STORE)) {
    tx.objectStore(OLD_CONTENT_STORE).openCursor().onsuccess = (event) => {
      const cursor = (event.target as IDBRequest<IDBCursorWithValue | null>).result;
      if (!cursor) return;
      const record = cursor.value as { path?: unknown; content?: unknown };
      if (typeof record.path === 'string') putContent(tx, record.path, record.content);
      cursor.continue();
    };
  }
}

// A transaction over the stores on the shared connection. A connection the browser has
// closed meanwhile is replaced once.
async function transaction(names: string | string[], mode: IDBTransactionMode): Promise<IDBTransaction> {
  const db = await openDatabase();
  try {
    return db.transaction(names, mode);
  } catch (error) {
    if (!(error instanceof DOMException) || error.name !== 'InvalidStateError') throw error;
    forget(db);
    db.close();
    return (await openDatabase()).transaction(names, mode);
  }
}

/** The object store of a new transaction on the shared connection. */
export async function store(name: string, mode: IDBTransactionMode = 'readonly'): Promise<IDBObjectStore> {
  return (await transaction(name, mode)).objectStore(name);
}

/** The request's result (rejects with its error). */
export function wrap<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });
}

function prefixRange(prefix: string): IDBKeyRange | undefined {
  return prefix ? IDBKeyRange.bound(prefix, `${prefix}\uffff`) : undefined;
}

// ---- kv ----

export const kv = {
  async get<T = unknown>(key: string): Promise<T | undefined> {
    return (await wrap((await store(KV_STORE)).get(key))) as T | undefined;
  },

  async set(key: string, value: unknown): Promise<void> {
    const tx = await transaction(KV_STORE, 'readwrite');
    tx.objectStore(KV_STORE).put(value, key);
    await done(tx);
  },

  async delete(key: string): Promise<void> {
    const tx = await transaction(KV_STORE, 'readwrite');
    tx.objectStore(KV_STORE).delete(key);
    await done(tx);
  },

  /** Every string key that starts with the prefix. */
  async keys(prefix = ''): Promise<string[]> {
    const keys = await wrap((await store(KV_STORE)).getAllKeys(prefixRange(prefix)));
    return keys.filter((key): key is string => typeof key === 'string' && key.startsWith(prefix));
  },

  /**
   * Key-value pairs whose key starts with the prefix. With `page`, they are read that many at
   * a time with a pause between reads, so ten thousand records never arrive (and are decoded
   * on the page) in one long task.
   */
  async entries<T = unknown>(prefix = '', page = 0): Promise<Array<[string, T]>> {
    const pairs: Array<[string, T]> = [];
    const count = page > 0 ? page : undefined;
    let range = prefixRange(prefix);
    for (;;) {
      const tx = await transaction(KV_STORE, 'readonly');
      const source = tx.objectStore(KV_STORE);
      const [keys, values] = await Promise.all([wrap(source.getAllKeys(range, count)), wrap(source.getAll(range, count))]);
      keys.forEach((key, i) => {
        if (typeof key === 'string' && key.startsWith(prefix)) pairs.push([key, values[i] as T]);
      });
      if (count === undefined || keys.length < count) return pairs;
      const last = keys[keys.length - 1]!;
      range = prefix ? IDBKeyRange.bound(last, `${prefix}\uffff`, true) : IDBKeyRange.lowerBound(last, true);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  },

  async setMany(pairs: ReadonlyArray<readonly [string, unknown]>): Promise<void> {
    if (pairs.length === 0) return;
    const tx = await transaction(KV_STORE, 'readwrite');
    const target = tx.objectStore(KV_STORE);
    for (const [key, value] of pairs) target.put(value, key);
    await done(tx);
  },

  /** Pairs for the keys that exist, in the order asked. */
  async entriesFor<T = unknown>(keys: readonly string[]): Promise<Array<[string, T]>> {
    if (keys.length === 0) return [];
    const tx = await transaction(KV_STORE, 'readonly');
    const source = tx.objectStore(KV_STORE);
    const found: Array<[string, T] | null> = keys.map(() => null);
    keys.forEach((key, i) => {
      const request = source.get(key);
      request.onsuccess = () => {
        if (request.result !== undefined) found[i] = [key, request.result as T];
      };
      // A failed read only leaves its key out.
      request.onerror = (event) => {
        event.preventDefault();
        event.stopPropagation();
      };
    });
    await done(tx);
    return found.filter((pair): pair is [string, T] => pair !== null);
  },

  async deleteMany(keys: readonly string[]): Promise<void> {
    if (keys.length === 0) return;
    const tx = await transaction(KV_STORE, 'readwrite');
    const target = tx.objectStore(KV_STORE);
    for (const key of keys) target.delete(key);
    await done(tx);
  },
};

// ---- library ----

export interface LibraryMeta {
  path: string;
  kind: 'file' | 'directory';
  mtime: number;
  ctime: number;
  size?: number;
}

export interface LibraryRecord extends LibraryMeta {
  content?: string | Blob;
}

const LIBRARY_STORES = [LIBRARY_STORE, LIBRARY_TEXT_STORE, LIBRARY_BLOB_STORE];

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).byteLength;
}

function contentSize(content: unknown): number | undefined {
  if (typeof content === 'string') return utf8Length(content);
  if (content instanceof Blob) return content.size;
  return undefined;
}

async function backfillSizes(): Promise<void> {
  const tx = await transaction(LIBRARY_STORES, 'readwrite');
  const metas = tx.objectStore(LIBRARY_STORE);
  for (const name of [LIBRARY_TEXT_STORE, LIBRARY_BLOB_STORE]) {
    tx.objectStore(name).openCursor().onsuccess = (event) => {
      const cursor = (event.target as IDBRequest<IDBCursorWithValue | null>).result;
      if (!cursor) return;
      const { path, content } = cursor.value as { path: string; content: unknown };
      const read = metas.get(path);
      read.onsuccess = () => {
        const meta = read.result as LibraryMeta | undefined;
        if (meta && meta.kind === 'file' && typeof meta.size !== 'number') {
          const size = contentSize(content);
          if (size !== undefined) metas.put({ ...meta, size });
        }
      };
      cursor.continue();
    };
  }
  await done(tx);
}

export const library = {
  async meta(path: string): Promise<LibraryMeta | undefined> {
    return (await wrap((await store(LIBRARY_STORE)).get(path))) as LibraryMeta | undefined;
  },

  /** Metadata of every record, never contents. */
  async metaAll(): Promise<LibraryMeta[]> {
    return (await wrap((await store(LIBRARY_STORE)).getAll())) as LibraryMeta[];
  },

  /** Metadata with the content merged (text first, then Blob); directories have none. */
  async get(path: string): Promise<LibraryRecord | undefined> {
    const tx = await transaction(LIBRARY_STORES, 'readonly');
    const [meta, text, blob] = await Promise.all(
      LIBRARY_STORES.map((name) => wrap(tx.objectStore(name).get(path))),
    );
    if (!meta) return undefined;
    const record = { ...(meta as LibraryMeta) } as LibraryRecord;
    if (record.kind === 'directory') return record;
    const content = (text as { content?: string } | undefined)?.content ?? (blob as { content?: Blob } | undefined)?.content;
    if (content !== undefined) record.content = content;
    return record;
  },

  /** Path → text of every text record. */
  async textAll(): Promise<Map<string, string>> {
    const rows = (await wrap((await store(LIBRARY_TEXT_STORE)).getAll())) as Array<{ path: string; content: unknown }>;
    const texts = new Map<string, string>();
    for (const row of rows) if (typeof row.content === 'string') texts.set(row.path, row.content);
    return texts;
  },

  /** Fills in missing file sizes from the contents; once per page (a failure may retry). */
  ensureSizes(): Promise<void> {
    sizesEnsured ??= backfillSizes().catch((error) => {
      sizesEnsured = null;
      throw error;
    });
    return sizesEnsured;
  },

  /** Writes the metadata and replaces the content (a record without content loses it). */
  async put(record: LibraryRecord): Promise<void> {
    const { content, ...meta } = record;
    const size = contentSize(content);
    if (size !== undefined) meta.size = size;
    else if (meta.kind === 'directory') delete meta.size;
    const tx = await transaction(LIBRARY_STORES, 'readwrite');
    tx.objectStore(LIBRARY_STORE).put(meta);
    tx.objectStore(LIBRARY_TEXT_STORE).delete(meta.path);
    tx.objectStore(LIBRARY_BLOB_STORE).delete(meta.path);
    if (content !== undefined) putContent(tx, meta.path, content);
    await done(tx);
  },

  async delete(path: string): Promise<void> {
    const tx = await transaction(LIBRARY_STORES, 'readwrite');
    for (const name of LIBRARY_STORES) tx.objectStore(name).delete(path);
    await done(tx);
  },

  /** Every record with its content merged. */
  async all(): Promise<LibraryRecord[]> {
    const tx = await transaction(LIBRARY_STORES, 'readonly');
    const [metas, texts, blobs] = (await Promise.all(
      LIBRARY_STORES.map((name) => wrap(tx.objectStore(name).getAll())),
    )) as [LibraryMeta[], Array<{ path: string; content: string }>, Array<{ path: string; content: Blob }>];
    const contents = new Map<string, string | Blob>();
    for (const row of blobs) contents.set(row.path, row.content);
    for (const row of texts) contents.set(row.path, row.content);
    return metas.map((meta) => {
      const content = meta.kind === 'file' ? contents.get(meta.path) : undefined;
      return content === undefined ? { ...meta } : { ...meta, content };
    });
  },
};

export type LibraryStore = typeof library;
