import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DesktopWorkspace, TREE_REFRESHED_EVENT, scanSignature } from './desktop';
import type { DesktopWorkspaceHost, KeyValueStore } from './host';
import { desktopWorkspaceId } from './paths';
import type { TreeNode } from './types';

const ROOT = '/home/u/Notes';

// A folder on disk as the native commands see it: absolute paths of files (text) and folders.
function fakeDisk() {
  const files = new Map<string, string>();
  const dirs = new Set<string>([ROOT]);
  const calls: Array<[string, Record<string, unknown>]> = [];
  let scanFails = false;
  const parent = (p: string) => p.slice(0, p.lastIndexOf('/'));
  const list = (dir: string) =>
    [...dirs, ...files.keys()]
      .filter((p) => p !== dir && parent(p) === dir)
      .map((p) => ({ name: p.slice(dir.length + 1), is_dir: dirs.has(p), mtime: 5, size: files.get(p)?.length ?? 0 }));
  const scan = (dir: string, rel: string): unknown[] =>
    list(dir).flatMap((e) => {
      const path = rel ? `${rel}/${e.name}` : e.name;
      const row = { path, name: e.name, is_dir: e.is_dir, mtime: e.mtime, size: e.size, limit_hit: false };
      if (e.is_dir) return [row, ...scan(`${dir}/${e.name}`, path)];
      return /\.(md|png|pdf)$/.test(e.name) ? [row] : [];
    });
  const missing = (p: string) => `${p}: No such file or directory (os error 2)`;
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    calls.push([cmd, args]);
    const path = String(args.path ?? args.root ?? '');
    switch (cmd) {
      case 'scan_tree':
        if (scanFails) throw 'scan failed';
        return scan(path, '');
      case 'list_dir':
        if (!dirs.has(path)) throw missing(path);
        return list(path);
      case 'read_text_file':
        if (!files.has(path)) throw missing(path);
        return files.get(path);
      case 'read_document':
        if (!files.has(path)) throw missing(path);
        return { text: files.get(path), encoding: 'UTF-8' };
      case 'read_text_many':
        return (args.paths as string[]).map((p) => files.get(p) ?? null);
      case 'write_text_file':
        files.set(path, String(args.text));
        return null;
      case 'write_file_bytes':
        if (!dirs.has(parent(path))) throw missing(path);
        files.set(path, String.fromCharCode(...(args.bytes as number[])));
        return null;
      case 'read_file_bytes':
        if (!files.has(path)) throw missing(path);
        return new TextEncoder().encode(files.get(path)).buffer;
      case 'make_dir':
        for (let p = path; p.length > ROOT.length; p = parent(p)) dirs.add(p);
        return null;
      case 'remove_path':
        files.delete(path);
        dirs.delete(path);
        return null;
      case 'rename_path':
        files.set(String(args.to), files.get(String(args.from)) ?? '');
        files.delete(String(args.from));
        return null;
      case 'stat_file':
        if (dirs.has(path)) return { mtime: 5, size: 0, is_dir: true };
        return files.has(path) ? { mtime: 5, size: files.get(path)!.length, is_dir: false } : null;
      default:
        throw new Error(`unexpected command ${cmd}`);
    }
  });
  const add = (rel: string, text = 'x') => {
    const abs = `${ROOT}/${rel}`;
    for (let p = parent(abs); p.length > ROOT.length; p = parent(p)) dirs.add(p);
    files.set(abs, text);
  };
  const count = (cmd: string) => calls.filter(([c]) => c === cmd).length;
  return { files, dirs, calls, invoke, add, count, failScan: (on: boolean) => (scanFails = on) };
}

function memoryStore(): KeyValueStore & { data: Map<string, unknown>; writes: number } {
  const data = new Map<string, unknown>();
  const store = {
    data,
    writes: 0,
    get: async <T,>(key: string) => data.get(key) as T | undefined,
    set: async (key: string, value: unknown) => {
      store.writes++;
      data.set(key, value);
    },
    delete: async (key: string) => void data.delete(key),
  };
  return store;
}

let disk: ReturnType<typeof fakeDisk>;
let store: ReturnType<typeof memoryStore>;
let events: EventTarget;
let host: DesktopWorkspaceHost;
const SNAPSHOT_KEY = `workspace-tree:v1:${desktopWorkspaceId(ROOT)}`;

beforeEach(() => {
  vi.useFakeTimers();
  disk = fakeDisk();
  store = memoryStore();
  events = new EventTarget();
  host = {
    invoke: disk.invoke,
    events,
    store,
    watcher: { ensureWorkspaceWatch: vi.fn(async () => {}) },
    windowsPaths: false,
  };
});

afterEach(() => {
  vi.useRealTimers();
});

const open = (options: { lazy?: boolean; ephemeral?: boolean } = {}, root = ROOT) =>
  new DesktopWorkspace(desktopWorkspaceId(root), root, { ...options, host });

function paths(node: TreeNode): string[] {
  return (node.children ?? []).flatMap((child) => [child.path, ...paths(child)]);
}

describe('paths of a desktop workspace', () => {
  it('names the workspace and maps paths both ways, keeping case and ":"', () => {
    const ws = open();
    expect([ws.id, ws.name, ws.root]).toEqual(['desktop:home/u/Notes', 'Notes', '/home/u/Notes']);
    expect(ws.absolutePath('a/b.md')).toBe('/home/u/Notes/a/b.md');
    expect(ws.absolutePath('')).toBe('/home/u/Notes');
    expect(ws.absolutePath('notes/10:30.md')).toBe('/home/u/Notes/notes/10:30.md');
    expect(ws.absolutePath('../../etc/passwd')).toBe('/home/u/Notes/etc/passwd');
    expect(ws.relative('/home/u/Notes/a/b.md')).toBe('a/b.md');
    expect(ws.relative('/home/u/Notes/')).toBe('');
    expect(ws.relative('/tmp/x.md')).toBe('x.md');
    expect(ws.contains('/home/u/Notes/a')).toBe(true);
    expect(ws.contains('/home/u/notes/a')).toBe(false);
    expect(ws.contains('/home/u/Notes2/a')).toBe(false);
    expect(open({}, '/').absolutePath('a.md')).toBe('/a.md');
  });

  it('uses "\\" and ignores case of the root on Windows only', () => {
    host.windowsPaths = true;
    const ws = open({}, 'C:\\Users\\Me\\Notes');
    expect(ws.root).toBe('C:/Users/Me/Notes');
    expect(ws.absolutePath('a/b.md')).toBe('C:\\Users\\Me\\Notes\\a\\b.md');
    expect(ws.relative('c:\\users\\me\\notes\\x\\y.md')).toBe('x/y.md');
    expect(ws.contains('C:/USERS/me/notes')).toBe(true);
  });

  it('never changes the workspace folder itself, and refuses "." and ".." as new names', async () => {
    const ws = open();
    disk.add('keep.md');
    const refusals = [
      ws.remove(''),
      ws.remove('a/..'),
      ws.writeText('', 't'),
      ws.writeBlob('.', new Blob(['x'])),
      ws.rename('', 'x'),
      ws.rename('keep.md', '..'),
      ws.rename('keep.md', 'a/.'),
      ws.createFolder('new/..'),
    ];
    for (const refusal of refusals) await expect(refusal).rejects.toThrow(/workspace folder itself|not a valid name/);
    expect(disk.calls).toEqual([]);
    await ws.writeText('10:30.md', 'meeting');
    expect(disk.files.get(`${ROOT}/10:30.md`)).toBe('meeting');
  });
});

describe('full tree', () => {
  it('shows the stored snapshot at once and announces a changed folder after the rescan', async () => {
    disk.add('a.md');
    const first = open();
    expect(paths(await first.tree())).toEqual(['a.md']);
    await vi.advanceTimersByTimeAsync(1200);
    expect(store.data.get(SNAPSHOT_KEY)).toMatchObject({ schema: 1, rows: [['a.md', 0, 5, 1]] });

    disk.add('sub/b.md');
    disk.calls.length = 0;
    const ws = open();
    const refreshed: unknown[] = [];
    events.addEventListener(TREE_REFRESHED_EVENT, (e) => refreshed.push((e as CustomEvent).detail));
    expect(paths(await ws.tree())).toEqual(['a.md']);
    expect(disk.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(149);
    expect(disk.count('scan_tree')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(disk.count('scan_tree')).toBe(1);
    expect(refreshed).toEqual([{ root: ROOT }]);
    expect(paths(await ws.tree())).toEqual(['sub', 'sub/b.md', 'a.md']);
  });

  it('writes a snapshot only when the tree changed, and never above 200,000 rows', async () => {
    disk.add('a.md');
    const ws = open();
    await ws.scanAll();
    await vi.advanceTimersByTimeAsync(1200);
    ws.invalidate();
    await ws.tree();
    await vi.advanceTimersByTimeAsync(5000);
    expect(store.writes).toBe(1);

    const big = Array.from({ length: 200_001 }, (_, i) => ({ path: `n${i}.md`, name: `n${i}.md`, is_dir: false, mtime: 1, size: 1 }));
    disk.invoke.mockImplementationOnce(async () => big);
    ws.invalidate();
    expect((await ws.tree()).children).toHaveLength(200_001);
    await vi.advanceTimersByTimeAsync(5000);
    expect(store.writes).toBe(1);
  }, 30_000);

  it('ignores a snapshot of another schema or without usable rows', async () => {
    disk.add('real.md');
    for (const snapshot of [
      { schema: 2, at: 1, sig: 'x', rows: [['ghost.md', 0, 1, 1]] },
      { schema: 1, at: 1, sig: 'x', rows: [[5, 0], ['', 1], 'row'] },
      'garbage',
    ]) {
      store.data.set(SNAPSHOT_KEY, snapshot);
      expect(paths(await open().tree())).toEqual(['real.md']);
    }
    expect(disk.count('scan_tree')).toBe(3);
  });

  it('rescans after a write and after a watcher event for its own root only', async () => {
    disk.add('a.md');
    const ws = open();
    await ws.tree();
    await ws.writeText('b.md', 'b');
    expect(paths(await ws.tree())).toEqual(['a.md', 'b.md']);

    disk.add('c.md');
    const fsChange = (root: string) =>
      events.dispatchEvent(new CustomEvent('velk:workspace-fs-change', { detail: { root, paths: ['c.md'] } }));
    fsChange('/home/u/notes');
    fsChange('/home/u/Notes2');
    expect(paths(await ws.tree())).toEqual(['a.md', 'b.md']);
    fsChange('/home/u/Notes/');
    expect(paths(await ws.tree())).toEqual(['a.md', 'b.md', 'c.md']);
  });

  it('scans again when a write lands while a scan is pending', async () => {
    disk.add('a.md');
    const ws = open();
    await ws.tree();
    await vi.advanceTimersByTimeAsync(1200); // a snapshot of a.md alone is stored
    ws.invalidate();
    const pending = ws.tree();
    await ws.writeText('b.md', 'b');
    await pending;
    expect(paths(await ws.tree())).toEqual(['a.md', 'b.md']);
  });

  it('walks the folder with list_dir when scan_tree fails, skipping hidden and tool folders', async () => {
    disk.add('n.md');
    disk.add('.git/config.md');
    disk.add('node_modules/x.md');
    disk.add('deep/x/y.png');
    disk.add('deep/skip.exe');
    disk.failScan(true);
    const ws = open();
    expect(paths(await ws.tree())).toEqual(['deep', 'deep/x', 'deep/x/y.png', 'n.md']);
    disk.dirs.delete(ROOT);
    ws.invalidate();
    await expect(ws.tree()).rejects.toMatch('No such file or directory');
  });

  it('after dispose answers an empty root and forgets its snapshot', async () => {
    disk.add('a.md');
    const ws = open();
    await ws.tree();
    await vi.advanceTimersByTimeAsync(1200);
    expect(store.data.has(SNAPSHOT_KEY)).toBe(true);
    ws.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(await ws.tree()).toEqual({ name: 'Notes', path: '', kind: 'directory', children: [] });
    expect(store.data.has(SNAPSHOT_KEY)).toBe(false);
  });
});

describe('lazy tree', () => {
  it('lists at most 300 entries of a folder and one listing per folder at a time', async () => {
    for (let i = 0; i < 350; i++) disk.add(`big/n${i}.md`);
    disk.add('top.md');
    const ws = open({ ephemeral: true });
    expect(ws.lazy).toBe(true);
    const root = await ws.tree();
    expect(root.children!.map((n) => [n.path, n.children])).toEqual([['big', undefined], ['top.md', undefined]]);
    disk.calls.length = 0;
    const [a, b] = await Promise.all([ws.loadChildren('big'), ws.loadChildren('big')]);
    expect(a).toBe(b);
    expect(a).toHaveLength(300);
    expect(a.slice(0, 3).map((n) => n.name)).toEqual(['n0.md', 'n1.md', 'n2.md']);
    expect(a[10]!.name).toBe('n10.md');
    expect(disk.count('list_dir')).toBe(1);
    const big = (await ws.tree()).children![0]!;
    expect([big.truncated, big.totalChildren]).toEqual([true, 350]);
  });

  it('keeps loaded folders across a refresh of the root, but not across an invalidation', async () => {
    disk.add('f/a.md');
    const ws = open({ lazy: true });
    await ws.loadChildren('f');
    await vi.advanceTimersByTimeAsync(1300);
    expect((await ws.tree()).children![0]!.children).toHaveLength(1);
    ws.invalidate();
    expect((await ws.tree()).children![0]!.children).toBeUndefined();
    expect(await ws.loadChildren('f/a.md')).toEqual([]);
    expect(await ws.loadChildren('missing')).toEqual([]);
  });

  it('switches modes on request', async () => {
    disk.add('f/a.md');
    const ws = open({ lazy: true });
    expect(ws.fullTreeWanted).toBe(false);
    ws.setLazy(false);
    expect(ws.fullTreeWanted).toBe(true);
    expect(paths(await ws.tree())).toEqual(['f', 'f/a.md']);
    ws.setEphemeral(true);
    expect([ws.lazy, ws.ephemeral]).toEqual([true, true]);
  });
});

describe('files', () => {
  it('reads and writes through the native commands', async () => {
    disk.add('a.md', 'alpha');
    const ws = open();
    expect(await ws.readText('a.md')).toBe('alpha');
    expect(await ws.readDocument('a.md')).toEqual({ text: 'alpha', encoding: 'UTF-8' });
    expect(await ws.readTextMany(['a.md', 'none.md'])).toEqual(new Map([['a.md', 'alpha'], ['none.md', null]]));
    expect(await ws.stat('a.md')).toEqual({ mtime: 5, size: 5, is_dir: false });
    expect([await ws.exists('a.md'), await ws.exists('b.md'), await ws.readBlob('b.md')]).toEqual([true, false, null]);
    expect(await (await ws.readBlob('a.md'))!.text()).toBe('alpha');
    await expect(ws.readText('b.md')).rejects.toBe(`${ROOT}/b.md: No such file or directory (os error 2)`);
    expect(await ws.readAllTexts()).toEqual(new Map([['a.md', 'alpha']]));
  });

  it('creates the parent folder before writing bytes', async () => {
    const ws = open();
    await ws.writeBlob('attachments/2026/x.png', new Blob([new Uint8Array([65, 66])]));
    expect(disk.calls.map(([c, a]) => [c, a.path])).toEqual([
      ['make_dir', `${ROOT}/attachments/2026`],
      ['write_file_bytes', `${ROOT}/attachments/2026/x.png`],
    ]);
    expect(disk.files.get(`${ROOT}/attachments/2026/x.png`)).toBe('AB');
  });

  it('keeps only real hits of a text scan', async () => {
    const ws = open();
    disk.invoke.mockImplementationOnce(async () => ({ files: [{ path: 'a.md', count: 2 }, { path: 'b.md', count: 0 }, { count: 1 }], scanned: 3 }));
    expect(await ws.scanText(['a.md'], 'x')).toEqual({ files: [{ path: 'a.md', count: 2 }], scanned: 3 });
    disk.invoke.mockImplementationOnce(async () => ({}));
    expect(await ws.scanText(['a.md'], 'x')).toBeNull();
    expect(await ws.scanText(['a.md'], 'x')).toBeNull(); // the fake disk has no text scan: the call fails
    disk.invoke.mockImplementationOnce(async () => Promise.reject('扫描已取消'));
    await expect(ws.scanText(['a.md'], 'x')).rejects.toBe('扫描已取消');
  });

  it('starts the recursive watcher of its root', async () => {
    await open().startWatching();
    expect(host.watcher.ensureWorkspaceWatch).toHaveBeenCalledWith(ROOT, true);
  });
});

describe('scanSignature', () => {
  it('depends on every field and on the order', () => {
    const a = { path: 'a.md', isDir: false, mtime: 1, size: 2 };
    const b = { path: 'b', isDir: true, mtime: 1, size: 0 };
    expect(scanSignature([])).toBe('0:' + (2166136261).toString(36));
    expect(scanSignature([a, b])).toMatch(/^2:[0-9a-z]+$/);
    expect(scanSignature([a, b])).not.toBe(scanSignature([b, a]));
    expect(scanSignature([a])).not.toBe(scanSignature([{ ...a, size: 3 }]));
  });
});
