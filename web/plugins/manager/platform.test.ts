import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PluginFs } from './folder';
import { BOOTING_MARKER } from './manager';
import { createPluginPlatform, FOLDER_SETTLE_MS, type PluginPlatformHost } from './platform';

// A plugin folder in memory with two plugins: "ok" and "hang" (whose onload never settles).
function memoryFs(): PluginFs {
  const plugin = (id: string, body: string) => ({
    'manifest.json': JSON.stringify({ id, name: id, version: '1' }),
    'main.js': `module.exports = class { onload() { ${body} } }`,
  });
  const dirs: Record<string, Record<string, string>> = {
    hang: plugin('hang', 'return new Promise(() => {});'),
    ok: plugin('ok', 'globalThis.__okLoads = (globalThis.__okLoads || 0) + 1;'),
  };
  const split = (path: string) => path.replace('/data/plugins/', '').split('/');
  return {
    list: async (path) => {
      if (path !== '/data/plugins') throw new Error('no folder');
      return Object.keys(dirs).map((name) => ({ name, isDir: true }));
    },
    readText: async (path) => {
      const [dir, file] = split(path);
      const text = dirs[dir!]?.[file!];
      if (text === undefined) throw new Error(`${path}: No such file or directory (os error 2)`);
      return text;
    },
    writeText: async () => {},
    makeDir: async () => {},
    remove: async () => {},
  };
}

function host(overrides: Partial<PluginPlatformHost> = {}) {
  const kvMap = new Map<string, unknown>();
  const storage = new Map<string, string>();
  const toasts: string[] = [];
  const watched: string[] = [];
  const h: PluginPlatformHost = {
    app: {},
    window,
    kv: { get: async (k) => kvMap.get(k), set: async (k, v) => void kvMap.set(k, v), delete: async (k) => void kvMap.delete(k) },
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v), removeItem: (k) => void storage.delete(k) },
    prefs: () => ({ plugins: true, perfWatchdog: false, pluginFolder: '' }),
    dataDir: async () => '/data',
    watchFolder: (kind, path) => void watched.push(`${kind}:${path}`),
    toast: (message) => void toasts.push(message),
    indexingActive: () => false,
    openPlugins: () => {},
    resetTheme: () => {},
    ...overrides,
  };
  return { h, kvMap, storage, toasts, watched };
}

const okLoads = () => (globalThis as unknown as { __okLoads?: number }).__okLoads ?? 0;

describe('the plugin platform', () => {
  afterEach(() => {
    vi.useRealTimers();
    (globalThis as unknown as { __okLoads?: number }).__okLoads = 0;
  });

  it('publishes the registry, the module map and the watchdog', () => {
    const { h } = host();
    const platform = createPluginPlatform(h, memoryFs());
    const win = window as unknown as { plugins: unknown; __cmModules: Record<string, unknown>; __pluginWatchdog: { report(): { enabled: boolean } } };
    expect(win.plugins).toBe(platform.registry);
    expect(Object.keys(win.__cmModules)).toEqual(expect.arrayContaining(['@codemirror/state', '@lezer/markdown', 'punycode', 'moment']));
    expect(win.__pluginWatchdog.report().enabled).toBe(false);
  });

  it('syncs, watches and loads at start-up, and reloads after folder changes with a limit per plugin', async () => {
    vi.useFakeTimers();
    const { h, watched } = host();
    const platform = createPluginPlatform(h, memoryFs());
    await platform.manager.syncAppFolder();
    for (const id of ['hang', 'ok']) {
      const list = await platform.manager.list();
      list.find((r) => r.id === id)!.enabled = true;
      await platform.manager.save(list);
    }
    const startup = platform.startup();
    await vi.advanceTimersByTimeAsync(5000);
    expect(await startup).toEqual({ loaded: ['ok'], failed: [{ id: 'hang', error: '加载超时（>4s）' }], safeMode: false });
    expect(watched).toEqual(['plugins:/data/plugins']);
    expect(okLoads()).toBe(1);

    // Two notifications close together: one reload, 600 ms after the last.
    const change = () => window.dispatchEvent(new CustomEvent('velk:aux-fs', { detail: { kind: 'plugins', root: '/data/plugins', paths: [] } }));
    change();
    await vi.advanceTimersByTimeAsync(FOLDER_SETTLE_MS - 100);
    change();
    window.dispatchEvent(new CustomEvent('velk:aux-fs', { detail: { kind: 'themes', root: '/data/themes', paths: [] } }));
    await vi.advanceTimersByTimeAsync(FOLDER_SETTLE_MS - 1);
    expect(okLoads()).toBe(1);
    // The hanging plugin ("hang" comes first) holds the reload up for its 4 s only.
    await vi.advanceTimersByTimeAsync(4100);
    expect(okLoads()).toBe(2);
  });

  it('shows the safe-mode notice after an unfinished start', async () => {
    const { h, storage, toasts } = host();
    storage.set(BOOTING_MARKER, '1');
    const platform = createPluginPlatform(h, memoryFs());
    expect((await platform.startup()).safeMode).toBe(true);
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toMatch(/安全模式：本次启动未加载第三方插件|Safe mode: third-party plugins were not loaded this launch/);
  });

  it('leaves community plugins out after a freeze inside one, or when safe mode is asked for', async () => {
    for (const [overrides, named] of [
      [{ takePluginFreeze: async () => 'ok' }, true],
      [{ safeModeRequested: async () => true }, false],
    ] as const) {
      const { h, storage, toasts } = host(overrides);
      const platform = createPluginPlatform(h, memoryFs());
      await platform.manager.syncAppFolder();
      const list = await platform.manager.list();
      list.find((r) => r.id === 'ok')!.enabled = true;
      await platform.manager.save(list);
      expect((await platform.startup()).safeMode).toBe(true);
      expect(okLoads()).toBe(0);
      expect(storage.has(BOOTING_MARKER)).toBe(false);
      expect(platform.manager.frozenPlugin?.id ?? null).toBe(named ? 'ok' : null);
      expect(toasts).toHaveLength(1);
      if (named) expect(toasts[0]).toMatch(/「ok」|"ok"/);
      else expect(toasts[0]).toMatch(/Safe mode|安全模式/);
    }
  });

  it('tells the native watchdog whose code runs, posting only changes', async () => {
    const posted: string[] = [];
    const win = Object.assign(Object.create(window), { webkit: { messageHandlers: { velkSignal: { postMessage: (t: string) => void posted.push(t) } } } });
    const { h } = host({ window: win });
    const platform = createPluginPlatform(h, memoryFs());
    const { registry, watchdog } = platform;
    registry.registerCommand({ id: 'a:run', name: 'Run', pluginId: 'a', callback: () => watchdog.measurePluginCall('b', 'event:x', () => watchdog.measurePluginCall('b', 'inner', () => 1)) });
    registry.executeCommandById('a:run');
    expect(posted).toEqual(['plugin:a', 'plugin:b', 'plugin:a', 'plugin:']);
    posted.length = 0;
    registry.registerCommand({ id: 'a:bad', name: 'Bad', pluginId: 'a', callback: () => { throw new Error('x'); } });
    expect(registry.executeCommandById('a:bad')).toBe(false);
    expect(posted).toEqual(['plugin:a', 'plugin:']);
  });

  it('after two runs in a row that ended abnormally with community plugins loaded, the next start leaves them out', async () => {
    const storage = new Map<string, string>();
    const kvMap = new Map<string, unknown>();
    const start = async (abnormal: boolean) => {
      const { h, toasts } = host({ previousRunAbnormal: () => abnormal });
      h.storage = { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v), removeItem: (k) => void storage.delete(k) };
      h.kv = { get: async (k) => kvMap.get(k), set: async (k, v) => void kvMap.set(k, v), delete: async (k) => void kvMap.delete(k) };
      const platform = createPluginPlatform(h, memoryFs());
      await platform.manager.syncAppFolder();
      const list = await platform.manager.list();
      list.find((r) => r.id === 'ok')!.enabled = true;
      await platform.manager.save(list);
      const report = await platform.startup();
      for (const id of report.loaded) await platform.registry.unloadById(id);
      return { safeMode: report.safeMode, toasts };
    };
    expect((await start(false)).safeMode).toBe(false);
    expect((await start(true)).safeMode).toBe(false); // one abnormal end: plugins load again
    const third = await start(true); // the second in a row
    expect(third.safeMode).toBe(true);
    expect(third.toasts[0]).toMatch(/Safe mode|安全模式/);
    expect((await start(true)).safeMode).toBe(false); // the skipped run loaded nothing: no count
    expect((await start(false)).safeMode).toBe(false);
  });
});
