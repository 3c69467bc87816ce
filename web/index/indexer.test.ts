import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeDatabase, kv } from '../workspace/idb';
import type { TreeNode, Workspace } from '../workspace/types';
import { parseNote } from './extract';
import { BOOT_ID, WorkspaceIndexer, readIndexState, startsRootOnly, writeIndexState } from './indexer';
import { MetadataCache } from './metadata-cache';
import { MetadataWorkerClient } from './worker-client';

function memoryStorage() {
  const map = new Map<string, string>();
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

function folderWorkspace(files: Record<string, string>, lazy = false): Workspace {
  const tree = (): TreeNode => {
    const root: TreeNode = { name: 'w', path: '', kind: 'directory', children: [] };
    for (const [path, text] of Object.entries(files)) {
      let node = root;
      const parts = path.split('/');
      parts.slice(0, -1).forEach((_, i) => {
        const dir = parts.slice(0, i + 1).join('/');
        let next = node.children!.find((c) => c.path === dir);
        if (!next) node.children!.push(next = { name: parts[i], path: dir, kind: 'directory', children: [] });
        node = next;
      });
      node.children!.push({ name: parts.at(-1)!, path, kind: 'file', mtime: 1, size: text.length });
    }
    return root;
  };
  // Like a desktop folder: it can switch between its full tree and root-only (lazy) loading.
  const workspace = {
    id: 'ws', kind: 'folder' as const, name: 'w', root: '/w', lazy, fullTreeWanted: !lazy, tree: async () => tree(),
    setLazy(on: boolean) { if (!on) workspace.fullTreeWanted = true; workspace.lazy = on; },
    readText: async (p: string) => files[p], readAllTexts: async () => new Map<string, string>(), writeText: async (p: string, t: string) => { files[p] = t; },
    readBlob: async () => null, exists: async (p: string) => p in files, stat: async () => null,
  };
  return workspace;
}

function setup(files: Record<string, string>, options: { lazy?: boolean; worker?: MetadataWorkerClient; bulk?: () => boolean; quota?: number } = {}) {
  const storage = memoryStorage();
  const events = new EventTarget();
  const notices: string[] = [];
  const indicator = document.createElement('span');
  indicator.hidden = true;
  const publishCaptureTags = vi.fn();
  const refreshAttachments = vi.fn();
  const markTreeStale = vi.fn();
  const logs: string[] = [];
  const metadata = new MetadataCache();
  const indexer = new WorkspaceIndexer(metadata, {
    storage, events, indicator, publishCaptureTags, refreshAttachments, markTreeStale, bulkEditing: options.bulk,
    quota: async () => options.quota, log: (line) => logs.push(line),
    notice: (message) => { notices.push(message); return { dismiss: () => undefined }; },
    vaultKey: async () => 'vault',
    worker: options.worker ?? new MetadataWorkerClient(() => { throw new Error('none'); }, () => undefined),
  });
  const workspace = folderWorkspace(files, options.lazy);
  return { storage, events, notices, indicator, metadata, indexer, workspace, publishCaptureTags, refreshAttachments, markTreeStale, logs };
}

/** Advances fake time in steps, letting the database's real callbacks run between them. */
async function run(ms: number): Promise<void> {
  for (let t = 0; t < ms; t += 50) {
    await vi.advanceTimersByTimeAsync(50);
    await new Promise((r) => setImmediate(r));
  }
}

beforeEach(() => {
  closeDatabase();
  globalThis.indexedDB = new IDBFactory();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
});
afterEach(() => { vi.useRealTimers(); });

describe('index state', () => {
  it.each([
    [null, false],
    [{ state: 'running', boot: 'earlier', at: 0 }, true],
    [{ state: 'running', boot: BOOT_ID, at: 0 }, false],
    [{ state: 'degraded', boot: BOOT_ID, at: 0 }, true],
    [{ state: 'done', boot: 'earlier', at: 0 }, false],
  ] as const)('%j starts root-only: %s', (state, rootOnly) => {
    expect(startsRootOnly(state)).toBe(rootOnly);
  });

  it('reads unknown states and bad JSON as absent', () => {
    const storage = memoryStorage();
    storage.setItem('velk.index.state.a', JSON.stringify({ state: 'paused', boot: 'x', at: 1 }));
    storage.setItem('velk.index.state.b', '{');
    expect(readIndexState(storage, 'a')).toBeNull();
    expect(readIndexState(storage, 'b')).toBeNull();
    writeIndexState(storage, 'c', 'done');
    expect(readIndexState(storage, 'c')?.state).toBe('done');
  });
});

describe('workspace indexer', () => {
  it('indexes a folder, records "done", stores the index and publishes tags', async () => {
    const t = setup({ 'A.md': '[[B]] #x', 'sub/B.md': 'b', 'img.png': '' });
    const ready = vi.fn();
    t.events.addEventListener('velk:index-ready', ready);
    const opened = t.indexer.open(t.workspace);
    await run(4000);
    await opened;
    expect(t.metadata.resolvedLinks['A.md']).toEqual({ 'sub/B.md': 1 });
    expect(readIndexState(t.storage, 'ws')?.state).toBe('done');
    expect(ready).toHaveBeenCalled();
    await run(2500);
    expect(t.publishCaptureTags).toHaveBeenCalled();
    expect((await t.indexer.store.load())?.records.map((r) => r.path).sort()).toEqual(['A.md', 'sub/B.md']);
  });

  it('restarts with tags and aliases from the stored summaries, leaving the records packed', async () => {
    const files = { 'A.md': '[[Cee]] #x', 'C.md': '---\naliases: [Cee]\n---\nc' };
    const first = setup(files);
    const opened = first.indexer.open(first.workspace);
    await run(4000);
    await opened;
    await first.indexer.persist();
    first.indexer.dispose();
    const t = setup(files);
    const reopened = t.indexer.open(t.workspace);
    await run(4000);
    await reopened;
    expect(t.metadata.parsedSinceRestore).toBe(0);
    expect(t.metadata.tagsOf('A.md')).toEqual(['x']);
    expect(t.metadata.getFirstLinkpathDest('Cee', 'A.md')?.path).toBe('C.md');
    expect(['A.md', 'C.md'].map((p) => t.metadata.cache.isPacked(p))).toEqual([true, true]);
    expect(t.metadata.getFileCache('C.md').frontmatter?.aliases).toEqual(['Cee']);
  });

  it('starts root-only after a run an earlier load left running, then resumes by itself', async () => {
    const t = setup({ 'A.md': '[[B]]', 'deep/B.md': 'b' }, { lazy: true });
    writeIndexState(t.storage, 'ws', 'running', 'earlier-load');
    const opened = t.indexer.open(t.workspace);
    await run(3000);
    await opened;
    await run(3000);
    expect(t.indexer.vault?.getFile('deep/B.md')).not.toBeNull();
    expect(t.metadata.resolvedLinks['A.md']).toEqual({ 'deep/B.md': 1 });
    expect(readIndexState(t.storage, 'ws')?.state).toBe('done');
  });

  it('degrades a stalled index to root-only with a resume action', async () => {
    const files = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`d/n${i}.md`, `n${i}`]));
    // A worker that never answers and a timeout longer than the watchdog's patience.
    const silent = { postMessage() {}, terminate() {}, addEventListener() {} };
    const t = setup({ 'top.md': 't', ...files }, { lazy: true, worker: new MetadataWorkerClient(() => silent, () => undefined) });
    void t.indexer.open(t.workspace);
    await run(16_000);
    expect(t.notices[0]).toMatch(/Indexing made no progress|索引长时间没有进展/);
    expect(readIndexState(t.storage, 'ws')?.state).toBe('degraded');
    expect(t.indicator.hidden).toBe(false);
    expect(t.indicator.title).toMatch(/Building index 0\/13|正在后台建立索引 0\/13/);
  });

  it('turns a stop request into root-only loading with a notice', async () => {
    const t = setup({ 'A.md': 'a' });
    const parse = vi.spyOn(t.indexer.worker, 'parse').mockImplementation((p, text) => new Promise((r) => setTimeout(() => r(parseNote(p, text)), 5000)));
    const opened = t.indexer.open(t.workspace);
    await run(2500);
    t.events.dispatchEvent(new Event('velk:stop-index'));
    await run(6000);
    await opened;
    expect(parse).toHaveBeenCalled();
    expect(t.notices[0]).toMatch(/Indexing stopped|已停止全库索引/);
    expect(readIndexState(t.storage, 'ws')?.state).toBe('degraded');
  });
});

describe('outside changes', () => {
  it('picks up a write reported by the watcher 120 ms after the last notice', async () => {
    const files: Record<string, string> = { 'A.md': '[[New]]' };
    const t = setup(files);
    const opened = t.indexer.open(t.workspace);
    await run(4000);
    await opened;
    expect(t.metadata.unresolvedLinks['A.md']).toEqual({ New: 1 });
    files['New.md'] = 'fresh #tag';
    for (let i = 0; i < 3; i++) t.events.dispatchEvent(new CustomEvent('velk:workspace-fs-change', { detail: { root: undefined, paths: ['New.md'] } }));
    await run(1000);
    expect(t.metadata.resolvedLinks['A.md']).toEqual({ 'New.md': 1 });
    expect(t.metadata.getFileCache('New.md').tags.map((x) => x.tag)).toEqual(['tag']);
  });
});

describe('outside changes during the first pass', () => {
  it('holds a write reported while the first pass lists and parses, and picks it up once the pass ends', async () => {
    const files: Record<string, string> = { 'A.md': '[[New]]' };
    const t = setup(files);
    const tree = t.workspace.tree.bind(t.workspace);
    let written = false;
    // Another program writes the note just after the pass has listed the folder.
    t.workspace.tree = async () => {
      const listed = await tree();
      if (!written && t.indexer.taskPhase === 'index') {
        written = true;
        files['New.md'] = 'fresh #tag';
        queueMicrotask(() => t.events.dispatchEvent(new CustomEvent('velk:workspace-fs-change', { detail: { root: '/w', paths: ['New.md'] } })));
      }
      return listed;
    };
    const opened = t.indexer.open(t.workspace);
    await run(4000);
    await opened;
    expect(written).toBe(true);
    await run(1000);
    expect(t.metadata.resolvedLinks['A.md']).toEqual({ 'New.md': 1 });
    expect(t.metadata.getFileCache('New.md').tags.map((x) => x.tag)).toEqual(['tag']);
  });
});

describe('restoring', () => {
  it('forgets stored notes deleted while the program was closed', async () => {
    const files: Record<string, string> = { 'A.md': '[[B]]', 'B.md': 'b' };
    const first = setup(files);
    const opened = first.indexer.open(first.workspace);
    await run(4000);
    await opened;
    await first.indexer.persist();
    delete files['B.md'];
    const second = setup(files);
    const again = second.indexer.open(second.workspace);
    await run(4000);
    await again;
    expect(second.metadata.paths).toEqual(['A.md']);
    expect(second.metadata.unresolvedLinks['A.md']).toEqual({ B: 1 });
    expect(second.metadata.parsedSinceRestore).toBe(0);
  });

  it('resolves again a note changed between sessions, and stores its new resolution', async () => {
    const files: Record<string, string> = { 'A.md': '[[B]]', 'B.md': 'b', 'C.md': '[[B]] [[A]]' };
    const session = async () => {
      const t = setup(files);
      const opened = t.indexer.open(t.workspace);
      await run(4000);
      await opened;
      await t.indexer.persist();
      t.indexer.dispose();
      return t;
    };
    await session();
    files['A.md'] = '[[C]] [[nowhere]]';
    const second = await session();
    expect(second.metadata.parsedSinceRestore).toBe(1);
    expect(second.metadata.resolvedLinks['A.md']).toEqual({ 'C.md': 1 });
    expect(second.metadata.unresolvedLinks['A.md']).toEqual({ nowhere: 1 });
    expect(second.metadata.getBacklinks('C.md').map((b) => b.source)).toEqual(['A.md']);
    // Stored with A's new stamp: reused as a whole, nothing parsed or resolved again.
    const third = await session();
    expect(third.logs).toContain('[index] 链接解析结果：复用 3/3');
    expect(third.metadata.parsedSinceRestore).toBe(0);
    expect(third.metadata.resolvedLinks['A.md']).toEqual({ 'C.md': 1 });
    expect(third.metadata.getBacklinks('B.md').map((b) => b.source).sort()).toEqual(['C.md']);
  });

  it('starts without the stored index when the storage quota is small', async () => {
    const files: Record<string, string> = { 'A.md': 'a', 'B.md': 'b' };
    const first = setup(files);
    const opened = first.indexer.open(first.workspace);
    await run(4000);
    await opened;
    await first.indexer.persist();
    const small = setup(files, { quota: 50 * 1024 * 1024 });
    const again = small.indexer.open(small.workspace);
    await run(4000);
    await again;
    expect(small.logs).toContain('[index] 存储配额偏小，跳过索引缓存');
    expect(small.metadata.parsedSinceRestore).toBe(2);
  });
});

describe('lifecycle', () => {
  it('waits for the start gate before restoring or parsing anything', async () => {
    const t = setup({ 'A.md': 'a' });
    const ready = vi.fn();
    t.events.addEventListener('velk:index-ready', ready);
    const opened = t.indexer.open(t.workspace);
    await run(1000);
    expect(ready).not.toHaveBeenCalled();
    expect(t.metadata.paths).toEqual([]);
    await run(3000);
    await opened;
    expect(t.indexer.booted).toBe(true);
    expect(t.metadata.paths).toEqual(['A.md']);
  });

  it('degrades with its own notice when the full tree cannot be read', async () => {
    const t = setup({ 'A.md': 'a', 'sub/B.md': 'b' });
    const tree = t.workspace.tree;
    t.workspace.tree = async () => { if (!t.workspace.lazy) throw new Error('EACCES'); return tree(); };
    const opened = t.indexer.open(t.workspace);
    await run(4000);
    await opened;
    expect(t.notices).toEqual([expect.stringMatching(/Could not read the full folder tree|无法读取完整目录树/)]);
    expect(readIndexState(t.storage, 'ws')?.state).toBe('degraded');
    expect(t.indexer.vault?.getFile('A.md')).not.toBeNull();
    expect(t.indexer.vault?.getFile('sub/B.md')).toBeNull();
  });

  it('a poll over an unchanged folder lists it and stops there; a changed one redraws the tree and hands off tags', async () => {
    const files: Record<string, string> = { 'A.md': 'a #x', 'sub/B.md': 'b' };
    const t = setup(files);
    const opened = t.indexer.open(t.workspace);
    await run(4000);
    await opened;
    await run(2000);
    // Each poll still marks the workspace's own tree stale, so the listing is read afresh.
    const markStale = vi.fn();
    Object.assign(t.workspace, { markStale });
    const refresh = vi.spyOn(t.indexer.vault!, 'refresh');
    const since = () => ({ listed: refresh.mock.calls.length, stale: t.markTreeStale.mock.calls.length, tags: t.publishCaptureTags.mock.calls.length });
    const before = since();
    // Two timer polls (15 s apart) and a focus poll over the same files.
    await run(30_000);
    t.events.dispatchEvent(new Event('focus'));
    await run(2000);
    expect(since()).toEqual({ ...before, listed: before.listed + 3 });
    expect(markStale).toHaveBeenCalledTimes(3);
    // A note grows and one appears: the next poll tells the sidebar and the capture window.
    files['A.md'] = 'a #x #y';
    files['C.md'] = 'c';
    t.events.dispatchEvent(new Event('focus'));
    await run(2000);
    expect(since()).toEqual({ listed: before.listed + 4, stale: before.stale + 1, tags: before.tags + 1 });
    expect(t.markTreeStale).toHaveBeenLastCalledWith(true);
    expect(t.indexer.vault?.getFile('C.md')).not.toBeNull();
    expect(t.metadata.tagsOf('A.md')).toEqual(['x', 'y']);
  });

  it('turns a burst of watcher notices into one poll with the first 200 paths, and none during a bulk edit', async () => {
    let bulk = false;
    const t = setup({ 'A.md': 'a' }, { bulk: () => bulk });
    const opened = t.indexer.open(t.workspace);
    await run(4000);
    await opened;
    const refresh = vi.spyOn(t.indexer.vault!, 'refresh');
    const notify = (path: string) => t.events.dispatchEvent(new CustomEvent('velk:workspace-fs-change', { detail: { root: '/w/', paths: [path] } }));
    for (let i = 0; i < 500; i++) notify(`n${i}.md`);
    await vi.advanceTimersByTimeAsync(100);
    expect(t.refreshAttachments).not.toHaveBeenCalled();
    await run(200);
    expect(t.refreshAttachments).toHaveBeenCalledTimes(1);
    expect(t.refreshAttachments.mock.calls[0][0]).toHaveLength(200);
    expect(t.refreshAttachments.mock.calls[0][0][0]).toBe('n0.md');
    expect(refresh).toHaveBeenCalledTimes(1);
    notify('/w/other.md');
    bulk = true;
    t.events.dispatchEvent(new Event('velk:refresh-indexes'));
    await run(300);
    expect(refresh).toHaveBeenCalledTimes(1);
    bulk = false;
    t.events.dispatchEvent(new CustomEvent('velk:saf-tree-changed', { detail: { workspaceId: 'elsewhere' } }));
    t.events.dispatchEvent(new CustomEvent('velk:saf-tree-changed', { detail: { workspaceId: 'ws' } }));
    await run(100);
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it('hands terms to the search index, and a deleted note leaves it and the store', async () => {
    const files: Record<string, string> = { 'A.md': '# Alpha\nword', 'B.md': 'b' };
    const t = setup(files);
    const sink = { restore: vi.fn(), update: vi.fn(), remove: vi.fn() };
    t.indexer.setTermSink(sink);
    const opened = t.indexer.open(t.workspace);
    await run(4000);
    await opened;
    expect(sink.restore).toHaveBeenCalledWith([]);
    expect(sink.update).toHaveBeenCalledWith('A.md', expect.objectContaining({ title: 'Alpha', terms: expect.arrayContaining(['word']) }));
    await t.indexer.persist();
    delete files['B.md'];
    t.events.dispatchEvent(new CustomEvent('velk:workspace-fs-change', { detail: { root: '/w', paths: ['B.md'] } }));
    await run(500);
    expect(sink.remove).toHaveBeenCalledWith('B.md');
    expect((await t.indexer.store.load())?.records.map((r) => r.path)).toEqual(['A.md']);
  });

  it('drops the older records kept without a vault segment once booted', async () => {
    await kv.setMany([['index:A.md', { path: 'A.md' }], ['idxres:A.md', { v: 1, path: 'A.md' }], ['index:gone.md', { path: 'gone.md' }]]);
    const t = setup({ 'A.md': 'a' });
    const opened = t.indexer.open(t.workspace);
    await run(4000);
    await opened;
    await run(100);
    const keys = await kv.keys('i');
    expect(keys).not.toContain('index:A.md');
    expect(keys).not.toContain('idxres:A.md');
    expect(keys).toContain('index:gone.md');
  });

  it('ends the task of a forgotten workspace', async () => {
    const t = setup({ 'A.md': 'a' });
    vi.spyOn(t.indexer.worker, 'parse').mockImplementation((p, text) => new Promise((r) => setTimeout(() => r(parseNote(p, text)), 5000)));
    void t.indexer.open(t.workspace);
    await run(2500);
    expect(t.indexer.taskPhase).toBe('index');
    t.events.dispatchEvent(new CustomEvent('velk:index-forget', { detail: { id: 'other' } }));
    await run(100);
    expect(t.indexer.taskPhase).toBe('index');
    t.events.dispatchEvent(new CustomEvent('velk:index-forget', { detail: { id: 'ws' } }));
    await run(6000);
    expect(t.indexer.taskPhase).toBeNull();
    expect(readIndexState(t.storage, 'ws')?.state).toBe('running');
  });
});
