// @vitest-environment node
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { closeDatabase, configureStorage, library } from './idb';
import { LibraryWorkspace } from './library';
import type { TreeNode } from './types';

let ws: LibraryWorkspace;

beforeEach(() => {
  const factory = new IDBFactory();
  configureStorage({ factory: () => factory, openTimeoutMs: 0 });
  ws = new LibraryWorkspace();
});

afterEach(() => {
  closeDatabase();
  vi.useRealTimers();
});

function shape(node: TreeNode): unknown {
  return node.children ? { [node.path || '/']: node.children.map(shape) } : node.path;
}

describe('library workspace', () => {
  it('shows folders implied by file paths and tells folders from missing files', async () => {
    await ws.writeText('a/b/c.md', '# c');
    await ws.writeText('Note 10.md', 'x');
    await ws.writeText('note 2.md', 'y');
    await ws.createFolder('empty');
    expect(shape(await ws.tree())).toEqual({
      '/': [{ a: [{ 'a/b': ['a/b/c.md'] }] }, { empty: [] }, 'note 2.md', 'Note 10.md'],
    });
    expect(await ws.exists('a/b')).toBe(true);
    expect(await ws.exists('a/b.md')).toBe(false);
    expect(await ws.exists('a\\b\\c.md')).toBe(true);
  });

  it('keeps the first creation time on rewrite and resets it on a Blob write', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1000);
    await ws.writeText('n.md', 'one');
    vi.setSystemTime(2000);
    await ws.writeText('n.md', 'two');
    expect(await library.meta('n.md')).toMatchObject({ ctime: 1000, mtime: 2000, size: 3 });
    vi.setSystemTime(3000);
    await ws.writeBlob('n.md', new Blob(['bytes']));
    expect(await library.meta('n.md')).toMatchObject({ ctime: 3000, mtime: 3000, size: 5 });
    expect(await ws.readText('n.md')).toBe('bytes');
    expect(await ws.stat('n.md')).toEqual({ mtime: 3000, size: 5 });
  });

  it('reads slices, Blobs and reports missing files', async () => {
    await ws.writeText('ten.md', '0123456789');
    await ws.writeBlob('wide.txt', new Blob(['汉字汉字汉字']));
    expect(await ws.readTextSlice('ten.md', 4)).toBe('0123');
    expect(await ws.readTextSlice('wide.txt', 2)).toBe('汉字');
    expect(await ws.readTextSlice('missing.md', 4)).toBe('');
    await expect(ws.readText('missing.md')).rejects.toThrow('File not found: missing.md');
    await ws.createFolder('d');
    await expect(ws.readText('d')).rejects.toThrow('File not found: d');
    expect(await ws.readBlob('d')).toBeNull();
    expect(await (await ws.readBlob('ten.md'))!.text()).toBe('0123456789');
    expect(await ws.readAllTexts()).toEqual(new Map([['ten.md', '0123456789']]));
  });

  it('renames a folder with everything below it, and refuses an existing target', async () => {
    await ws.writeText('a/x.md', 'x');
    await ws.writeBlob('a/img/p.png', new Blob([new Uint8Array([1, 2])]));
    await ws.writeText('ab.md', 'not below a');
    await ws.writeText('z', 'occupied');
    await expect(ws.rename('a', 'z')).rejects.toThrow('“z” already exists.');
    await ws.rename('a', 'b/a2');
    expect((await library.metaAll()).map((m) => m.path).sort()).toEqual(['ab.md', 'b/a2/img/p.png', 'b/a2/x.md', 'z']);
    expect(await ws.readText('b/a2/x.md')).toBe('x');
    expect((await ws.readBlob('b/a2/img/p.png'))!.size).toBe(2);
    await expect(ws.rename('nothing', 'else')).rejects.toThrow('File not found: nothing');
    await expect(ws.rename('b', 'b/inner')).rejects.toThrow('into itself');
  });

  it('removes a folder and its contents but never the whole library', async () => {
    await ws.writeText('a/x.md', 'x');
    await ws.writeText('a/y/z.md', 'z');
    await ws.writeText('keep.md', 'k');
    await ws.remove('a');
    expect((await library.metaAll()).map((m) => m.path)).toEqual(['keep.md']);
    for (const root of ['', '.', 'a/..']) await expect(ws.remove(root)).rejects.toThrow('workspace folder itself');
    await expect(ws.writeText('x/..', 't')).rejects.toThrow('not a valid name');
    await expect(ws.rename('keep.md', '.')).rejects.toThrow('not a valid name');
    expect((await library.metaAll()).map((m) => m.path)).toEqual(['keep.md']);
  });

  it('serves a cached tree for three seconds unless a write drops it', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(10_000);
    await ws.writeText('a.md', 'a');
    const first = await ws.tree();
    await library.put({ path: 'b.md', kind: 'file', mtime: 1, ctime: 1, content: 'b' });
    expect(await ws.tree()).toBe(first);
    vi.setSystemTime(13_001);
    expect((await ws.tree()).children!.map((n) => n.path)).toEqual(['a.md', 'b.md']);
    await ws.writeText('c.md', 'c');
    expect((await ws.tree()).children).toHaveLength(3);
  });

  it('fills in missing sizes before building the tree', async () => {
    await library.put({ path: 'old.md', kind: 'file', mtime: 1, ctime: 1, content: 'abc' });
    const db = await (await import('./idb')).openDatabase();
    await new Promise<void>((resolve) => {
      const tx = db.transaction('library', 'readwrite');
      tx.objectStore('library').put({ path: 'old.md', kind: 'file', mtime: 1, ctime: 1 });
      tx.oncomplete = () => resolve();
    });
    expect((await ws.tree()).children![0]).toMatchObject({ path: 'old.md', size: 3 });
  });
});
