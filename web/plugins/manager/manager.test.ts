import { mkdtemp, mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { storageTreeFs } from '../market/plugin-folder-actions';
import { PluginFolder, type PluginFs } from './folder';
import { BOOTING_MARKER, INSTALLED_KEY, PluginManager, type KvLike } from './manager';
import type { InstalledPluginRecord, PluginPackage } from './manifest';
import { PluginRegistry } from './registry';

// The native file commands over a real temporary folder.
function diskFs(failWrites: { when: (path: string) => boolean } = { when: () => false }): PluginFs {
  return {
    list: async (path) => (await readdir(path, { withFileTypes: true })).map((e) => ({ name: e.name, isDir: e.isDirectory() })),
    readText: (path) => readFile(path, 'utf8'),
    writeText: async (path, text) => {
      if (failWrites.when(path)) throw new Error(`${path}: Permission denied (os error 13)`);
      await writeFile(path, text);
    },
    makeDir: async (path) => void (await mkdir(path, { recursive: true })),
    remove: (path) => rm(path, { recursive: true }),
  };
}

function memoryKv() {
  const map = new Map<string, unknown>();
  const kv: KvLike & { map: Map<string, unknown>; failSet: boolean } = {
    map,
    failSet: false,
    get: async (key) => structuredClone(map.get(key)),
    set: async (key, value) => {
      if (kv.failSet) throw new Error('quota');
      map.set(key, structuredClone(value));
    },
    delete: async (key) => void map.delete(key),
  };
  return kv;
}

function memoryStorage() {
  const map = new Map<string, string>();
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), removeItem: (k: string) => void map.delete(k), map };
}

const quiet = { info: () => {}, warn: () => {}, error: () => {} };

// Plugin code that records its version on the page when it loads and on unload.
const code = (version: string, fail = false) =>
  `module.exports = class { onload() { ${fail ? "throw new Error('bad load')" : `globalThis.__running = (globalThis.__running || []).concat('${version}')`}; }
     onunload() { globalThis.__running = globalThis.__running.filter((v) => v !== '${version}'); } }`;
const pkg = (id: string, version: string, fail = false, styles?: string): PluginPackage => ({
  manifest: { id, name: id, version },
  mainJs: code(version, fail),
  ...(styles !== undefined ? { styles } : {}),
});
const running = () => (globalThis as unknown as { __running?: string[] }).__running ?? [];

let root: string;
let pluginsDir: string;

function setup(options: { fs?: PluginFs | null; now?: () => number } = {}) {
  const kv = memoryKv();
  const storage = memoryStorage();
  const registry = new PluginRegistry({ hostApp: {}, data: kv });
  const fs = options.fs === undefined ? diskFs() : options.fs;
  const manager = new PluginManager({
    registry,
    kv,
    storage,
    fs,
    folder: new PluginFolder(() => pluginsDir, fs ? async () => root : null),
    log: quiet,
    ...(options.now ? { now: options.now } : {}),
  });
  return { kv, storage, registry, manager };
}

beforeEach(async () => {
  root = await mkdtemp(join(tmpdir(), 'velk-plugins-'));
  pluginsDir = join(root, 'plugins');
  await mkdir(pluginsDir);
  (globalThis as unknown as { __running?: string[] }).__running = [];
});
afterEach(async () => {
  vi.useRealTimers();
  await rm(root, { recursive: true, force: true });
});

describe('install', () => {
  it('loads, stores and writes the package into the plugin folder', async () => {
    const { manager, kv } = setup();
    await manager.install(pkg('word-count', '1.0.0', false, '.a{}'));
    expect(running()).toEqual(['1.0.0']);
    const [record] = (kv.map.get(INSTALLED_KEY) as InstalledPluginRecord[]);
    expect(record!.source).toEqual({ kind: 'appfolder', dir: join(pluginsDir, 'word-count') });
    expect(await readFile(join(pluginsDir, 'word-count', 'manifest.json'), 'utf8')).toBe(
      '{\n  "id": "word-count",\n  "name": "word-count",\n  "version": "1.0.0"\n}\n',
    );
    expect(await readFile(join(pluginsDir, 'word-count', 'styles.css'), 'utf8')).toBe('.a{}');
    // A reinstall with blank styles removes the style file and keeps the first install time.
    const first = record!.installedAt;
    await manager.install(pkg('word-count', '1.0.1', false, '  '));
    expect(existsSync(join(pluginsDir, 'word-count', 'styles.css'))).toBe(false);
    expect((await manager.list())[0]!.installedAt).toBe(first);
    expect(running()).toEqual(['1.0.1']);
  });

  it('keeps the old version loaded and the list unchanged when the new one fails to load', async () => {
    const { manager, kv } = setup({ fs: null });
    await manager.install(pkg('p', '1.0.0'));
    const stored = structuredClone(kv.map.get(INSTALLED_KEY));
    await expect(manager.install(pkg('p', '2.0.0', true))).rejects.toThrow('安装失败：插件「p」加载失败：bad load');
    expect(running()).toEqual(['1.0.0']);
    expect(kv.map.get(INSTALLED_KEY)).toEqual(stored);
  });

  it('unloads the new code and restores the old one when saving fails', async () => {
    const { manager, kv } = setup({ fs: null });
    await manager.install(pkg('p', '1.0.0'));
    kv.failSet = true;
    await expect(manager.install(pkg('p', '2.0.0'))).rejects.toThrow('quota');
    expect(running()).toEqual(['1.0.0']);
  });

  it('keeps the code in the record when the plugin folder cannot be written', async () => {
    const { manager } = setup({ fs: diskFs({ when: () => true }) });
    const record = await manager.install(pkg('p', '1.0.0'));
    expect(record.source).toEqual({ kind: 'copy' });
    expect((await manager.list())[0]!.mainJs).toContain('1.0.0');
  });

  it.each(['', '.', '..', '.hidden', 'velk.outline', 'image-host'])('refuses the id %j', async (id) => {
    const { manager, kv } = setup();
    await expect(manager.install({ manifest: { id, name: 'x', version: '1' }, mainJs: code('1') })).rejects.toThrow();
    await expect(manager.update(id, { manifest: { id, name: 'x', version: '1' }, mainJs: code('1') })).rejects.toThrow();
    expect(kv.map.has(INSTALLED_KEY)).toBe(false);
    expect(await readdir(pluginsDir)).toEqual([]);
    expect(await readdir(root)).toEqual(['plugins']);
  });

  it('refuses a package without code', async () => {
    const { manager } = setup();
    await expect(manager.install({ manifest: { id: 'p', name: 'p', version: '1' }, mainJs: '' })).rejects.toThrow('插件缺少 manifest.id 或 main.js');
  });
});

describe('update', () => {
  it('backs up the old record and moves the new one to the end', async () => {
    const { manager } = setup();
    await manager.install(pkg('a', '1.0.0'), { origin: { type: 'index' } });
    await manager.install(pkg('b', '0.5.0'));
    const updated = await manager.update('a', pkg('a', '2.0.0'), { url: 'x' });
    expect(updated.origin).toEqual({ type: 'index', url: 'x' });
    expect((await manager.list()).map((r) => `${r.id}@${r.manifest.version}`)).toEqual(['b@0.5.0', 'a@2.0.0']);
    expect(await manager.backupOf('a')).toMatchObject({ fromVersion: '1.0.0', reason: 'update' });
    expect(await readFile(join(pluginsDir, 'a', 'main.js'), 'utf8')).toContain('2.0.0');
    expect(running()).toEqual(['0.5.0', '2.0.0']);
  });

  it.each([
    ['a failed load', false, true],
    ['a failed plugin-folder write', true, false],
  ])('rolls back files, record and running version after %s', async (_name, failWrite, failLoad) => {
    let failing = false;
    const { manager } = setup({ fs: diskFs({ when: (path) => failing && path.endsWith('main.js') }) });
    await manager.install(pkg('p', '1.0.0'), { origin: { type: 'index' } });
    const before = await manager.list();
    failing = failWrite;
    await expect(manager.update('p', pkg('p', '2.0.0', failLoad))).rejects.toThrow(/^更新失败，已回滚到 v1\.0\.0：/);
    expect(running()).toEqual(['1.0.0']);
    expect(await manager.list()).toEqual(before);
    expect(await readFile(join(pluginsDir, 'p', 'main.js'), 'utf8')).toContain('1.0.0');
    expect(JSON.parse(await readFile(join(pluginsDir, 'p', 'manifest.json'), 'utf8')).version).toBe('1.0.0');
  });

  it.each([
    ['another id', 'q', pkg('p', '2'), '更新包的 manifest.id 与目标插件不一致'],
    ['no code', 'p', { manifest: { id: 'p', name: 'p', version: '2' }, mainJs: ' ' }, '更新包缺少 main.js'],
    ['an unknown plugin', 'z', pkg('z', '2'), '插件未安装'],
    ['a folder plugin without origin', 'p', pkg('p', '2'), '本地插件请用「重新扫描」更新'],
  ])('refuses %s', async (_name, id, next, text) => {
    const { manager } = setup();
    await manager.install(pkg('p', '1'));
    await expect(manager.update(id, next)).rejects.toThrow(text);
  });
});

describe('uninstall', () => {
  it('removes the folder, the record, the data and the backup', async () => {
    const { manager, kv } = setup();
    await manager.install(pkg('p', '1'), { origin: { type: 'index' } });
    await manager.update('p', pkg('p', '2'));
    kv.map.set('plugin-data:p', '{}');
    await manager.uninstall('p');
    expect(running()).toEqual([]);
    expect(await manager.list()).toEqual([]);
    expect(existsSync(join(pluginsDir, 'p'))).toBe(false);
    expect(kv.map.has('plugin-data:p')).toBe(false);
    expect(kv.map.has('plugin-backup:p')).toBe(false);
  });

  it.each([
    ['the plugin folder itself', () => pluginsDir],
    ['a folder outside it', () => root],
    ['a path that climbs out', () => join(pluginsDir, '..')],
    ['a relative path', () => 'plugins/p'],
  ])('keeps %s named by a stored record', async (_name, dir) => {
    const { manager, kv } = setup();
    await writeFile(join(root, 'keep.txt'), 'x');
    const stored = { id: 'p', manifest: { id: 'p', name: 'p', version: '1' }, mainJs: code('1'), styles: '', enabled: false, installedAt: 1, source: { kind: 'appfolder', dir: dir() } };
    kv.map.set(INSTALLED_KEY, [stored]);
    await manager.uninstall('p');
    expect(await manager.list()).toEqual([]);
    expect(existsSync(join(root, 'keep.txt'))).toBe(true);
    expect(existsSync(pluginsDir)).toBe(true);
  });
});

describe('setEnabled', () => {
  it('clears the auto-disable marker and loads; disabling unloads', async () => {
    const { manager, kv } = setup();
    await manager.install(pkg('p', '1'), { enable: false });
    kv.map.set('plugin-autodisabled:p', { at: 1 });
    await manager.setEnabled('p', true);
    expect(running()).toEqual(['1']);
    expect(kv.map.has('plugin-autodisabled:p')).toBe(false);
    await manager.setEnabled('p', false);
    expect(running()).toEqual([]);
    expect((await manager.list())[0]!.enabled).toBe(false);
  });

  it('gives up on a hanging load after 4 s, and the late load still registers', async () => {
    vi.useFakeTimers();
    const { manager, registry } = setup({ fs: null });
    (globalThis as unknown as { __release?: () => void }).__release = undefined;
    const hanging = `module.exports = class { onload() { return new Promise((r) => { globalThis.__release = r; }); } }`;
    await manager.install({ manifest: { id: 'slow', name: 'Slow', version: '1' }, mainJs: hanging }, { enable: false });
    const enabling = manager.setEnabled('slow', true);
    const outcome = expect(enabling).rejects.toThrow('加载超时（>4s）');
    await vi.advanceTimersByTimeAsync(4000);
    await outcome;
    (globalThis as unknown as { __release: () => void }).__release();
    await vi.advanceTimersByTimeAsync(0);
    expect(registry.getLoaded('slow')).toBeDefined();
  });
});

describe('loadInstalled', () => {
  it('goes into safe mode once after an interrupted start, then loads again', async () => {
    const { manager, storage } = setup({ fs: null });
    await manager.install(pkg('p', '1'));
    await manager.deps.registry.unloadById('p');
    storage.setItem(BOOTING_MARKER, '123');
    expect(await manager.loadInstalled()).toEqual({ loaded: [], failed: [], safeMode: true });
    expect(running()).toEqual([]);
    expect(storage.map.has(BOOTING_MARKER)).toBe(false);
    expect(await manager.loadInstalled()).toEqual({ loaded: ['p'], failed: [], safeMode: false });
    expect(storage.map.has(BOOTING_MARKER)).toBe(false);
  });

  it('reports failures without stopping, and shares one run between callers', async () => {
    const { manager } = setup({ fs: null });
    for (const p of [pkg('a', '1'), pkg('b', '1', true), pkg('c', '1')]) await manager.install(p, { enable: false });
    const list = (await manager.list()).map((r) => ({ ...r, enabled: true }));
    await manager.save(list);
    const [first, second] = [manager.loadInstalled(), manager.loadInstalled()];
    expect(first).toBe(second);
    const report = await first;
    expect(report.loaded).toEqual(['a', 'c']);
    expect(report.failed).toEqual([{ id: 'b', error: '插件「b」加载失败：bad load' }]);
  });

  it('stops at the 16th second and leaves the rest enabled and unloaded', async () => {
    vi.useFakeTimers();
    const { manager } = setup({ fs: null });
    // Each plugin's load takes 2.9 s of the clock; the 4 s limit is not reached.
    const slow = (v: string) => `module.exports = class { onload() { return new Promise((r) => setTimeout(() => { globalThis.__running.push('${v}'); r(); }, 2900)); } }`;
    const records = Array.from({ length: 8 }, (_, i) => ({ manifest: { id: `p${i}`, name: `p${i}`, version: '1' }, mainJs: slow(`p${i}`) }));
    for (const r of records) await manager.install(r, { enable: false });
    await manager.save((await manager.list()).map((r) => ({ ...r, enabled: true })));
    const run = manager.loadInstalled();
    await vi.advanceTimersByTimeAsync(30_000);
    const report = await run;
    // p0..p5 start before 15 s (p5 at 14.5 s); p6 would start at 17.4 s.
    expect(report.loaded).toEqual(['p0', 'p1', 'p2', 'p3', 'p4', 'p5']);
    expect((await manager.list()).every((r) => r.enabled)).toBe(true);
    expect(manager.isLoaded('p6')).toBe(false);
  });

  it('counts a hanging plugin as timed out and goes on with the next', async () => {
    vi.useFakeTimers();
    const { manager } = setup({ fs: null });
    await manager.install({ manifest: { id: 'hang', name: 'h', version: '1' }, mainJs: 'module.exports = class { onload() { return new Promise(() => {}); } }' }, { enable: false });
    await manager.install(pkg('ok', '1'), { enable: false });
    await manager.save((await manager.list()).map((r) => ({ ...r, enabled: true })));
    const run = manager.loadInstalled();
    await vi.advanceTimersByTimeAsync(5000);
    expect(await run).toEqual({ loaded: ['ok'], failed: [{ id: 'hang', error: '加载超时（>4s）' }], safeMode: false });
  });
});

describe('syncAppFolder', () => {
  async function put(dir: string, files: Record<string, string>) {
    await mkdir(join(pluginsDir, dir), { recursive: true });
    for (const [name, text] of Object.entries(files)) await writeFile(join(pluginsDir, dir, name), text);
  }
  const manifestText = (id: string, version = '1') => JSON.stringify({ id, name: id, version });

  it('adds copied folders disabled, skips unusable ones, and drops deleted ones', async () => {
    const { manager } = setup();
    await put('good', { 'manifest.json': manifestText('good'), 'main.js': code('g') });
    await put('no-main', { 'manifest.json': manifestText('no-main') });
    await put('blank-main', { 'manifest.json': manifestText('blank-main'), 'main.js': '  \n' });
    await put('broken', { 'manifest.json': '{', 'main.js': code('b') });
    await put('.hidden', { 'manifest.json': manifestText('hidden'), 'main.js': code('h') });
    await put('dotdot', { 'manifest.json': manifestText('..'), 'main.js': code('d') });
    await put('builtin', { 'manifest.json': manifestText('velk.fold'), 'main.js': code('f') });
    expect(await manager.syncAppFolder()).toEqual({ added: ['good'], updated: [], removed: [] });
    const [record] = await manager.list();
    expect(record).toMatchObject({ id: 'good', enabled: false, source: { kind: 'appfolder', dir: join(pluginsDir, 'good') } });

    await put('good', { 'manifest.json': manifestText('good', '2') });
    expect(await manager.syncAppFolder()).toEqual({ added: [], updated: ['good'], removed: [] });

    await manager.setEnabled('good', true);
    await rm(join(pluginsDir, 'good'), { recursive: true });
    expect(await manager.syncAppFolder()).toEqual({ added: [], updated: [], removed: ['good'] });
    expect(await manager.list()).toEqual([]);
    expect(running()).toEqual([]);
  });

  it('changes nothing when the folder cannot be listed', async () => {
    const { manager, kv } = setup();
    await manager.install(pkg('p', '1'));
    await rm(pluginsDir, { recursive: true });
    const stored = structuredClone(kv.map.get(INSTALLED_KEY));
    expect(await manager.syncAppFolder()).toEqual({ added: [], updated: [], removed: [] });
    expect(kv.map.get(INSTALLED_KEY)).toEqual(stored);
  });
});

describe('installFromDesktopFolder', () => {
  it('installs the plugin folders below a folder, down to depth 2', async () => {
    const { manager } = setup();
    const src = join(root, 'src');
    for (const [dir, id] of [['one', 'one'], ['group/two', 'two'], ['a/b/three', 'three']] as const) {
      await mkdir(join(src, dir), { recursive: true });
      await writeFile(join(src, dir, 'manifest.json'), JSON.stringify({ id, name: id, version: '1' }));
      await writeFile(join(src, dir, 'main.js'), code(id));
    }
    expect((await manager.installFromDesktopFolder(src)).installed.sort()).toEqual(['one', 'two']);
  });

  it('reads an Android storage tree through the bridge: the plugins one level down, not hidden or incomplete ones', async () => {
    const { manager } = setup();
    const files: Record<string, string> = {
      'a/manifest.json': JSON.stringify({ id: 'tree.a', name: 'A', version: '1' }), 'a/main.js': code('a'), 'a/styles.css': '.a{}',
      'b/manifest.json': JSON.stringify({ id: 'tree.b', name: 'B', version: '1' }), 'b/main.js': code('b'),
      '.hidden/manifest.json': JSON.stringify({ id: 'tree.h', name: 'H', version: '1' }), '.hidden/main.js': code('h'),
      'blank/manifest.json': JSON.stringify({ id: 'tree.blank', name: 'Blank', version: '1' }), 'blank/main.js': '  ',
      'notes/readme.md': '# not a plugin',
    };
    const folders = new Set(['', ...Object.keys(files).map((p) => p.split('/').slice(0, -1).join('/'))]);
    const bridge = {
      list: (_uri: string, path: string) => {
        if (!folders.has(path)) throw new Error('no such folder');
        const inside = (p: string) => (path ? p.startsWith(`${path}/`) : true) && p !== path && !p.slice(path ? path.length + 1 : 0).includes('/');
        return JSON.stringify([...[...folders].filter((p) => p && inside(p)).map((p) => ({ name: p.split('/').pop(), is_dir: true })),
          ...Object.keys(files).filter(inside).map((p) => ({ name: p.split('/').pop(), is_dir: false }))]);
      },
      readText: (_uri: string, path: string) => files[path] ?? null,
    };
    const { installed } = await manager.installFromFolderTree(storageTreeFs(bridge, 'content://tree/1'), '');
    expect(installed.sort()).toEqual(['tree.a', 'tree.b']);
    expect((await manager.list()).find((r) => r.id === 'tree.a')?.styles).toBe('.a{}');
  });
});
