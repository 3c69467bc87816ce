// @vitest-environment node
// (Node's own Blob survives the structured clone of the fake database; happy-dom's does not.)
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  StorageUnavailableError,
  closeDatabase,
  configureStorage,
  isStorageUnavailable,
  kv,
  library,
  openDatabase,
  storagePhaseNow,
} from './idb';

let factory: IDBFactory;

beforeEach(() => {
  factory = new IDBFactory();
  configureStorage({ factory: () => factory, openTimeoutMs: 0 });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  closeDatabase();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function rawOpen(version: number, upgrade?: (db: IDBDatabase) => void): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open('velk', version);
    request.onupgradeneeded = () => upgrade?.(request.result);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function rawPut(db: IDBDatabase, name: string, records: unknown[]): Promise<void> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(name, 'readwrite');
    for (const record of records) tx.objectStore(name).put(record);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
}

describe('opening', () => {
  it('creates the five stores at version 3 and reports its phase', async () => {
    expect(storagePhaseNow()).toBe('idle');
    const pending = openDatabase();
    expect(storagePhaseNow()).toBe('opening');
    const db = await pending;
    expect(storagePhaseNow()).toBe('ready');
    expect(db.version).toBe(3);
    expect([...db.objectStoreNames].sort()).toEqual(['index', 'kv', 'library', 'library-blob', 'library-text']);
    expect(openDatabase()).toBe(pending);
  });

  it('moves version 1 contents out of the library records', async () => {
    const old = await rawOpen(1, (db) => db.createObjectStore('library', { keyPath: 'path' }));
    await rawPut(old, 'library', [
      { path: 'a.md', kind: 'file', mtime: 1, ctime: 1, content: '# 你好' },
      { path: 'p.png', kind: 'file', mtime: 1, ctime: 1, content: new Blob([new Uint8Array([1, 2, 3])]) },
      { path: 'dir', kind: 'directory', mtime: 1, ctime: 1 },
    ]);
    old.close();

    expect((await library.get('a.md'))?.content).toBe('# 你好');
    const image = await library.get('p.png');
    expect(image?.content).toBeInstanceOf(Blob);
    expect((image?.content as Blob).size).toBe(3);
    expect(await library.meta('a.md')).not.toHaveProperty('content');
    expect(await library.get('dir')).toEqual({ path: 'dir', kind: 'directory', mtime: 1, ctime: 1 });
  });

  it('copies version 2 contents from the old content store and leaves it', async () => {
    const old = await rawOpen(2, (db) => {
      db.createObjectStore('library', { keyPath: 'path' });
      db.createObjectStore('library-content', { keyPath: 'path' });
      db.createObjectStore('kv');
    });
    await rawPut(old, 'library', [{ path: 'n.md', kind: 'file', mtime: 5, ctime: 5 }]);
    await rawPut(old, 'library-content', [{ path: 'n.md', content: 'body' }]);
    old.close();

    expect((await library.get('n.md'))?.content).toBe('body');
    expect((await openDatabase()).objectStoreNames.contains('library-content')).toBe(true);
  });

  it('waits while blocked, gives up after the time-out and closes the late connection', async () => {
    const other = await rawOpen(2, (db) => db.createObjectStore('kv'));
    other.onversionchange = () => {}; // an old page that does not let go
    configureStorage({ openTimeoutMs: 200 });

    const pending = openDatabase();
    await vi.waitFor(() => expect(storagePhaseNow()).toBe('blocked'));
    expect(console.warn).toHaveBeenCalledWith('[idb] open blocked by another connection; still waiting');
    const error = await pending.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(StorageUnavailableError);
    expect((error as StorageUnavailableError).reason).toBe('blocked');
    expect(isStorageUnavailable(error)).toBe(true);
    expect(storagePhaseNow()).toBe('error');
    await expect(kv.get('x')).rejects.toThrow('indexeddb-');

    // Once the other page lets go, the abandoned request succeeds and closes itself, and a
    // new call opens normally.
    other.close();
    await new Promise((r) => setTimeout(r, 50));
    await kv.set('x', 1);
    expect(await kv.get('x')).toBe(1);
    expect(storagePhaseNow()).toBe('ready');
  });

  it('reports a time-out when the open never answers, and an error when it throws', async () => {
    const silent = { open: () => ({}) as IDBOpenDBRequest } as unknown as IDBFactory;
    configureStorage({ factory: () => silent, openTimeoutMs: 30 });
    const timedOut = await openDatabase().catch((e: unknown) => e);
    expect((timedOut as StorageUnavailableError).reason).toBe('timeout');

    let calls = 0;
    const broken = { open: () => { calls++; throw new Error('denied'); } } as unknown as IDBFactory;
    configureStorage({ factory: () => broken });
    await expect(kv.get('k')).rejects.toMatchObject({ name: 'StorageUnavailableError', reason: 'error' });
    expect(storagePhaseNow()).toBe('error');
    await expect(kv.get('k')).rejects.toBeInstanceOf(StorageUnavailableError);
    expect(calls).toBe(2); // a failed open is forgotten: the next call tries again
  });

  it('reopens after another page asks for a newer version', async () => {
    await kv.set('a', 1);
    const newer = await rawOpen(4);
    newer.close();
    expect(storagePhaseNow()).toBe('idle');
  });
});

describe('isStorageUnavailable', () => {
  it.each([
    [new StorageUnavailableError('timeout'), true],
    [new Error('wrapped: indexeddb-blocked'), true],
    ['indexeddb-error', true],
    [new Error('indexeddb-other'), false],
    [new Error('File not found: a.md'), false],
    [null, false],
  ])('%s → %s', (error, expected) => {
    expect(isStorageUnavailable(error)).toBe(expected);
  });
});

describe('kv', () => {
  it('gets, sets and deletes structured values', async () => {
    expect(await kv.get('missing')).toBeUndefined();
    await kv.set('session', { tabs: [1, 2], at: null });
    expect(await kv.get('session')).toEqual({ tabs: [1, 2], at: null });
    await kv.delete('session');
    expect(await kv.get('session')).toBeUndefined();
  });

  it('lists keys and entries by prefix, and reads exact keys in the asked order', async () => {
    await kv.setMany([
      ['history:a', 1],
      ['history:b', 2],
      ['history-batch:1', 3],
      ['historyx', 4],
      ['recent', 5],
    ]);
    expect((await kv.keys('history:')).sort()).toEqual(['history:a', 'history:b']);
    expect((await kv.keys()).length).toBe(5);
    expect(await kv.entries('history')).toEqual([
      ['history-batch:1', 3],
      ['history:a', 1],
      ['history:b', 2],
      ['historyx', 4],
    ]);
    // Read in pages: the same pairs, whether the last page is full, short or empty.
    for (const page of [1, 2, 3, 4, 9]) {
      expect(await kv.entries('history', page)).toEqual(await kv.entries('history'));
      expect(await kv.entries('', page)).toEqual(await kv.entries(''));
    }
    expect(await kv.entriesFor(['recent', 'nope', 'history:a'])).toEqual([
      ['recent', 5],
      ['history:a', 1],
    ]);
    await kv.deleteMany(['history:a', 'recent']);
    expect((await kv.keys()).sort()).toEqual(['history-batch:1', 'history:b', 'historyx']);
    expect(await kv.entriesFor([])).toEqual([]);
  });
});

describe('library', () => {
  it('keeps content apart from metadata and sizes it', async () => {
    await library.put({ path: 'n.md', kind: 'file', mtime: 1, ctime: 1, content: 'héllo' });
    await library.put({ path: 'b.bin', kind: 'file', mtime: 1, ctime: 1, content: new Blob([new Uint8Array(10)]) });
    await library.put({ path: 'd', kind: 'directory', mtime: 1, ctime: 1, size: 99 });
    expect(await library.meta('n.md')).toEqual({ path: 'n.md', kind: 'file', mtime: 1, ctime: 1, size: 6 });
    expect((await library.meta('b.bin'))?.size).toBe(10);
    expect(await library.meta('d')).not.toHaveProperty('size');
    expect(await library.textAll()).toEqual(new Map([['n.md', 'héllo']]));
    const all = await library.all();
    expect(all.map((r) => [r.path, typeof r.content])).toEqual(
      expect.arrayContaining([['n.md', 'string'], ['b.bin', 'object'], ['d', 'undefined']]),
    );
  });

  it('replaces the content store of a path and deletes from all stores', async () => {
    await library.put({ path: 'x', kind: 'file', mtime: 1, ctime: 1, content: new Blob(['raw']) });
    await library.put({ path: 'x', kind: 'file', mtime: 2, ctime: 1, content: 'text now' });
    expect((await library.get('x'))?.content).toBe('text now');
    // A file put without content loses its stored content but keeps the size it was given.
    await library.put({ path: 'x', kind: 'file', mtime: 3, ctime: 1, size: 4 });
    expect(await library.get('x')).toEqual({ path: 'x', kind: 'file', mtime: 3, ctime: 1, size: 4 });
    await library.delete('x');
    expect(await library.get('x')).toBeUndefined();
  });

  it('backfills missing sizes from the contents', async () => {
    const db = await openDatabase();
    await rawPut(db, 'library', [{ path: 'old.md', kind: 'file', mtime: 1, ctime: 1 }]);
    await rawPut(db, 'library-text', [{ path: 'old.md', content: '四个字节' }]);
    await library.ensureSizes();
    expect((await library.meta('old.md'))?.size).toBe(12);
  });
});
