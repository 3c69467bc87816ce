import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeDatabase, kv } from '../workspace/idb';
import { extractMetadata, packParse, parseNote, recordLinks, unpackParse } from './extract';
import { INDEX_VERSION, IndexStore, RESOLUTION_BUCKETS, WriteBehindQueue, resolutionBucket, type IndexRecord } from './index-store';
import type { StoredResolution } from './metadata-cache';
import { MetadataCache } from './metadata-cache';
import { inflateText } from './record-codec';
import { Vault } from './vault';
import { summarise } from './record-map';
import { MetadataWorkerClient, WORKER_IDLE_END } from './worker-client';

const record = (path: string, text = '[[B]]'): IndexRecord =>
  ({ path, mtime: 1, size: text.length, cache: extractMetadata(text), terms: ['b'], title: path });

beforeEach(() => {
  closeDatabase();
  globalThis.indexedDB = new IDBFactory();
});

describe('index store', () => {
  it('round-trips records and resolutions per vault, dropping hidden folders', async () => {
    const a = new IndexStore();
    a.vault = 'v1';
    await a.putMany([record('A.md'), record('.trash/x.md')]);
    await a.putResolutions([{ path: 'A.md', mtime: 1, size: 5, resolved: { 'B.md': 1 }, unresolved: {} }]);
    const other = new IndexStore();
    other.vault = 'v2';
    expect(await other.load()).toBeUndefined();
    const loaded = await a.load();
    expect(loaded?.meta.version).toBe(INDEX_VERSION);
    expect(loaded?.records.map((r) => r.path)).toEqual(['A.md']);
    expect(await kv.get('index:v1:.trash/x.md')).toBeUndefined();
    expect(await a.loadResolutions()).toEqual([{ path: 'A.md', mtime: 1, size: 5, resolved: { 'B.md': 1 }, unresolved: {} }]);
    expect(await other.loadResolutions()).toEqual([]);
    await a.remove('A.md');
    expect((await a.load())?.records).toEqual([]);
  });

  it('keeps resolutions in bucket rows, rewrites only the buckets given and skips a damaged one', async () => {
    const store = new IndexStore();
    store.vault = 'v';
    const res = (path: string, target: string): StoredResolution => ({ path, mtime: 1, size: 5, resolved: { [target]: 2 }, unresolved: { x: 1 } });
    const all = Array.from({ length: 300 }, (_, i) => res(`d${i % 7}/n${i}.md`, 'B.md'));
    const byPath = async () => new Map((await store.loadResolutions()).map((r) => [r.path, r]));
    await store.putResolutions(all);
    expect(await kv.keys('idxrb:v:')).toHaveLength(RESOLUTION_BUCKETS);
    expect(await byPath()).toEqual(new Map(all.map((r) => [r.path, r])));
    // One note changed, one gone: their buckets are written again from what is current in them.
    const [first, gone, ...rest] = all;
    const changed = res(first.path, 'C.md');
    const buckets = new Set([resolutionBucket(first.path), resolutionBucket(gone.path)]);
    await store.putResolutions([changed, ...rest.filter((r) => buckets.has(resolutionBucket(r.path)))], buckets);
    const after = await byPath();
    expect(after.get(first.path)).toEqual(changed);
    expect(after.has(gone.path)).toBe(false);
    expect(rest.every((r) => after.get(r.path)?.resolved['B.md'] === 2)).toBe(true);
    expect(after.size).toBe(299);
    const damaged = resolutionBucket(rest[0].path);
    await kv.set(`idxrb:v:${damaged}`, { v: 2, text: '[{' });
    expect((await byPath()).size).toBe(299 - rest.filter((r) => resolutionBucket(r.path) === damaged).length);
  });

  it('keeps records packed and restores the same answers from them', async () => {
    const texts: Record<string, string> = {
      'A.md': '---\naliases: [Al]\ntags: [x]\n---\n# A\n[[B#^b1]] #t\n- [x] done ^b1\n',
      // A number JSON cannot write keeps the record unpacked.
      'B.md': `---\nbig: ${'9'.repeat(400)}\nzero: -0\n---\n[[A]] Über\n`,
    };
    const store = new IndexStore();
    store.vault = 'v';
    // As the indexer writes them: deflated by a worker where JSON keeps the record.
    const written = await Promise.all(Object.entries(texts).map(async ([path, text]) => {
      const parse = parseNote(path, text);
      const { packed } = unpackParse(await packParse(parse));
      return { path, mtime: 1, size: text.length, cache: packed ?? parse.cache, terms: parse.terms, title: parse.title };
    }));
    expect(written.map((r) => r.cache instanceof Uint8Array)).toEqual([true, false]);
    await store.putMany([...written, { path: 'C.md', mtime: 1, size: 1, cache: new Uint8Array([1, 2, 3]), terms: '', title: 'C' }]);
    const records = (await store.load())!.records.sort((a, b) => a.path.localeCompare(b.path));
    expect(records.map((r) => [r.path, r.cache instanceof Uint8Array])).toEqual([['A.md', true], ['B.md', false], ['C.md', true]]);
    expect(records.map((r) => typeof r.terms)).toEqual(['string', 'string', 'string']);
    const metadata = new MetadataCache();
    metadata.restore(records);
    for (const [path, text] of Object.entries(texts)) expect(metadata.getFileCache(path)).toEqual(extractMetadata(text));
    expect(metadata.getFileCache('B.md').frontmatter).toEqual({ big: Infinity, zero: -0 });
    // Bytes that do not inflate leave the note to be parsed again.
    expect(metadata.getFileCache('C.md').links).toEqual([]);
    expect(metadata.dirty.has('C.md')).toBe(true);
    expect(metadata.stamps.has('C.md')).toBe(false);
  });

  it('drops a stored index of another version as a whole, its older resolution rows too', async () => {
    const store = new IndexStore();
    store.vault = 'v';
    await store.put(record('A.md'));
    await store.putResolutions([{ path: 'A.md', mtime: 1, size: 5, resolved: {}, unresolved: {} }]);
    await kv.setMany([['idxres:v:A.md', { v: 1, path: 'A.md' }], ['idxres:w:A.md', { v: 1, path: 'A.md' }]]);
    await kv.set('index:v:__meta__', { version: INDEX_VERSION - 1, savedAt: 0 });
    expect(await store.load()).toBeUndefined();
    expect(await kv.keys('index:v:')).toEqual([]);
    expect([...await kv.keys('idxres:'), ...await kv.keys('idxrb:')]).toEqual(['idxres:w:A.md']);
  });

  it('keeps unscoped loads away from vault-scoped keys, and drops legacy keys', async () => {
    const scoped = new IndexStore();
    scoped.vault = 'v';
    await scoped.put(record('A.md'));
    const legacy = new IndexStore();
    await legacy.put(record('B.md'));
    expect((await legacy.load())?.records.map((r) => r.path)).toEqual(['B.md']);
    await scoped.dropLegacy(['B.md']);
    expect(await kv.get('index:B.md')).toBeUndefined();
    await scoped.clear();
    expect(await kv.keys('index:v:')).toEqual([]);
  });

  it('swallows store errors', async () => {
    const broken = new IndexStore({
      get: () => Promise.reject(new Error('x')), entries: () => Promise.reject(new Error('x')),
      keys: () => Promise.reject(new Error('x')), setMany: () => Promise.reject(new Error('x')),
      deleteMany: () => Promise.reject(new Error('x')),
    });
    await expect(broken.put(record('A.md'))).resolves.toBeUndefined();
    await expect(broken.load()).resolves.toBeUndefined();
    await expect(broken.loadResolutions()).resolves.toEqual([]);
    await expect(broken.clear()).resolves.toBeUndefined();
  });

  it('lets a second load parse no notes', async () => {
    const files = { 'A.md': '[[B]]', 'B.md': '#tag' };
    const open = async () => {
      const reads: string[] = [];
      const vault = new Vault({
        list: async () => Object.entries(files).map(([path, t]) => ({ path, mtime: 1, size: t.length })),
        read: async (p) => { reads.push(p); return files[p as keyof typeof files]; },
      });
      const metadata = new MetadataCache();
      metadata.bindVault(vault);
      const store = new IndexStore();
      store.vault = 'v';
      const loaded = await store.load();
      if (loaded) metadata.restore(loaded.records);
      metadata.restoreResolutions(await store.loadResolutions());
      metadata.onParsed = (path, text, parse) => {
        void store.put({ path, mtime: 1, size: text.length, cache: parse.cache, terms: [], title: path });
      };
      await vault.refresh();
      metadata.finishRestore();
      await vi.advanceTimersByTimeAsync(300);
      await vi.waitFor(async () => expect((await store.load())?.records.length).toBe(2));
      await store.putResolutions(metadata.storedResolutions());
      return { metadata, reads };
    };
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const first = await open();
      expect(first.reads.sort()).toEqual(['A.md', 'B.md']);
      const second = await open();
      expect(second.reads).toEqual([]);
      expect(second.metadata.parsedSinceRestore).toBe(0);
      expect(second.metadata.getBacklinks('B.md').map((b) => b.source)).toEqual(['A.md']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('write-behind queue', () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  it('writes after the interval, at once at 200, in groups, and skips gone paths', async () => {
    const groups: string[][] = [];
    const queue = new WriteBehindQueue<{ path: string }>(async (r) => { groups.push(r.map((x) => x.path)); }, (p) => p !== 'gone.md');
    queue.push({ path: 'a.md' });
    queue.push({ path: 'gone.md' });
    await vi.advanceTimersByTimeAsync(1999);
    expect(groups).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(groups).toEqual([['a.md']]);
    for (let i = 0; i < 200; i++) queue.push({ path: `${i}.md` });
    await vi.advanceTimersByTimeAsync(0);
    expect(groups.map((g) => g.length)).toEqual([1, 200]);
  });

  it('drops a failing group and goes on; clear forgets waiting records', async () => {
    const written: number[] = [];
    let calls = 0;
    const queue = new WriteBehindQueue<{ path: string }>(async (r) => {
      if (calls++ === 0) throw new Error('full');
      written.push(r.length);
    }, () => true, 2);
    for (const p of ['a', 'b', 'c']) queue.push({ path: p });
    await queue.flush();
    expect(written).toEqual([1]);
    queue.push({ path: 'd' });
    queue.clear();
    await vi.advanceTimersByTimeAsync(3000);
    expect(written).toEqual([1]);
  });
});

describe('worker client', () => {
  /** A worker that answers, stays silent or crashes as told. */
  function fakeWorker(behaviour: 'answer' | 'silent' | 'crash') {
    const listeners: Record<string, ((e: MessageEvent | Event) => void)[]> = { message: [], error: [] };
    const worker = {
      posted: 0,
      terminated: false,
      postMessage(msg: { id: number; path: string; text: string }) {
        worker.posted++;
        if (behaviour === 'answer') {
          void packParse({ ...parseNote(msg.path, msg.text), title: 'from worker' })
            .then((result) => listeners.message.forEach((l) => l(new MessageEvent('message', { data: { id: msg.id, result } }))));
        }
        if (behaviour === 'crash') queueMicrotask(() => listeners.error.forEach((l) => l(new Event('error'))));
      },
      terminate() { worker.terminated = true; },
      addEventListener(type: 'message' | 'error', l: (e: MessageEvent | Event) => void) { listeners[type].push(l); },
    };
    return worker;
  }

  it('uses the worker while it answers, with the same record the page would parse', async () => {
    const worker = fakeWorker('answer');
    const client = new MetadataWorkerClient(() => worker, vi.fn());
    const text = '---\ntags: [a]\nn: 5\n---\n# T [[x|y]] #b\n- [ ] task ^id1\n';
    const { packed, summary, targets, ...parse } = await client.parse('a.md', text);
    expect(parse).toEqual({ ...parseNote('a.md', text), title: 'from worker' });
    expect(JSON.parse(await inflateText(packed!))).toEqual(parse.cache);
    // What the page keeps beside the packed record: its summary and the targets the link pass reads.
    expect(summary).toEqual(summarise(parse.cache));
    expect(targets).toEqual(recordLinks(parse.cache).map(({ link, linkPath }) => ({ link, linkPath })));
  });

  it.each([
    ['silent', 'metadata worker timeout'],
    ['crash', 'metadata worker crashed'],
  ] as const)('falls back to the main thread for good when the worker is %s', async (behaviour, reason) => {
    vi.useFakeTimers();
    try {
      const worker = fakeWorker(behaviour);
      const fallback = vi.fn();
      const client = new MetadataWorkerClient(() => worker, fallback);
      const first = client.parse('a.md', '# Title');
      await vi.advanceTimersByTimeAsync(60_000);
      expect((await first).title).toBe('Title');
      expect(fallback).toHaveBeenCalledWith(reason);
      expect(worker.terminated).toBe(true);
      expect((await client.parse('b.md', '# Next')).title).toBe('Next');
      expect(worker.posted).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('spreads notes over its workers, the least busy first', async () => {
    const workers = [fakeWorker('answer'), fakeWorker('answer'), fakeWorker('answer')];
    let made = 0;
    const client = new MetadataWorkerClient(() => workers[made++], vi.fn(), 3);
    const titles = await Promise.all(Array.from({ length: 6 }, (_, i) => client.parse(`n${i}.md`, `# ${i}`)));
    expect(titles.map((t) => t.title)).toEqual(Array(6).fill('from worker'));
    expect(workers.map((w) => w.posted)).toEqual([2, 2, 2]);
  });

  it('ends its workers once idle and starts new ones for the next parse', async () => {
    vi.useFakeTimers();
    try {
      const made: ReturnType<typeof fakeWorker>[] = [];
      const client = new MetadataWorkerClient(() => { const w = fakeWorker('answer'); made.push(w); return w; }, vi.fn(), 1);
      await client.parse('a.md', '# A');
      await vi.advanceTimersByTimeAsync(WORKER_IDLE_END - 100);
      // A parse before the idle time is up keeps the worker and starts the wait again.
      await client.parse('b.md', '# B');
      await vi.advanceTimersByTimeAsync(WORKER_IDLE_END - 100);
      expect(made.map((w) => w.terminated)).toEqual([false]);
      await vi.advanceTimersByTimeAsync(200);
      expect(made.map((w) => w.terminated)).toEqual([true]);
      expect((await client.parse('c.md', '# C')).title).toBe('from worker');
      expect(made.map((w) => [w.terminated, w.posted])).toEqual([[true, 2], [false, 1]]);
      expect(client.usable).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('parses here when no worker can be made', async () => {
    const client = new MetadataWorkerClient(() => { throw new Error('no workers'); }, vi.fn());
    expect((await client.parse('a.md', '[[x]]')).cache.links).toHaveLength(1);
    expect(client.usable).toBe(false);
  });
});
