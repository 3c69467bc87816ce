import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../platform/commands';
import type { KeyValueStore } from './host';
import { parseSafTextFrame, rowSignature, SafRuntime, safSnapshotKey, StorageAccessWorkspace, type SafBridge, type SafRow } from './saf-workspace';
import type { TreeNode } from './types';

function frame(count: number, ...entries: [number, Uint8Array | number][]): Uint8Array {
  const parts: number[] = [...new TextEncoder().encode('VLKT')];
  const u32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
  parts.push(...u32(count));
  for (const [flag, body] of entries) {
    const bytes = typeof body === 'number' ? new Uint8Array(body) : body;
    const length = typeof body === 'number' ? body : body.length;
    parts.push(flag, ...u32(length), ...bytes);
  }
  return Uint8Array.from(parts);
}

describe('parseSafTextFrame', () => {
  const hi = new TextEncoder().encode('hi');
  it('decodes texts, absent entries, and ignores trailing bytes', () => {
    expect(parseSafTextFrame(frame(2, [1, hi], [0, 0]))).toEqual(['hi', null]);
    expect(parseSafTextFrame(Uint8Array.from([...frame(1, [1, hi]), 9, 9, 9]))).toEqual(['hi']);
    expect(parseSafTextFrame(frame(1, [1, Uint8Array.from([0x61, 0xff])]))).toEqual(['a\uFFFD']);
    expect(parseSafTextFrame(frame(1, [0, Uint8Array.from([1, 2, 3])]))).toEqual([null]);
  });

  it.each([
    ['other magic', Uint8Array.from([...new TextEncoder().encode('VLKX'), 0, 0, 0, 0]), 'invalid SAF text frame'],
    ['short header', Uint8Array.from([0x56, 0x4c]), 'invalid SAF text frame'],
    ['length past the end', Uint8Array.from([...frame(1), 1, 10, 0, 0, 0, 1, 2, 3]), 'truncated SAF text frame'],
    ['entry header cut', Uint8Array.from([...frame(2, [1, hi]), 1, 0]), 'truncated SAF text frame'],
  ])('fails on %s', (_name, bytes, message) => {
    expect(() => parseSafTextFrame(bytes)).toThrow(message);
  });
});

// An in-memory Android shell bridge: files and folders by path.
class FakeBridge implements SafBridge {
  files = new Map<string, string>();
  folders = new Set<string>(['']);
  listCalls: string[] = [];
  pickFolder = vi.fn();
  constructor(files: Record<string, string> = {}) {
    for (const [path, text] of Object.entries(files)) this.put(path, text);
  }
  put(path: string, text: string) {
    const parts = path.split('/');
    for (let i = 1; i < parts.length; i++) this.folders.add(parts.slice(0, i).join('/'));
    this.files.set(path, text);
  }
  list(_uri: string, path: string): string {
    this.listCalls.push(path);
    if (!this.folders.has(path)) throw new Error('no such folder');
    const prefix = path ? `${path}/` : '';
    const direct = (p: string) => p.startsWith(prefix) && p !== path && !p.slice(prefix.length).includes('/');
    const rows = [
      ...[...this.folders].filter(direct).map((p) => ({ name: p.slice(prefix.length), is_dir: true, mtime: 0, size: 0 })),
      ...[...this.files.keys()].filter(direct).map((p) => ({ name: p.slice(prefix.length), is_dir: false, mtime: 5, size: this.files.get(p)!.length })),
    ];
    return JSON.stringify(rows);
  }
  readText = (_u: string, path: string) => this.files.get(path) ?? null;
  writeText = vi.fn((_u: string, path: string, text: string) => (this.put(path, text), true));
  readBase64 = (_u: string, path: string) => (this.files.has(path) ? btoa(this.files.get(path)!) : null);
  writeBase64 = vi.fn((_u: string, path: string, base64: string, _mime: string) => (this.put(path, atob(base64)), true));
  stat = (_u: string, path: string) => (this.files.has(path) ? JSON.stringify({ mtime: 5, size: this.files.get(path)!.length }) : null);
  mkdir = vi.fn((_u: string, path: string) => (this.folders.add(path), true));
  rename = vi.fn(() => false);
  remove = vi.fn((_u: string, path: string) => this.files.delete(path));
}

function memoryStore(): KeyValueStore & { data: Map<string, unknown> } {
  const data = new Map<string, unknown>();
  return {
    data,
    get: async <T>(key: string) => data.get(key) as T | undefined,
    set: async (key, value) => void data.set(key, value),
    delete: async (key) => void data.delete(key),
  };
}

function setup(options: { invoke?: Invoke | null; bridge?: FakeBridge; store?: ReturnType<typeof memoryStore> } = {}) {
  const bridge = options.bridge ?? new FakeBridge({ 'a.md': 'alpha', 'sub/b.md': 'beta' });
  const store = options.store ?? memoryStore();
  const log = vi.fn();
  const events = new EventTarget();
  const changed: string[] = [];
  events.addEventListener('velk:saf-tree-changed', (event) => changed.push((event as CustomEvent<{ workspaceId: string }>).detail.workspaceId));
  const runtime = new SafRuntime({ invoke: options.invoke ?? null, globals: { VelkSaf: bridge } });
  const workspace = new StorageAccessWorkspace({ uri: 'content://tree/1', name: 'Notes', runtime, store, events, log });
  return { bridge, store, log, workspace, changed, runtime };
}

const paths = (node: TreeNode): string[] => (node.children ?? []).flatMap((child) => [child.path, ...paths(child)]);

// A native side whose every saf_ command fails the way the Linux desktop's do.
const failingNative: Invoke = async (cmd) => {
  if (cmd === 'saf_available') return true;
  throw 'SAF is only available on Android';
};

describe('SafRuntime', () => {
  afterEach(() => vi.useRealTimers());

  it('keeps a true answer and asks again three seconds after a false one', async () => {
    let now = 0;
    let answer = false;
    const invoke = vi.fn(async () => answer);
    const runtime = new SafRuntime({ invoke, globals: {}, now: () => now });
    expect(await runtime.isAvailable()).toBe(false);
    answer = true;
    now = 2_999;
    expect(await runtime.isAvailable()).toBe(false);
    now = 3_000;
    expect(await runtime.isAvailable()).toBe(true);
    answer = false;
    now = 1e9;
    expect(await runtime.isAvailable()).toBe(true);
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(await new SafRuntime({ invoke: async () => Promise.reject('boom'), globals: {} }).isAvailable()).toBe(false);
    expect(await new SafRuntime({ invoke: null, globals: {} }).isAvailable()).toBe(false);
  });

  it('settles the picker with the first callback and removes both callbacks', async () => {
    const globals: ConstructorParameters<typeof SafRuntime>[0]['globals'] = { VelkSaf: new FakeBridge() };
    const runtime = new SafRuntime({ invoke: null, globals });
    const picked = runtime.pickFolder();
    globals.__velkSafPicked!({ uri: 'content://t', name: 'T' });
    await expect(picked).resolves.toEqual({ uri: 'content://t', name: 'T' });
    expect(globals.__velkSafPicked).toBeUndefined();
    expect(globals.__velkSafError).toBeUndefined();

    const failed = runtime.pickFolder();
    globals.__velkSafError!('denied');
    await expect(failed).rejects.toThrow('denied');
    await expect(new SafRuntime({ invoke: null, globals: {} }).pickFolder()).rejects.toThrow('SAF unavailable');
  });

  it('times the picker out after 120 s', async () => {
    vi.useFakeTimers();
    const globals: ConstructorParameters<typeof SafRuntime>[0]['globals'] = { VelkSaf: new FakeBridge() };
    const picked = new SafRuntime({ invoke: null, globals }).pickFolder();
    const outcome = expect(picked).rejects.toThrow('目录选择超时');
    await vi.advanceTimersByTimeAsync(119_999);
    expect(globals.__velkSafPicked).toBeDefined();
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    expect(globals.__velkSafPicked).toBeUndefined();
  });

  it('fails the picker with the text pickFolder throws', async () => {
    const bridge = new FakeBridge();
    bridge.pickFolder.mockImplementation(() => { throw new Error('no activity'); });
    await expect(new SafRuntime({ invoke: null, globals: { VelkSaf: bridge } }).pickFolder()).rejects.toThrow('no activity');
  });
});

describe('StorageAccessWorkspace', () => {
  it('falls back to the bridge when every native command fails, logging once per call', async () => {
    const { workspace, bridge, log } = setup({ invoke: failingNative });
    await workspace.writeText('new.md', 'hello');
    expect(bridge.files.get('new.md')).toBe('hello');
    expect(log.mock.calls.map((call) => call[0])).toEqual(['[saf] native write failed, falling back to bridge']);
    log.mockClear();
    expect(await workspace.readText('./a.md')).toBe('alpha');
    expect(log.mock.calls.map((call) => call[0])).toEqual(['[saf] native batch read failed, falling back to bridge']);
    log.mockClear();
    expect(await workspace.stat('a.md')).toMatchObject({ mtime: 5, size: 5 });
    expect(await workspace.readTextSlice('a.md', 3)).toBe('alp');
    expect(log.mock.calls.map((call) => call[0])).toEqual(['[saf] native batch read failed, falling back to bridge']);
    expect(paths(await workspace.tree())).toEqual(['sub', 'sub/b.md', 'a.md', 'new.md']);
  });

  it('reads a batch through the native frame', async () => {
    const invoke: Invoke = async (cmd, args) => {
      if (cmd === 'saf_available') return true;
      expect(cmd).toBe('saf_read_text_many');
      expect(args).toMatchObject({ treeUri: 'content://tree/1', paths: ['a.md', 'x.md'] });
      return frame(2, [1, new TextEncoder().encode('native')], [0, 0]).buffer;
    };
    const { workspace } = setup({ invoke });
    expect([...(await workspace.readTextMany(['a.md', 'x.md']))]).toEqual([['a.md', 'native'], ['x.md', null]]);
  });

  it('names the path in the failure texts and never changes the root itself', async () => {
    const { workspace } = setup();
    await expect(workspace.readText('missing.md')).rejects.toThrow('Could not read “missing.md”');
    await expect(workspace.rename('a.md', 'c.md')).rejects.toThrow('Could not rename “a.md”');
    await expect(workspace.remove('gone.md')).rejects.toThrow('Could not delete “gone.md”');
    await expect(workspace.remove('.')).rejects.toThrow('Could not delete “.”');
    expect(await workspace.stat('missing.md')).toBeNull();
  });

  it('round-trips blobs in Base64, typed by extension', async () => {
    const { workspace, bridge } = setup();
    const bytes = Uint8Array.from({ length: 70_000 }, (_, i) => i % 251);
    await workspace.writeBlob('img/p.png', new Blob([bytes]));
    expect(bridge.writeBase64.mock.calls[0]![3]).toBe('image/png');
    const blob = await workspace.readBlob('img/p.png');
    expect(blob?.type).toBe('image/png');
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(bytes);
    expect((await workspace.readBlob('a.md'))?.type).toBe('application/octet-stream');
    expect(await workspace.readBlob('none.png')).toBeNull();
  });

  it('walks ten folders deep, skips hidden and ignored folders and unknown files', async () => {
    const deep = Array.from({ length: 12 }, (_, i) => `d${i}`).join('/');
    const bridge = new FakeBridge({
      [`${deep}/n.md`]: 'x', '.hidden/h.md': 'x', 'node_modules/m.md': 'x', '__pycache__/c.md': 'x',
      'keep/pic.png': 'x', 'keep/tool.exe': 'x',
    });
    const { workspace } = setup({ bridge });
    const all = paths(await workspace.tree());
    expect(all).toContain('keep/pic.png');
    expect(all).not.toContain('keep/tool.exe');
    expect(all.some((p) => /hidden|node_modules|__pycache__/.test(p))).toBe(false);
    // The root is depth 0: d0 … d9 are listed, d10 is kept without children.
    expect(all).toContain(Array.from({ length: 11 }, (_, i) => `d${i}`).join('/'));
    expect(bridge.listCalls).not.toContain(Array.from({ length: 11 }, (_, i) => `d${i}`).join('/'));
  });

  it('fails the tree when the root cannot be listed', async () => {
    const bridge = new FakeBridge();
    bridge.folders.clear();
    await expect(setup({ bridge }).workspace.tree()).rejects.toThrow();
  });

  describe('snapshot and revalidation', () => {
    const rowsOf = (bridge: FakeBridge): SafRow[] =>
      [...bridge.files.keys()].map((path) => ({ path, name: path, is_dir: false, mtime: 5, size: bridge.files.get(path)!.length }));

    it('answers the snapshot, then rescans once; the same rows in another order raise no event', async () => {
      const bridge = new FakeBridge({ 'a.md': 'alpha', 'b.md': 'beta' });
      const store = memoryStore();
      store.data.set(safSnapshotKey('content://tree/1'), { v: 1, at: 0, rows: rowsOf(bridge).reverse() });
      const { workspace, changed } = setup({ bridge, store });
      expect(paths(await workspace.tree())).toEqual(['a.md', 'b.md']);
      expect(workspace.revalidating).toBe(true);
      await workspace.settled();
      expect(changed).toEqual([]);
      expect(bridge.listCalls).toEqual(['']);
    });

    it('dispatches velk:saf-tree-changed and replaces the tree when a row is added', async () => {
      const bridge = new FakeBridge({ 'a.md': 'alpha' });
      const store = memoryStore();
      store.data.set(safSnapshotKey('content://tree/1'), { v: 1, at: 0, rows: rowsOf(bridge) });
      bridge.put('b.md', 'beta');
      const { workspace, changed } = setup({ bridge, store });
      expect(paths(await workspace.tree())).toEqual(['a.md']);
      await workspace.settled();
      expect(changed).toEqual(['saf:content://tree/1']);
      expect(paths(await workspace.tree())).toEqual(['a.md', 'b.md']);
      expect((store.data.get(safSnapshotKey('content://tree/1')) as { rows: SafRow[] }).rows).toHaveLength(2);
    });

    it('ignores a snapshot of another version and stops using it after a write', async () => {
      const store = memoryStore();
      store.data.set(safSnapshotKey('content://tree/1'), { v: 2, rows: [{ path: 'ghost.md', name: 'ghost.md', is_dir: false, mtime: 0, size: 0 }] });
      const { workspace } = setup({ store });
      expect(paths(await workspace.tree())).not.toContain('ghost.md');
      await workspace.writeText('c.md', 'x');
      expect(workspace.useSnapshot).toBe(false);
      expect(paths(await workspace.tree())).toContain('c.md');
    });

    it('writes no snapshot above 50,000 rows', async () => {
      const rows = Array.from({ length: 50_001 }, (_, i) => ({ path: `n${i}.md`, name: `n${i}.md`, is_dir: false, mtime: 1, size: 1 }));
      const invoke: Invoke = async (cmd) => (cmd === 'saf_available' ? true : rows);
      const { workspace, store } = setup({ invoke });
      expect((await workspace.tree()).children).toHaveLength(50_001);
      expect(store.data.has(safSnapshotKey('content://tree/1'))).toBe(false);
    });
  });

  it('signs rows independently of their order', () => {
    const rows: SafRow[] = [
      { path: 'a', name: 'a', is_dir: true, mtime: 0, size: 0 },
      { path: 'a/b.md', name: 'b.md', is_dir: false, mtime: 3, size: 4 },
    ];
    expect(rowSignature(rows)).toBe(rowSignature([...rows].reverse()));
    expect(rowSignature(rows)).not.toBe(rowSignature([...rows, { path: 'c.md', name: 'c.md', is_dir: false, mtime: 0, size: 0 }]));
    expect(rowSignature([])).toBe(2166136261);
  });
});
