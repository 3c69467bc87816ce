import { describe, expect, it, vi } from 'vitest';
import { BUILTIN_PLUGIN_IDS, type VelkManifest } from '../manager/manifest';
import type { ScannedPlugin } from '../manager/folder';
import type { SdkHostAdapter } from '../manager/native-loader';
import { buildBuiltinHost, EARLY_STATE_KEY, STATE_KEY, type BuiltinAppHost } from './app-builtin';
import type { BuiltinPluginDefinition } from './definition';
import { BuiltinPluginHost } from './host';
import { loadBuiltinPlugins } from './index';
import { FolderOverrides } from './overrides';
import { imageHostRetirement, RETIRED_EVENT, RETIRED_MARKER } from './retirement';
import { SurfaceRegistry } from './surfaces';

/** Contexts that remember their plugin and whether they were disposed. */
function fakeAdapter() {
  const contexts: { id: string; disposed: boolean }[] = [];
  const adapter: SdkHostAdapter = {
    createPluginContext: (manifest) => {
      const entry = { id: manifest.id, disposed: false };
      contexts.push(entry);
      return { context: { manifest, entry }, dispose: () => void (entry.disposed = true) };
    },
  };
  return { adapter, contexts, live: () => contexts.filter((c) => !c.disposed).map((c) => c.id) };
}

function plugin(id: string, defaultEnabled?: boolean, activate: (ctx: unknown) => unknown = () => {}): BuiltinPluginDefinition & { activated: string[] } {
  const activated: string[] = [];
  return {
    manifest: { id, name: id, version: '1.0.0', ...(defaultEnabled !== undefined ? { defaultEnabled } : {}) },
    activate: (ctx: { manifest: { id: string } }) => {
      activated.push(ctx.manifest.id);
      return activate(ctx);
    },
    activated,
  };
}

function surfaceLog(ids: string[]) {
  const events: string[] = [];
  const surfaces = new SurfaceRegistry();
  for (const id of ids) surfaces.register(id, { enable: () => void events.push(`+${id}`), disable: () => void events.push(`-${id}`) });
  return { surfaces, events };
}

function hostOf(plugins: BuiltinPluginDefinition[], state: unknown = {}) {
  const fake = fakeAdapter();
  const { surfaces, events } = surfaceLog(plugins.map((p) => p.manifest.id));
  const log = { error: vi.fn() };
  const host = new BuiltinPluginHost({ plugins, adapter: fake.adapter, state, surfaces, log });
  return { host, events, log, ...fake };
}

describe('the built-in plugin list', () => {
  it('holds the eight plugins in start order with their manifests', async () => {
    const list = await loadBuiltinPlugins();
    expect(list.map((p) => p.manifest.id)).toEqual(BUILTIN_PLUGIN_IDS);
    const rows = list.map(({ manifest: m }) => [m.id, m.nameI18n?.zh, m.version, m.category, m.defaultEnabled ?? true, [...(m.permissions ?? [])]]);
    expect(rows).toEqual([
      ['graph', '局部图谱', '2.1.0', 'visualization', false, ['vault:read', 'workspace', 'views']],
      ['velk.outline', '浮动大纲', '0.5.0', 'navigation', true, ['workspace', 'editor:insert']],
      ['velk.editing-toolbar', '编辑工具栏', '0.1.0', 'editing', true, ['workspace', 'settings']],
      ['velk.slash-commands', '斜杠指令', '0.1.0', 'editing', false, ['settings']],
      ['velk.folder-browser', '文件夹浏览', '1.0.0', 'files', true, []],
      ['velk.fold', '章节折叠', '1.0.0', 'editing', false, ['editor:direct', 'settings']],
      ['calendar', '日历', '1.1.0', 'navigation', true, ['vault:read', 'workspace']],
      ['image-host', '图床', '1.0.0', 'files', true, ['vault:read', 'vault:write', 'workspace', 'settings', 'editor:insert']],
    ]);
  });
});

describe('BuiltinPluginHost', () => {
  it('answers isEnabled from the stored state, the default, else on; unknown and blocked are off', async () => {
    const { host } = hostOf([plugin('a', false), plugin('b', true), plugin('c'), plugin('d', true), plugin('image-host', true)], { a: true, d: false, 'image-host': false, b: 'yes' });
    expect(['a', 'b', 'c', 'd', 'nope'].map((id) => host.isEnabled(id))).toEqual([true, true, true, false, false]);
    await host.setBlocked(['a'], true);
    expect(host.isEnabled('a')).toBe(false);
    // The image host is forced on, in the stored state and by the switch.
    expect(host.isEnabled('image-host')).toBe(true);
    await host.setEnabled('image-host', false);
    expect([host.isEnabled('image-host'), host.stateSnapshot()['image-host']]).toEqual([true, true]);
  });

  it('starts the enabled plugins in order on their own contexts and turns the others\' surfaces off', async () => {
    const order: string[] = [];
    const plugins = ['p1', 'p2', 'p3'].map((id) => plugin(id, id !== 'p2', () => void order.push(id)));
    const { host, events, live } = hostOf(plugins);
    await host.startAll();
    expect(order).toEqual(['p1', 'p3']);
    expect(events).toEqual(['+p1', '-p2', '+p3']);
    expect([host.runningIds(), live()]).toEqual([['p1', 'p3'], ['p1', 'p3']]);
    await host.setEnabled('p1', false);
    expect([host.runningIds(), live(), events.at(-1)]).toEqual([['p3'], ['p3'], '-p1']);
    await host.setEnabled('p2', true);
    await host.start('p2');
    expect([host.runningIds(), plugins[1]!.activated.length]).toEqual([['p3', 'p2'], 1]);
  });

  it('keeps a plugin that fails to start off for the run without affecting the others', async () => {
    const { host, events, contexts, log } = hostOf([plugin('bad', true, async () => { throw new Error('boom'); }), plugin('good', true)]);
    await host.startAll();
    expect(host.runningIds()).toEqual(['good']);
    expect(contexts.find((c) => c.id === 'bad')?.disposed).toBe(true);
    expect(events).toEqual(['-bad', '+good']);
    expect(log.error).toHaveBeenCalledWith('[builtin] bad 启动失败', expect.any(Error));
  });

  it('never starts a blocked plugin, and starts it when unblocked while enabled', async () => {
    const { host } = hostOf([plugin('x', true)]);
    await host.setBlocked(['x'], true);
    await host.startAll();
    await host.setEnabled('x', true);
    expect(host.runningIds()).toEqual([]);
    await host.setBlocked(['x'], false);
    expect(host.runningIds()).toEqual(['x']);
  });

  it('replaces a plugin with an override and undoes it, restarting it each time', async () => {
    const builtin = plugin('cal', true);
    const { host, live } = hostOf([plugin('first', true), builtin]);
    await host.startAll();
    const copy = { ...plugin('cal', true), source: 'folder' as const, dir: '/plugins/cal' };
    await host.replace('cal', copy);
    expect([copy.activated.length, host.sourceOf('cal'), live()]).toEqual([1, { source: 'folder', dir: '/plugins/cal' }, ['first', 'cal']]);
    expect(host.list().map((e) => [e.manifest.id, e.source])).toEqual([['first', 'builtin'], ['cal', 'folder']]);
    await host.replace('cal', null);
    expect([builtin.activated.length, host.sourceOf('cal'), live()]).toEqual([2, { source: 'builtin', dir: null }, ['first', 'cal']]);
    // An override of an id the list lacks is added, and removed again on undo.
    await host.replace('extra', { ...plugin('extra'), source: 'folder', dir: '/plugins/extra' });
    expect(host.runningIds()).toContain('extra');
    await host.replace('extra', null);
    expect([host.sourceOf('extra'), host.runningIds().includes('extra')]).toEqual([null, false]);
  });
});

describe('folder overrides', () => {
  const scanned = (id: string, path: string, mainJs: string, styles = ''): ScannedPlugin => ({
    dirName: path.slice(path.lastIndexOf('/') + 1), path, mainJs, styles,
    manifest: { id, name: `${id} copy`, version: '9.0.0', category: 'bogus', main: 'main.js', network: ['x.com'] } as unknown as VelkManifest,
  });

  function setup() {
    const started: string[] = [];
    (globalThis as { __override?: (id: string) => void }).__override = (id) => void started.push(id);
    const env = hostOf([plugin('calendar', true, () => void started.push('builtin')), plugin('image-host', true)]);
    let folder: ScannedPlugin[] | null = [];
    const log = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    const overrides = new FolderOverrides({ host: env.host, scan: async () => ({ ok: folder !== null, plugins: folder ?? [] }), document, log });
    return { ...env, started, overrides, log, setFolder: (list: ScannedPlugin[] | null) => void (folder = list) };
  }
  const styles = (id: string) => [...document.querySelectorAll(`style[data-plugin="${id}"]`)].map((s) => s.textContent);

  it('runs a folder copy in place of the built-in one and restores the built-in one when the folder goes', async () => {
    const { host, overrides, started, log, setFolder } = setup();
    await host.startAll();
    setFolder([scanned('calendar', '/p/calendar', 'exports.activate = (ctx) => globalThis.__override(ctx.manifest.id);', '.cal{}')]);
    await overrides.apply();
    expect(started).toEqual(['builtin', 'calendar']);
    expect(host.sourceOf('calendar')).toEqual({ source: 'folder', dir: '/p/calendar' });
    expect(host.list()[0]!.manifest).toEqual({ id: 'calendar', name: 'calendar copy', version: '9.0.0' });
    expect(styles('calendar')).toEqual(['.cal{}']);
    expect(log.info).toHaveBeenCalledWith('[plugins] 内置 calendar 已被插件目录覆盖：/p/calendar');
    // The same folder scanned again changes nothing.
    await overrides.apply();
    expect(started).toEqual(['builtin', 'calendar']);
    setFolder([]);
    await overrides.apply();
    expect([started, host.sourceOf('calendar')?.source, styles('calendar')]).toEqual([['builtin', 'calendar', 'builtin'], 'builtin', []]);
    expect(log.info).toHaveBeenCalledWith('[plugins] 内置 calendar 的目录覆盖已删除，恢复内置实现');
  });

  it('scans again 700 ms after the last plugin-folder change notice', async () => {
    vi.useFakeTimers();
    try {
      const { host, overrides, setFolder } = setup();
      await host.startAll();
      const target = new EventTarget();
      const stop = overrides.listen(target);
      const notice = (kind: string) => target.dispatchEvent(new CustomEvent('velk:aux-fs', { detail: { kind } }));
      setFolder([scanned('calendar', '/p/calendar', 'exports.activate = () => {};')]);
      notice('plugins');
      await vi.advanceTimersByTimeAsync(500);
      notice('plugins');
      notice('themes');
      await vi.advanceTimersByTimeAsync(600);
      expect(host.sourceOf('calendar')?.source).toBe('builtin');
      await vi.advanceTimersByTimeAsync(100);
      expect(host.sourceOf('calendar')?.source).toBe('folder');
      setFolder([]);
      notice('plugins');
      await vi.advanceTimersByTimeAsync(700);
      expect(host.sourceOf('calendar')?.source).toBe('builtin');
      stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the built-in plugin when the copy has no activate, skips the image host, and changes nothing on a failed scan', async () => {
    const { host, overrides, log, setFolder } = setup();
    await host.startAll();
    setFolder([scanned('calendar', '/p/cal', 'exports.other = 1;'), scanned('image-host', '/p/ih', 'exports.activate = () => {};')]);
    await overrides.apply();
    expect([host.sourceOf('calendar')?.source, host.sourceOf('image-host')?.source]).toEqual(['builtin', 'builtin']);
    expect(log.warn).toHaveBeenCalledWith('[plugins] 插件目录覆盖 calendar 失败，继续用内置版本', expect.objectContaining({ message: '插件目录覆盖 calendar 没有导出 activate(ctx)' }));
    setFolder([scanned('calendar', '/p/cal', 'module.exports = { activate() {} };')]);
    await overrides.apply();
    setFolder(null);
    await overrides.apply();
    expect(log.warn).toHaveBeenLastCalledWith('[plugins] 扫描插件目录失败');
    expect(host.sourceOf('calendar')?.source).toBe('folder');
  });
});

describe('the application switch', () => {
  function appHost(kvFails = false) {
    const storage = new Map<string, string>();
    const kv = new Map<string, unknown>();
    const commands = new Map<string, () => unknown>();
    const app: BuiltinAppHost & { refreshes: number } = {
      refreshes: 0,
      kv: { get: async (k) => kv.get(k), set: async (k, v) => { if (kvFails) throw new Error('full'); kv.set(k, v); } },
      storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
      addCommand: (id, _title, run) => {
        commands.set(id, run);
        return () => void commands.delete(id);
      },
      runCommand: () => true,
      openPreferences: () => {},
      reloadToolbars: () => {},
      setSidenote: () => {},
      refreshEditor: () => void app.refreshes++,
      migrateSecrets: async () => {},
    };
    return { app, storage, kv, commands };
  }

  it('stores the whole state in both places, refreshes the editor and follows the outline with its command', async () => {
    const { app, storage, kv, commands } = appHost();
    const { host } = buildBuiltinHost(app, fakeAdapter().adapter, [plugin('velk.outline', true), plugin('velk.fold', false), plugin('image-host', true)], { 'image-host': false }, document);
    expect(JSON.parse(storage.get(EARLY_STATE_KEY)!)).toEqual({ 'velk.outline': true, 'velk.fold': false, 'image-host': true });
    await host.startAll();
    expect(commands.has('view.outlineFloat')).toBe(true);
    await host.setEnabled('velk.outline', false);
    expect(commands.has('view.outlineFloat')).toBe(false);
    expect(JSON.parse(storage.get(EARLY_STATE_KEY)!)).toEqual({ 'velk.outline': false, 'velk.fold': false, 'image-host': true });
    expect(kv.get(STATE_KEY)).toEqual({ 'velk.outline': false, 'image-host': true });
    expect(app.refreshes).toBe(1);
  });

  it('logs a failed save and still switches', async () => {
    const { app } = appHost(true);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { host } = buildBuiltinHost(app, fakeAdapter().adapter, [plugin('velk.fold', false)], null, document);
    await host.setEnabled('velk.fold', true);
    expect(host.runningIds()).toEqual(['velk.fold']);
    expect(warn).toHaveBeenCalledWith('[builtin] 保存开关失败', expect.any(Error));
    warn.mockRestore();
  });
});

describe('image-host retirement', () => {
  it('removes installed copies once per page and announces it the first time only', async () => {
    const kv = new Map<string, unknown>([['plugin-installed', [{ id: 'image-host' }, { id: 'other' }]]]);
    const storage = new Map<string, string>();
    const events: string[] = [];
    const deps = {
      kv: { get: async (k: string) => kv.get(k), set: async (k: string, v: unknown) => void kv.set(k, v) },
      storage: { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) },
      window: { dispatchEvent: (e: Event) => events.push(e.type) > 0 },
    };
    const retire = imageHostRetirement(deps);
    await retire();
    expect([kv.get('plugin-installed'), storage.get(RETIRED_MARKER), events]).toEqual([[{ id: 'other' }], '1', [RETIRED_EVENT]]);
    kv.set('plugin-installed', [{ id: 'image-host' }]);
    await retire();
    expect(kv.get('plugin-installed')).toEqual([{ id: 'image-host' }]);
    // A later page removes it again, without a second announcement.
    await imageHostRetirement(deps)();
    expect([kv.get('plugin-installed'), events.length]).toEqual([[], 1]);
  });
});
