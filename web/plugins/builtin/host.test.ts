import type { Extension } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import type { BuiltinPlugin, PluginContext } from './context';
import { BuiltinPluginHost, readSwitches, SWITCHES_KEY, type HostApp } from './host';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    data,
  };
}

function fakeApp(storage = memoryStorage()) {
  const applied: Extension[][] = [];
  const commands: string[] = [];
  const app: HostApp = {
    activeView: () => null,
    setEditorExtensions: (extensions) => void applied.push(extensions),
    activePath: () => 'notes/a.md',
    notice: () => {},
    copy: async () => {},
    addCommand: (id) => void commands.push(id),
    floatingHost: () => document.body,
    appLayer: () => document.body,
    storage,
    preference: () => undefined,
    setPreference: () => {},
  };
  return { app, applied, commands, storage };
}

function recorder(id: string, defaultEnabled: boolean) {
  const seen: { ctx?: PluginContext; disposed: number } = { disposed: 0 };
  const plugin: BuiltinPlugin = {
    id, version: '1', defaultEnabled,
    activate(ctx) {
      seen.ctx = ctx;
      ctx.ui.command('go', 'Go', () => true);
      ctx.editor.registerExtension([]);
      ctx.register(() => seen.disposed++);
    },
  };
  return { plugin, seen };
}

describe('the built-in plugin host', () => {
  it.each([
    ['nothing stored', null, {}],
    ['malformed JSON', '{oops', {}],
    ['an array', '[true]', {}],
    ['non-boolean values are dropped', '{"a":true,"b":"yes"}', { a: true }],
  ])('reads switches: %s', (_name, stored, expected) => {
    expect(readSwitches(memoryStorage(stored === null ? {} : { [SWITCHES_KEY]: stored }))).toEqual(expected);
  });

  it('starts plugins by their default unless switched, and a switch-off disposes them', () => {
    const { app, commands, storage } = fakeApp(memoryStorage({ [SWITCHES_KEY]: '{"off.by.default":true}' }));
    const on = recorder('on.by.default', true);
    const off = recorder('off.by.default', false);
    const host = new BuiltinPluginHost(app, [on.plugin, off.plugin]);
    host.start();
    expect(host.loadedIds().sort()).toEqual(['off.by.default', 'on.by.default']);
    expect(commands).toContain('on.by.default:go');
    host.setEnabled('on.by.default', false);
    expect(on.seen.disposed).toBe(1);
    expect(host.loadedIds()).toEqual(['off.by.default']);
    expect(JSON.parse(storage.getItem(SWITCHES_KEY)!)).toEqual({ 'off.by.default': true, 'on.by.default': false });
  });

  it('keeps per-note storage and settings apart and tells about path changes once', () => {
    const { app } = fakeApp();
    const p = recorder('p', true);
    const host = new BuiltinPluginHost(app, [p.plugin]);
    host.start();
    const ctx = p.seen.ctx!;
    const paths: (string | null)[] = [];
    ctx.document.onPathChange((path) => paths.push(path));
    host.notePathMaybeChanged();
    host.notePathMaybeChanged();
    expect(paths).toEqual(['notes/a.md']);
    ctx.storage.set('a.md', 'folded', [1]);
    ctx.storage.set('b.md', 'folded', [2]);
    ctx.storage.remove('a.md', 'folded');
    expect([ctx.storage.get('a.md', 'folded'), ctx.storage.get('b.md', 'folded')]).toEqual([undefined, [2]]);
    let changed = 0;
    ctx.settings.onChange(() => changed++);
    ctx.settings.set('foldFences', false);
    expect([ctx.settings.get('foldFences', true), ctx.settings.get('missing', 7), changed]).toEqual([false, 7, 1]);
  });
});
