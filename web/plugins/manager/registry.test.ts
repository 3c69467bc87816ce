import { beforeEach, describe, expect, it } from 'vitest';
import { PluginRegistry, pluginCommandsOf } from './registry';
import type { VelkManifest } from './manifest';

const manifest = (id: string, extra: Partial<VelkManifest> = {}): VelkManifest => ({ id, name: id.toUpperCase(), version: '1.0.0', ...extra });

function snapshot(registry: PluginRegistry) {
  return {
    commands: [...registry.commands.keys()],
    extensions: registry.editorExtensions.length,
    owners: [...registry.extensionOwners],
    post: registry.markdownPostProcessors.length,
    blocks: [...registry.markdownRenderer.codeBlockProcessors.keys()],
    pageBlocks: [...((window as unknown as { __sdkCodeBlocks?: Map<string, unknown> }).__sdkCodeBlocks?.keys() ?? [])],
    ribbons: registry.ribbonIcons.length,
    items: registry.statusBarItems.length,
    styles: document.querySelectorAll('style[id^="plugin-"]').length,
    dom: document.querySelectorAll('.side-dock-ribbon-action, .status-bar-item').length,
    loaded: [...registry.plugins.keys()],
    enabled: [...registry.registry.enabledPlugins],
  };
}

// A compatibility plugin whose onload registers one of everything, then maybe throws.
const registering = (fail: boolean) => `
  class P { constructor(app, manifest) { this.app = app; }
    async onload() {
      const r = window.plugins;
      r.registerCommand({ id: 'x:cmd', name: 'Cmd', callback: () => {} });
      r.registerEditorExtension(['ext']);
      r.registerMarkdownPostProcessor(() => {});
      r.registerMarkdownCodeBlockProcessor('chart', () => {});
      r.addRibbonIcon('dice', 'Roll', () => {});
      r.addStatusBarItem();
      ${fail ? "throw new Error('boom');" : ''}
    }
  }
  module.exports = { default: P };`;

describe('PluginRegistry', () => {
  let registry: PluginRegistry;
  beforeEach(() => {
    document.head.innerHTML = '';
    document.body.innerHTML = '';
    registry = new PluginRegistry({ hostApp: { host: true }, modules: { '@codemirror/state': { marker: 1 } } });
    (window as unknown as { plugins: PluginRegistry }).plugins = registry;
  });

  it.each<[string, string, Partial<VelkManifest>?]>([
    ['exports.default', 'exports.default = class { onload() { this.ok = 1; } }'],
    ['exports.Plugin', 'exports.Plugin = class { onload() { this.ok = 1; } }'],
    ['module.exports = class', 'module.exports = class { onload() { this.ok = 1; } }'],
    ['sdk 2 takes the compatibility path', 'module.exports = class { onload() { this.ok = 1; } }', { sdk: 2 }],
    ['sdk 1 without a host adapter', 'module.exports = class { onload() { this.ok = 1; } }', { sdk: 1 }],
  ])('loads a plugin class from %s', async (_name, code, extra = {}) => {
    const entry = await registry.load(manifest('p', extra), code);
    expect((entry.instance as { ok?: number }).ok).toBe(1);
    expect(registry.registry.isEnabled('p')).toBe(true);
    await expect(registry.load(manifest('p'), code)).rejects.toThrow('plugin p already loaded');
  });

  it.each([
    ['no class', 'exports.value = 1', 'plugin p exports no Plugin class'],
    ['an unknown module', "require('fs'); module.exports = class {}", 'plugin p requires "fs" which is not available'],
    ['obsidian before the compatibility layer', "require('obsidian')", 'plugin p requires "obsidian" which is not available'],
    ['a syntax error', 'this is not code', 'Unexpected'],
  ])('refuses %s', async (_name, code, text) => {
    await expect(registry.load(manifest('p'), code)).rejects.toThrow(text);
    expect(registry.plugins.size).toBe(0);
  });

  it('gives require the module map, memoised, and the compatibility module per plugin', async () => {
    registry.compatModuleFactory = (id) => ({ Plugin: class {}, forPlugin: id });
    const code = `const a = require('@codemirror/state'); const o = require('obsidian');
      module.exports = class { onload() { this.same = a === require('@codemirror/state'); this.who = o.forPlugin; } }`;
    const entry = await registry.load(manifest('p'), code);
    expect(entry.instance).toMatchObject({ same: true, who: 'p' });
  });

  it('leaves nothing behind when onload throws, and takes everything away on unload', async () => {
    const before = snapshot(registry);
    await expect(registry.load(manifest('bad'), registering(true), 'body{}')).rejects.toThrow('插件「BAD」加载失败：boom');
    expect(snapshot(registry)).toEqual(before);
    expect(registry.loadingId).toBeNull();

    await registry.load(manifest('good'), registering(false), 'body{}');
    const loaded = snapshot(registry);
    expect(loaded).toMatchObject({ commands: ['x:cmd'], owners: ['good'], blocks: ['chart'], pageBlocks: ['chart'], ribbons: 1, items: 1, styles: 1, dom: 2 });
    expect(registry.getCommand('x:cmd')?.pluginId).toBe('good');
    expect(registry.editorExtensionGroups()).toEqual([{ id: 'good', name: 'GOOD', extensions: [['ext']] }]);
    expect(await registry.unloadById('good')).toBe(true);
    expect(snapshot(registry)).toEqual(before);
    expect(await registry.unloadById('good')).toBe(false);
  });

  it('draws fenced blocks through the editor\'s table and puts status items into the application\'s bar', async () => {
    const bar = document.createElement('div');
    document.body.append(bar);
    const registered: string[] = [];
    registry.statusBarHost = {
      element: () => bar,
      visible: (key) => key !== 'status:quiet:item-1',
      register: (key, name) => {
        registered.push(`${key} ${name}`);
        return () => registered.splice(registered.indexOf(`${key} ${name}`), 1);
      },
    };
    const code = `module.exports = class { onload() {
      window.plugins.registerMarkdownCodeBlockProcessor('Shout', (source, el, ctx) => { el.textContent = source.toUpperCase() + (typeof ctx.sourcePath); });
      window.plugins.addStatusBarItem('quiet').textContent = 'one';
      window.plugins.addStatusBarItem('quiet').textContent = 'two';
    } }`;
    await registry.load(manifest('quiet'), code);
    const table = (window as unknown as { __sdkCodeBlocks: Map<string, (s: string, el: HTMLElement, c: { mode: 'editor' }) => unknown> }).__sdkCodeBlocks;
    const host = document.createElement('div');
    await table.get('shout')!('hi', host, { mode: 'editor' });
    expect(host.innerHTML).toBe('<div class="block-language-Shout">HIstring</div>');
    expect([...bar.children].map((e) => [e.textContent, (e as HTMLElement).hidden])).toEqual([['one', false], ['two', true]]);
    expect(registered).toEqual(['status:quiet:item-0 QUIET', 'status:quiet:item-1 QUIET']);
    // Another plugin's handler for the same language stays when this one goes.
    const other = () => {};
    await registry.unloadById('quiet');
    expect(table.has('shout')).toBe(false);
    expect(bar.children).toHaveLength(0);
    expect(registered).toEqual([]);
    table.set('shout', other);
    await registry.load(manifest('quiet'), 'module.exports = class { onload() {} }');
    await registry.unloadById('quiet');
    expect(table.get('shout')).toBe(other);
  });

  it('runs commands and turns check callbacks into plain ones', () => {
    const calls: boolean[] = [];
    registry.registerCommand({ id: 'a', name: 'A', checkCallback: (checking) => (calls.push(checking), true) });
    registry.registerCommand({ id: 'b', name: 'B', callback: () => { throw new Error('x'); } });
    expect(registry.executeCommandById('missing')).toBe(false);
    expect(registry.executeCommandById('b')).toBe(false);
    pluginCommandsOf(registry).find((c) => c.id === 'a')!.callback();
    expect(calls).toEqual([true, false]);
  });

  it('loads native SDK plugins through the host adapter and disposes them', async () => {
    const events: string[] = [];
    registry.sdkHost = {
      createPluginContext: (m) => ({ context: { id: m.id }, dispose: () => void events.push('dispose') }),
    };
    const code = `exports.activate = (ctx) => { globalThis.__sdkSeen = ctx.id; }; exports.deactivate = () => { globalThis.__sdkEvents.push('deactivate'); };`;
    (globalThis as unknown as { __sdkEvents: string[] }).__sdkEvents = events;
    await registry.load(manifest('n', { sdk: 1 }), code, '.x{}');
    expect((globalThis as unknown as { __sdkSeen: string }).__sdkSeen).toBe('n');
    expect(document.getElementById('plugin-n')).not.toBeNull();
    await registry.unloadById('n');
    expect(events).toEqual(['deactivate', 'dispose']);
    expect(document.getElementById('plugin-n')).toBeNull();

    await expect(registry.load(manifest('m', { sdk: 1 }), 'exports.x = 1')).rejects.toThrow('SDK 插件 m 没有导出 activate(ctx)');
    await expect(registry.load(manifest('k', { sdk: 1 }), "exports.activate = () => { throw new Error('no') }", '.y{}')).rejects.toThrow('插件「K」激活失败：no');
    expect(events).toEqual(['deactivate', 'dispose', 'dispose']);
    expect(document.getElementById('plugin-k')).toBeNull();
  });
});
