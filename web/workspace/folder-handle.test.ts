import { describe, expect, it } from 'vitest';

import {
  FolderHandleWorkspace,
  ensureHandlePermission,
  ensureReadPermission,
  forgetFolderHandle,
  loadFolderHandles,
  rememberFolderHandle,
  type DirectoryHandleLike,
  type FileHandleLike,
  type FileSystemHandleLike,
} from './folder-handle';
import type { KeyValueStore } from './host';
import type { TreeNode } from './types';

// In-memory stand-ins for the browser's file system handles.
class FakeFile implements FileHandleLike {
  readonly kind = 'file' as const;
  constructor(
    public name: string,
    public data: Blob,
    public parent: FakeDir,
    public lastModified = 1000,
  ) {}
  async getFile() {
    return new File([this.data], this.name, { lastModified: this.lastModified });
  }
  async createWritable() {
    let pending: Blob = new Blob([]);
    return {
      write: async (blob: Blob) => void (pending = blob),
      close: async () => void (this.data = pending),
    };
  }
  async isSameEntry(other: FileSystemHandleLike): Promise<boolean> {
    return other === this;
  }
}

class FakeDir implements DirectoryHandleLike {
  readonly kind = 'directory' as const;
  readonly entries = new Map<string, FakeDir | FakeFile>();
  move?: DirectoryHandleLike['move'];
  constructor(
    public name: string,
    public parent: FakeDir | null = null,
  ) {}
  async getDirectoryHandle(name: string, options: { create?: boolean } = {}) {
    const found = this.entries.get(name);
    if (found instanceof FakeDir) return found;
    if (found || !options.create) throw new DOMException(name, found ? 'TypeMismatchError' : 'NotFoundError');
    const dir = new FakeDir(name, this);
    this.entries.set(name, dir);
    return dir;
  }
  async getFileHandle(name: string, options: { create?: boolean } = {}) {
    const found = this.entries.get(name);
    if (found instanceof FakeFile) return found;
    if (found || !options.create) throw new DOMException(name, found ? 'TypeMismatchError' : 'NotFoundError');
    const file = new FakeFile(name, new Blob([]), this);
    this.entries.set(name, file);
    return file;
  }
  async removeEntry(name: string) {
    if (!this.entries.delete(name)) throw new DOMException(name, 'NotFoundError');
  }
  async *values() {
    yield* this.entries.values();
  }
  async isSameEntry(other: FileSystemHandleLike): Promise<boolean> {
    return other === this;
  }
  add(path: string, text = 'x'): void {
    const parts = path.split('/');
    let dir: FakeDir = this;
    for (const part of parts.slice(0, -1)) {
      let next = dir.entries.get(part);
      if (!(next instanceof FakeDir)) dir.entries.set(part, (next = new FakeDir(part, dir)));
      dir = next;
    }
    const name = parts[parts.length - 1]!;
    if (name) dir.entries.set(name, new FakeFile(name, new Blob([text]), dir));
  }
}

// Handles that can move themselves, as newer browsers offer.
function movable(entry: FakeDir | FakeFile): void {
  (entry as { move?: unknown }).move = async (...args: [string] | [FakeDir, string]) => {
    const [target, name] = args.length === 1 ? [entry.parent, args[0]] : args;
    entry.parent!.entries.delete(entry.name);
    entry.name = name;
    entry.parent = target as FakeDir;
    (target as FakeDir).entries.set(name, entry as FakeFile);
  };
}

function paths(node: TreeNode): string[] {
  return (node.children ?? []).flatMap((child) => [child.path, ...paths(child)]);
}

describe('browser folder workspace', () => {
  it('walks notes and attachments, skipping hidden and tool folders', async () => {
    const root = new FakeDir('Notes');
    for (const path of ['b.md', 'A/c.png', '.git/x.md', '.hidden/y.md', 'node_modules/z.md', 'notes.exe', '.DS_Store', 'a.md']) root.add(path);
    const ws = new FolderHandleWorkspace('folder-1', root);
    const tree = await ws.tree();
    expect(paths(tree)).toEqual(['A', 'A/c.png', 'a.md', 'b.md']);
    expect(tree.children!.find((n) => n.path === 'a.md')).toMatchObject({ mtime: 1000, size: 1 });
    expect(tree.children![0]!.children![0]).not.toHaveProperty('mtime');
  });

  it('stops at 5,000 entries and at depth 10', async () => {
    const root = new FakeDir('Big');
    for (let i = 0; i < 6000; i++) root.add(`n${i}.md`);
    expect((await new FolderHandleWorkspace('f', root).tree()).children!.length).toBe(5000);

    const deep = new FakeDir('Deep');
    deep.add(`${Array.from({ length: 11 }, (_, i) => `d${i + 1}`).join('/')}/x.md`);
    let node = await new FolderHandleWorkspace('f', deep).tree();
    for (let depth = 1; depth <= 11; depth++) node = node.children![0]!;
    expect([node.path.split('/').length, node.children]).toEqual([11, []]);
  });

  it('writes, reads, stats and removes files and folders', async () => {
    const root = new FakeDir('N');
    const ws = new FolderHandleWorkspace('f', root);
    await ws.writeText('a/b/c.md', '你好');
    expect(await ws.readText('a/b/c.md')).toBe('你好');
    expect(await ws.stat('a/b/c.md')).toEqual({ mtime: 1000, size: 6 });
    expect([await ws.exists('a/b'), await ws.exists('a/nope'), await ws.stat('a/b')]).toEqual([true, false, null]);
    expect(await ws.readBlob('missing.md')).toBeNull();
    await ws.createFolder('empty/inner');
    expect(await ws.exists('empty/inner')).toBe(true);
    expect(await ws.readAllTexts()).toEqual(new Map([['a/b/c.md', '你好']]));
    await ws.remove('a');
    expect(await ws.exists('a/b/c.md')).toBe(false);
    await expect(ws.remove('')).rejects.toThrow('workspace folder itself');
    await expect(ws.createFolder('x/..')).rejects.toThrow('not a valid name');
    expect(await ws.exists('empty')).toBe(true);
  });

  it('renames by moving where handles can, else copies files and refuses folders', async () => {
    const root = new FakeDir('N');
    root.add('a.md', 'A');
    root.add('dir/b.md', 'B');
    root.add('taken.md');
    const ws = new FolderHandleWorkspace('f', root);
    await expect(ws.rename('a.md', 'taken.md')).rejects.toThrow('“taken.md” already exists.');
    await expect(ws.rename('dir', 'dir2')).rejects.toThrow('Renaming folders is not supported by this browser.');
    await ws.rename('a.md', 'moved/a2.md');
    expect([await ws.exists('a.md'), await ws.readText('moved/a2.md')]).toEqual([false, 'A']);

    movable(root.entries.get('dir')!);
    await ws.rename('dir', 'dir2');
    expect(await ws.readText('dir2/b.md')).toBe('B');
    const file = (await root.getDirectoryHandle('dir2')).entries.get('b.md')!;
    movable(file);
    await ws.rename('dir2/b.md', 'other/b.md');
    expect([await ws.exists('dir2/b.md'), await ws.readText('other/b.md')]).toEqual([false, 'B']);
  });
});

describe('remembered folders', () => {
  function memoryStore(): KeyValueStore {
    const data = new Map<string, unknown>();
    return {
      get: async <T,>(key: string) => data.get(key) as T | undefined,
      set: async (key, value) => void data.set(key, value),
      delete: async (key) => void data.delete(key),
    };
  }

  it('keeps one entry per folder, newest first, at most twelve', async () => {
    const store = memoryStore();
    const first = new FakeDir('first');
    const a = await rememberFolderHandle(first, store);
    const again = await rememberFolderHandle(first, store);
    expect(again.id).toBe(a.id);
    expect(a.id).toMatch(/^folder-/);
    expect(await loadFolderHandles(store)).toHaveLength(1);
    for (let i = 0; i < 12; i++) await rememberFolderHandle(new FakeDir(`d${i}`), store);
    const list = await loadFolderHandles(store);
    expect(list).toHaveLength(12);
    expect(list.some((entry) => entry.id === a.id)).toBe(false);
    expect(list[0]!.handle.name).toBe('d11');
    await forgetFolderHandle(list[0]!.id, store);
    expect(await loadFolderHandles(store)).toHaveLength(11);
  });

  it('drops an entry whose handle fails to compare', async () => {
    const store = memoryStore();
    const broken = new FakeDir('broken');
    broken.isSameEntry = async () => {
      throw new Error('gone');
    };
    await store.set('folders', [{ id: 'folder-old', handle: broken }, 'junk']);
    await rememberFolderHandle(new FakeDir('fresh'), store);
    expect((await loadFolderHandles(store)).map((e) => e.handle.name)).toEqual(['fresh']);
  });
});

describe('permissions', () => {
  it.each([
    [{}, false, true],
    [{ queryPermission: async () => 'granted' as const }, false, true],
    [{ queryPermission: async () => 'prompt' as const }, false, false],
    [{ queryPermission: async () => 'prompt' as const, requestPermission: async () => 'granted' as const }, true, true],
    [{ queryPermission: async () => 'prompt' as const, requestPermission: async () => 'denied' as const }, true, false],
  ])('%#', async (handle, request, expected) => {
    expect(await ensureHandlePermission({ name: 'x', ...handle }, request)).toBe(expected);
  });

  it('asks for read permission whenever it can', async () => {
    const asked: string[] = [];
    const handle = {
      name: 'x',
      queryPermission: async () => 'prompt' as const,
      requestPermission: async ({ mode }: { mode: string }) => (asked.push(mode), 'granted' as const),
    };
    expect(await ensureReadPermission(handle)).toBe(true);
    expect(asked).toEqual(['read']);
  });
});
