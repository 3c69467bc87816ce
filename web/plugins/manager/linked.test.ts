import { describe, expect, it } from 'vitest';
import { PluginFolder } from './folder';
import type { DirHandle, FileHandleLike } from './linked';
import { DIRS_KEY, PluginManager, type KvLike } from './manager';
import { PluginRegistry } from './registry';

type Tree = { [name: string]: string | Tree };

// A browser folder handle over a tree in memory; `permission` answers the permission queries.
function handle(name: string, tree: Tree, state = { permission: 'granted' as 'granted' | 'prompt' | 'denied', asked: 0 }): DirHandle {
  const self: DirHandle = {
    kind: 'directory',
    name,
    getDirectoryHandle: async (child) => {
      const value = tree[child];
      if (typeof value !== 'object') throw new DOMException('missing', 'NotFoundError');
      return handle(child, value, state);
    },
    getFileHandle: async (child) => {
      const value = tree[child];
      if (typeof value !== 'string') throw new DOMException('missing', 'NotFoundError');
      return { kind: 'file', name: child, getFile: async () => ({ text: async () => value }) } satisfies FileHandleLike;
    },
    values: async function* () {
      for (const [child, value] of Object.entries(tree)) {
        if (typeof value === 'object') yield handle(child, value, state);
        else yield { kind: 'file', name: child, getFile: async () => ({ text: async () => value }) } as FileHandleLike;
      }
    },
    queryPermission: async () => state.permission,
    requestPermission: async () => {
      state.asked += 1;
      return state.permission;
    },
  };
  return self;
}

const pluginTree = (id: string, extra: Tree = {}): Tree => ({
  'manifest.json': JSON.stringify({ id, name: id, version: '1' }),
  'main.js': `module.exports = class { onload() {} }`,
  ...extra,
});

function setup() {
  const map = new Map<string, unknown>();
  const kv: KvLike = { get: async (k) => map.get(k), set: async (k, v) => void map.set(k, v), delete: async (k) => void map.delete(k) };
  const registry = new PluginRegistry({ hostApp: {} });
  const manager = new PluginManager({ registry, kv, storage: null, fs: null, folder: new PluginFolder(() => '', null) });
  return { manager, registry, map };
}

describe('linked folders', () => {
  it('loads 12 of 20 enabled plugins and defers the rest', async () => {
    const { manager, registry } = setup();
    const tree: Tree = {};
    for (let i = 0; i < 20; i++) tree[`p${String(i).padStart(2, '0')}`] = pluginTree(`p${i}`);
    const result = await manager.linkDirectory(handle('all', tree));
    expect(result.linked).toHaveLength(12);
    expect(result.deferred).toHaveLength(8);
    expect(registry.plugins.size).toBe(12);
    const list = await manager.list();
    expect(list).toHaveLength(20);
    expect(list.every((r) => r.enabled && r.mainJs === '' && r.source.kind === 'disk')).toBe(true);
  });

  it('finds plugins down to depth 2, skips broken ones disabled, and reuses the folder id', async () => {
    const { manager, map } = setup();
    const root = handle('root', {
      a: pluginTree('a'),
      group: { b: pluginTree('b'), deeper: { c: pluginTree('c') } },
      broken: pluginTree('broken', { 'main.js': 'module.exports = class { onload() { throw new Error("x"); } }' }),
      hostile: pluginTree('..'),
    });
    const result = await manager.linkDirectory(root);
    expect(result.linked.sort()).toEqual(['a', 'b']);
    expect(result.skipped.map((s) => s.id).sort()).toEqual(['..', 'broken']);
    expect((await manager.list()).find((r) => r.id === 'broken')?.enabled).toBe(false);
    expect((await manager.list()).find((r) => r.id === 'b')?.source).toMatchObject({ subdir: 'group/b' });
    await manager.linkDirectory(root);
    expect(await manager.listDirs()).toHaveLength(1);
    expect((map.get(DIRS_KEY) as unknown[]).length).toBe(1);
  });

  it('reads nothing once permission is gone, and unlinking drops its plugins', async () => {
    const { manager, registry } = setup();
    const state = { permission: 'granted' as 'granted' | 'prompt' | 'denied', asked: 0 };
    await manager.linkDirectory(handle('root', { a: pluginTree('a') }, state));
    await registry.unloadById('a');
    state.permission = 'prompt';
    expect((await manager.loadInstalled()).failed).toEqual([{ id: 'a', error: '内容不可用（可能需要重新授权插件目录）' }]);
    expect(state.asked).toBe(0);
    await expect(manager.setEnabled('a', true)).rejects.toThrow('插件内容不可用：请重新授权本地插件目录');
    expect(state.asked).toBe(1);
    const [dir] = await manager.listDirs();
    await manager.unlinkDirectory(dir!.id);
    expect(await manager.list()).toEqual([]);
    expect(await manager.listDirs()).toEqual([]);
  });

  it('installs copies from a folder handle', async () => {
    const { manager } = setup();
    const result = await manager.installFromDirectory(handle('root', { x: pluginTree('x'), y: pluginTree('velk.fold') }));
    expect(result.installed).toEqual(['x']);
    expect(result.skipped.map((s) => s.id)).toEqual(['velk.fold']);
    expect((await manager.list())[0]).toMatchObject({ id: 'x', source: { kind: 'copy' } });
  });
});
