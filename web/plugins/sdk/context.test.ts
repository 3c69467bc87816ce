import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { undo } from '@codemirror/commands';
import { history } from '@codemirror/commands';
import { createPluginContext, installSdkGlobals, translate, type VelkPluginContext } from './context';
import type { SdkHost, SdkManifest, SettingField } from './types';
import type { TreeNode, Workspace } from '../../workspace/types';
import { PluginViewRegistry } from './views';
import { Sidebar } from '../../sidebar/sidebar';
import { sidebarTestHost } from '../../sidebar/test-host';
import { diagramControls } from '../../editor/diagrams/toolbar';
import type { MenuItem } from '../../ui/menu';

type Any = any; // eslint-disable-line @typescript-eslint/no-explicit-any

function memoryWorkspace(files: Record<string, string>): Workspace & { files: Record<string, string> } {
  const tree = (): TreeNode => {
    const root: TreeNode = { name: 'ws', path: '', kind: 'directory', children: [] };
    for (const path of Object.keys(files).sort()) root.children!.push({ name: path.split('/').pop()!, path, kind: 'file', mtime: 1, size: files[path]!.length });
    return root;
  };
  return {
    id: 'ws-1',
    kind: 'folder',
    name: 'ws',
    files,
    tree: async () => tree(),
    readText: async (path) => {
      if (!(path in files)) throw new Error(`${path}: No such file or directory (os error 2)`);
      return files[path]!;
    },
    readAllTexts: async () => new Map(Object.entries(files)),
    writeText: async (path, text) => void (files[path] = text),
    readBlob: async (path) => (path in files ? new Blob([files[path]!]) : null),
    exists: async (path) => path in files,
    stat: async (path) => (path in files ? { mtime: 1, size: files[path]!.length } : null),
    rename: async (from, to) => {
      files[to] = files[from]!;
      delete files[from];
    },
    remove: async (path) => void delete files[path],
  };
}

interface Fake {
  host: SdkHost;
  kv: Map<string, unknown>;
  workspace: ReturnType<typeof memoryWorkspace>;
  view: EditorView;
  commands: Map<string, { name: string; run: () => unknown }>;
  panels: Map<string, unknown>;
  statusBar: HTMLElement;
  log: { error: ReturnType<typeof vi.fn>; warn: ReturnType<typeof vi.fn> };
  measured: string[];
  calls: string[];
  globals: Record<string, unknown>;
}

// Views are destroyed after each test so none of their timers outlives the test environment.
const views: EditorView[] = [];

function fakeHost(files: Record<string, string> = {}, extra: Partial<SdkHost> = {}): Fake {
  const kv = new Map<string, unknown>();
  const workspace = memoryWorkspace(files);
  const view = new EditorView({ state: EditorState.create({ doc: 'hello world', extensions: [history()] }), parent: document.body });
  views.push(view);
  const commands = new Map<string, { name: string; run: () => unknown }>();
  const panels = new Map<string, unknown>();
  const statusBar = document.createElement('div');
  const log = { error: vi.fn(), warn: vi.fn() };
  const measured: string[] = [];
  const calls: string[] = [];
  const textListeners = new Set<(text: string) => void>();
  const host: SdkHost = {
    language: () => 'en',
    kv: {
      get: async (key) => kv.get(key),
      set: async (key, value) => void kv.set(key, value),
      delete: async (key) => void kv.delete(key),
      keys: async (prefix) => [...kv.keys()].filter((key) => key.startsWith(prefix)),
    },
    measure: (pluginId, label, fn) => {
      measured.push(`${pluginId} ${label}`);
      return fn();
    },
    log,
    document,
    workspace: () => workspace,
    active: {
      view: () => view,
      path: () => 'a.md',
      isDirty: () => false,
      isReadOnly: () => false,
      version: () => 0,
      onSave: () => () => {},
      onPathChange: () => () => {},
      onText: (listener) => {
        textListeners.add(listener);
        return () => textListeners.delete(listener);
      },
      onTransaction: () => () => {},
      onScroll: () => () => {},
    },
    ui: {
      addCommand: (record) => {
        commands.set(record.id, record);
        return () => commands.delete(record.id);
      },
      addPanel: (id, spec) => {
        panels.set(id, spec);
        return () => panels.delete(id);
      },
      statusBar: () => statusBar,
      notice: () => {},
    },
    ...extra,
  };
  return { host, kv, workspace, view, commands, panels, statusBar, log, measured, calls, globals: {} };
}

const manifest = (extra: Partial<SdkManifest> = {}): SdkManifest => ({ id: 'my.plugin', name: 'My Plugin', version: '1.0.0', ...extra });
const ctxOf = (fake: Fake, m: SdkManifest = manifest()) => createPluginContext(m, fake.host, { globals: fake.globals });
const g = (ctx: VelkPluginContext, path: string): Any => path.split('.').reduce<Any>((o, k) => o[k], ctx);

afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('permissions', () => {
  // One call per permission; each must be refused when the manifest lacks it.
  const calls: [string, string, (ctx: Any) => unknown][] = [
    ['vault:write', 'vault.write', (c) => c.vault.write('a.md', 'x')],
    ['workspace', 'workspace.current', (c) => c.workspace.current()],
    ['editor:insert', 'active.insert', (c) => c.active.insert('x')],
    ['editor:highlight', 'editor.highlight', (c) => c.editor.highlight('x')],
    ['editor:direct', 'editor.view', (c) => c.editor.view()],
    ['views', 'views.register', (c) => c.views.register({ id: 'v', name: 'V', render: () => {} })],
    ['settings', 'settings.set', (c) => c.settings.set({ a: 1 })],
    ['http', 'http.request', (c) => c.http.request('https://example.com/')],
  ];

  it.each(calls)('refuses %s without it', async (permission, _name, call) => {
    const { context } = ctxOf(fakeHost({ 'a.md': 'A' }), manifest({ permissions: ['tools'] }));
    await expect(Promise.resolve().then(() => call(context))).rejects.toThrow(`插件未声明 ${permission} 权限`);
  });

  it('grants all ten to an empty list, so nothing above is refused for a permission', async () => {
    const fake = fakeHost({ 'a.md': 'A' });
    const { context } = ctxOf(fake, manifest({ permissions: [] }));
    for (const [, , call] of calls) {
      await Promise.resolve().then(() => call(context)).catch((error: Error) => expect(error.message).not.toMatch(/插件未声明/));
    }
  });

  it('lets an http-only plugin read but not write', async () => {
    const fake = fakeHost({ 'a.md': 'A' });
    const { context } = ctxOf(fake, manifest({ permissions: ['http'] }));
    await expect(g(context, 'vault.read')('a.md')).resolves.toBe('A');
    await expect(g(context, 'vault.write')('a.md', 'B')).rejects.toThrow('插件未声明 vault:write 权限');
    expect(fake.workspace.files['a.md']).toBe('A');
  });

  it('offers tools only with the permission and a host that has them', () => {
    const forPlugin = vi.fn(() => ({ list: async () => [], get: async () => null }));
    const withTools = fakeHost({}, { tools: { forPlugin } });
    expect(ctxOf(withTools, manifest({ permissions: ['http'] })).context.tools).toBeUndefined();
    expect(ctxOf(withTools, manifest({ permissions: ['tools'], tools: ['pandoc'] })).context.tools).toBeDefined();
    expect(forPlugin).toHaveBeenCalledWith(expect.objectContaining({ pluginId: 'my.plugin', declared: ['pandoc'] }));
    expect(ctxOf(fakeHost(), manifest({ permissions: ['tools'] })).context.tools).toBeUndefined();
  });

  it('asks views or editor:insert for the two view commands', () => {
    const fake = fakeHost({}, { editor: { runAppCommand: () => true } });
    expect(() => g(ctxOf(fake, manifest({ permissions: ['http'] })).context, 'editor.runCommand')('view.focus')).toThrow('插件未声明 views 或 editor:insert 权限');
    expect(g(ctxOf(fake, manifest({ permissions: ['views'] })).context, 'editor.runCommand')('view.focus')).toBe(true);
  });
});

describe('vault paths', () => {
  it.each([
    ['/etc/passwd'],
    ['../outside.md'],
    ['notes/../../x.md'],
    ['notes\\..\\..\\x.md'],
    ['C:/Users/x.md'],
    ['   '],
  ])('refuses %j everywhere a path is taken', async (path) => {
    const fake = fakeHost({ 'a.md': 'A' });
    const vault = g(ctxOf(fake).context, 'vault');
    for (const call of [
      () => vault.read(path), () => vault.write(path, 'x'), () => vault.create(path), () => vault.rename('a.md', path),
      () => vault.rename(path, 'b.md'), () => vault.remove(path), () => vault.stat(path), () => vault.exists(path),
      () => vault.readBlob(path), () => vault.renameWithLinks('a.md', path),
    ]) {
      await expect(call()).rejects.toThrow('路径必须是工作区相对路径');
    }
    expect(Object.keys(fake.workspace.files)).toEqual(['a.md']);
  });

  it('reads backslash paths inside the workspace as slash paths', async () => {
    const { context } = ctxOf(fakeHost({ 'notes/a.md': 'A' }));
    await expect(g(context, 'vault.read')('notes\\a.md')).resolves.toBe('A');
  });

  it('refuses a relative-looking save-as target without calling the host', async () => {
    const saveAs = vi.fn(async () => ({ ok: true }));
    const fake = fakeHost();
    fake.host.active!.saveAs = saveAs;
    await expect(g(ctxOf(fake).context, 'active.saveAs')('../x.md')).resolves.toEqual({ ok: false, error: '路径必须是工作区相对路径' });
    expect(saveAs).not.toHaveBeenCalled();
  });
});

describe('vault operations', () => {
  it('lists notes and attachments, searches lines and fails without a workspace', async () => {
    const fake = fakeHost({ 'a.md': 'x\nFind me here\n', 'sub/b.MARKDOWN': 'find', 'img.PNG': '', 'noext': '' });
    const vault = g(ctxOf(fake).context, 'vault');
    expect((await vault.list()).map((f: Any) => [f.path, f.basename])).toEqual([['a.md', 'a'], ['sub/b.MARKDOWN', 'b.MARKDOWN']]);
    expect((await vault.attachments()).map((f: Any) => [f.basename, f.ext])).toEqual([['img', '.png'], ['noext', '']]);
    expect(await vault.search('FIND')).toEqual([
      { path: 'a.md', line: 2, text: 'Find me here', from: 0, to: 4 },
      { path: 'sub/b.MARKDOWN', line: 1, text: 'find', from: 0, to: 4 },
    ]);
    expect(await vault.search('FIND', { caseSensitive: true })).toEqual([]);
    expect(await vault.search('')).toEqual([]);
    const none = ctxOf(fakeHost({}, { workspace: () => null })).context;
    await expect(g(none, 'vault.list')()).rejects.toThrow('当前没有可用的工作区（请先打开文档或文件夹）');
    await expect(g(none, 'vault.exists')('a.md')).resolves.toBe(false);
  });

  it('renameWithLinks rewrites only links that meant the renamed note', async () => {
    const files: Record<string, string> = {
      'a/Note.md': 'body',
      'b/Note.md': 'other note of the same name',
      'a/ref.md': 'see [[Note]] and [[Note#Top|alias]] and ![[a/Note]]',
      'b/ref.md': 'this one means its neighbour: [[Note]] and [[b/Note]]',
    };
    const fake = fakeHost(files);
    const result = await g(ctxOf(fake).context, 'vault.renameWithLinks')('a/Note.md', 'a/Renamed.md');
    expect(result.updated).toEqual(['a/ref.md']);
    expect(files['a/ref.md']).toBe('see [[Renamed]] and [[Renamed#Top|alias]] and ![[Renamed]]');
    expect(files['b/ref.md']).toBe('this one means its neighbour: [[Note]] and [[b/Note]]');
  });

  it('renameWithLinks writes the path when another note shares the new name', async () => {
    const files: Record<string, string> = { 'x.md': '', 'sub/y.md': '', 'ref.md': '[[x]]' };
    await g(ctxOf(fakeHost(files)).context, 'vault.renameWithLinks')('x.md', 'other/y.md');
    expect(files['ref.md']).toBe('[[other/y]]');
    await expect(g(ctxOf(fakeHost(files)).context, 'vault.renameWithLinks')('gone.md', 'z.md')).rejects.toThrow('要重命名的文档不存在：gone.md');
  });
});

describe('active document', () => {
  it('applies unsorted disjoint changes as one undo step and refuses overlaps untouched', () => {
    const fake = fakeHost();
    const apply = g(ctxOf(fake).context, 'active.applyChanges');
    apply([{ from: 6, to: 11, insert: 'there' }, { from: 0, to: 5, insert: 'Hi' }]);
    expect(fake.view.state.doc.toString()).toBe('Hi there');
    undo(fake.view);
    expect(fake.view.state.doc.toString()).toBe('hello world');
    expect(() => apply([{ from: 0, to: 5, insert: 'a' }, { from: 3, to: 8, insert: 'b' }])).toThrow('applyChanges: changes 必须升序且不重叠');
    expect(fake.view.state.doc.toString()).toBe('hello world');
  });

  it('clamps replaceRange and needs a view for edits', () => {
    const fake = fakeHost();
    g(ctxOf(fake).context, 'active.replaceRange')(50, 2, '!');
    expect(fake.view.state.doc.toString()).toBe('hello world!');
    const noView = fakeHost();
    noView.host.active!.view = () => null;
    expect(() => g(ctxOf(noView).context, 'active.insert')('x')).toThrow('当前没有打开的文档');
  });
});

describe('scoped registrations and disposal', () => {
  it('scopes commands and panels and forces default visibility off for others', () => {
    const fake = fakeHost();
    const ui = g(ctxOf(fake).context, 'ui');
    ui.command({ id: 'go', name: 'Go', run: () => 'ran' });
    ui.panel({ id: 'side', name: 'Side', render: () => {}, defaultVisible: true, defaultActive: true });
    expect(fake.commands.get('my.plugin:go')!.name).toBe('My Plugin: Go');
    expect(fake.commands.get('my.plugin:go')!.run()).toBe('ran');
    expect(fake.commands.get('my.plugin:side.open')!.name).toBe('My Plugin: Side');
    expect(fake.panels.get('my.plugin:side')).toMatchObject({ defaultVisible: false, defaultActive: false });
    expect(fake.measured).toContain('my.plugin command:go');
    const panelHost = fakeHost({}, { ui: { ...fake.host.ui!, addPanel: undefined } });
    expect(() => g(ctxOf(panelHost).context, 'ui.panel')({ id: 'p', name: 'P', render: () => {} })).toThrow('右侧栏不可用，无法注册面板');
  });

  it('undoes every kind of registration in reverse, logging throws, and clears timers', async () => {
    vi.useFakeTimers();
    const order: string[] = [];
    const revokeTools = vi.fn(async () => {
      order.push('tools');
    });
    const revokeNetwork = vi.fn(() => void order.push('network'));
    const declareNetwork = vi.fn();
    const destroyed = { card: vi.fn(), editor: vi.fn() };
    const fake = fakeHost({}, {
      revokeTools, revokeNetwork, declareNetwork,
      editor: { setExtensions: vi.fn(), create: () => ({ destroy: destroyed.editor }) },
      views: new PluginViewRegistry({ document, layer: () => document.body, session: null }),
    });
    fake.host.ui!.floating = () => ({ destroy: destroyed.card });
    const { context, dispose } = createPluginContext(manifest({ network: ['https://api.example.com/*', ' '] }), fake.host, { globals: fake.globals });
    expect(declareNetwork).toHaveBeenCalledWith('my.plugin', ['https://api.example.com/*']);
    const c: Any = context;
    c.ui.command({ id: 'c', name: 'C', run: () => {} });
    c.ui.panel({ id: 'p', name: 'P', render: () => {} });
    const status = c.ui.statusBar({ id: 's', text: () => 'st' });
    c.ui.ribbon({ title: 'R', icon: '<path d="M1 1h2"/>' });
    c.ui.menu({ label: 'M', run: () => {} });
    c.services.provide('my.plugin:svc', {});
    c.markdown.codeBlock('Chart', () => {});
    c.editor.registerExtension([]);
    c.views.register({ id: 'v', name: 'V', render: () => {} });
    c.ui.floating({ id: 'f', title: 'F', render: () => document.createElement('div') });
    c.editor.create({});
    c.onDispose(() => order.push('first'));
    c.lifecycle.add(() => {
      throw new Error('bad disposer');
    });
    c.onDispose(() => order.push('last'));
    const tick = vi.fn();
    c.timers.setInterval(tick, 10);
    c.timers.setTimeout(tick, 10);
    const installed = vi.fn();
    c.events.on('x', installed);
    expect(fake.statusBar.querySelectorAll('.plugin-status-item')).toHaveLength(2);
    expect(status.element.className).toBe('status-button plugin-status-item');
    expect((fake.globals.__sdkCodeBlocks as Map<string, unknown>).has('chart')).toBe(true);
    await dispose();
    expect(order).toEqual(['tools', 'last', 'first', 'network']);
    expect(fake.log.error).toHaveBeenCalledWith('[sdk] dispose', expect.any(Error));
    expect(fake.commands.size).toBe(0);
    expect(fake.panels.size).toBe(0);
    expect(fake.statusBar.children).toHaveLength(0);
    expect(c.services.list()).toEqual([]);
    expect((fake.globals.__sdkCodeBlocks as Map<string, unknown>).size).toBe(0);
    expect(fake.host.views!.has('my.plugin:v')).toBe(false);
    expect(c.lifecycle.signal.aborted).toBe(true);
    expect(destroyed.card).toHaveBeenCalledTimes(1);
    expect(destroyed.editor).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(100);
    expect(tick).not.toHaveBeenCalled();
    c.events.trigger('x');
    expect(installed).not.toHaveBeenCalled();
  });

  it('logs a failing tool revocation and still undoes the rest', async () => {
    const fake = fakeHost({}, { revokeTools: async () => Promise.reject(new Error('gone')) });
    const { context, dispose } = ctxOf(fake);
    g(context, 'ui.command')({ id: 'c', name: 'C', run: () => {} });
    await dispose();
    expect(fake.log.error).toHaveBeenCalledWith('[sdk] revoke tools', expect.any(Error));
    expect(fake.commands.size).toBe(0);
  });

  it('status text that throws shows empty; the item keys count per context', async () => {
    const fake = fakeHost();
    const ui = g(ctxOf(fake).context, 'ui');
    const item = ui.statusBar({ text: () => {
      throw new Error('no');
    } });
    const ribbon = ui.ribbon({ title: 'R', icon: '<path d="M0 0"/><script>alert(1)</script>' });
    await Promise.resolve();
    expect(item.element.textContent).toBe('');
    expect(item.element.dataset.key).toBe('status:my.plugin:0');
    const button = fake.statusBar.querySelector('.plugin-ribbon-item') as HTMLElement;
    expect(button.dataset.key).toBe('status:my.plugin:ribbon:1');
    expect(button.querySelector('script')).toBeNull();
    expect(button.querySelector('path')).not.toBeNull();
    ribbon();
    expect(fake.statusBar.querySelector('.plugin-ribbon-item')).toBeNull();
  });
});

describe('services', () => {
  it('refuses ids of other plugins and duplicates; consumers hear of the provider stopping', async () => {
    const fake = fakeHost();
    const provider = ctxOf(fake);
    const consumer = createPluginContext(manifest({ id: 'other.plugin' }), fake.host, { globals: fake.globals });
    const heard: [string, boolean][] = [];
    g(consumer.context, 'services.onChange')((id: string, on: boolean) => heard.push([id, on]));
    const services = g(provider.context, 'services');
    expect(() => services.provide('other.plugin:x', {})).toThrow('服务 id 必须以 my.plugin 或 my.plugin: 开头');
    expect(() => services.provide('my.pluginx', {})).toThrow('服务 id 必须以 my.plugin');
    services.provide('my.plugin:api', { hello: 1 }, { version: 2 });
    expect(() => services.provide('my.plugin:api', {})).toThrow('服务 my.plugin:api 已被提供');
    expect(g(consumer.context, 'services.get')('my.plugin:api')).toEqual({ id: 'my.plugin:api', version: 2, title: 'my.plugin:api', provider: 'my.plugin', api: { hello: 1 } });
    await provider.dispose();
    expect(heard).toEqual([['my.plugin:api', true], ['my.plugin:api', false]]);
    expect(g(consumer.context, 'services.get')('my.plugin:api')).toBeUndefined();
  });
});

describe('storage keys', () => {
  it('puts scopes, synced scopes and document groups under the plugin prefix', async () => {
    const fake = fakeHost();
    const storage = g(ctxOf(fake).context, 'storage');
    await storage.set('k', 1);
    await storage.scope('a b').set('k', 2);
    await storage.scope('s', { sync: true }).scope('inner').set('k', 3);
    await storage.document('notes/x y.md').set('k', 4);
    await storage.document(null).set('k', 5);
    expect([...fake.kv.keys()]).toEqual([
      'plugin-state:my.plugin:k',
      'plugin-state:my.plugin:a%20b:k',
      'plugin-state:my.plugin:sync:s:inner:k',
      'plugin-state:my.plugin:doc:notes%2Fx%20y.md:k',
      'plugin-state:my.plugin:doc:untitled:k',
    ]);
    expect(await storage.scope('a b').keys()).toEqual(['k']);
    await storage.scope('a b').clear();
    expect(fake.kv.has('plugin-state:my.plugin:a%20b:k')).toBe(false);
    expect(fake.kv.has('plugin-state:my.plugin:k')).toBe(true);
  });
});

describe('settings', () => {
  const fields: SettingField[] = [
    { key: 'token', label: 'Token', type: 'password', secret: true },
    { key: 'mode', label: 'Mode', type: 'select', options: [['a', 'A'], ['b', 'B']] },
  ];

  it('keeps secrets in the secret store; an empty value deletes it and get leaves it out', async () => {
    const secrets = new Map<string, string>();
    const fake = fakeHost({}, {
      secrets: {
        get: async (id, field) => secrets.get(`${id}/${field}`) ?? null,
        set: async (id, field, value) => void secrets.set(`${id}/${field}`, String(value)),
        delete: async (id, field) => void secrets.delete(`${id}/${field}`),
      },
    });
    const settings = g(ctxOf(fake).context, 'settings');
    settings.defineSchema(fields);
    await settings.set({ token: 'abc', mode: 'b' });
    expect(fake.kv.get('sdk-settings:my.plugin')).toEqual({ mode: 'b' });
    expect(await settings.get()).toEqual({ mode: 'b', token: 'abc' });
    await settings.set({ token: '' });
    expect(secrets.size).toBe(0);
    expect(await settings.get()).toEqual({ mode: 'b' });
  });

  it('without a secret store keeps secrets in memory, never in stored settings', async () => {
    const fake = fakeHost();
    const settings = g(ctxOf(fake).context, 'settings');
    settings.defineSchema(fields);
    await settings.set({ token: 'abc' });
    expect(fake.kv.get('sdk-settings:my.plugin')).toEqual({});
    expect(await settings.get()).toEqual({ token: 'abc' });
  });

  it('the manager write moves a stored secret out and notifies listeners', async () => {
    const fake = fakeHost();
    const win: Record<string, unknown> = {};
    fake.globals = win;
    installSdkGlobals(fake.host, win);
    const { context } = ctxOf(fake);
    g(context, 'settings.defineSchema')(fields);
    const changed = vi.fn();
    g(context, 'settings.onChange')(changed);
    fake.kv.set('sdk-settings:my.plugin', { token: 'old', mode: 'a' });
    await (win.__sdkSettingWrite as Any)('my.plugin', { mode: 'b' });
    expect(fake.kv.get('sdk-settings:my.plugin')).toEqual({ mode: 'b' });
    expect(await g(context, 'settings.get')()).toEqual({ mode: 'b', token: 'old' });
    expect(changed).toHaveBeenCalledWith('my.plugin');
    expect((win.__sdkSettingsSchema as Any)('my.plugin').map((f: SettingField) => f.key)).toEqual(['token', 'mode']);
  });
  it('writes made at once, a secret among them, all reach the stored settings', async () => {
    const secrets = new Map<string, string>();
    const fake = fakeHost({}, {
      secrets: {
        get: async (id, field) => secrets.get(`${id}/${field}`) ?? null,
        // The keyring answers after a round trip; the plain write behind it must not start on stale settings.
        set: async (id, field, value) => {
          await new Promise((resolve) => setTimeout(resolve, 5));
          secrets.set(`${id}/${field}`, String(value));
        },
        delete: async (id, field) => void secrets.delete(`${id}/${field}`),
      },
    });
    const settings = g(ctxOf(fake).context, 'settings');
    settings.defineSchema([...fields, { key: 'host', label: 'Host', type: 'text' }]);
    await Promise.all([settings.set({ mode: 'b' }), settings.set({ token: 'abc' }), settings.set({ host: 'h' })]);
    expect(fake.kv.get('sdk-settings:my.plugin')).toEqual({ mode: 'b', host: 'h' });
    expect(await settings.get()).toEqual({ mode: 'b', host: 'h', token: 'abc' });
  });
});

describe('settings entry points of the page', () => {
  it('renders the form into an element and saves each change; a plugin without fields gets a toast', async () => {
    const notices: string[] = [];
    const fake = fakeHost({}, {});
    fake.host.ui!.notice = (text) => void notices.push(text);
    const win: Record<string, unknown> = {};
    fake.globals = win;
    installSdkGlobals(fake.host, win);
    g(ctxOf(fake).context, 'settings.defineSchema')([{ key: 'on', label: 'On', type: 'boolean' }]);
    const element = document.createElement('div');
    await (win.__sdkSettingsInto as Any)('my.plugin', element);
    expect(element.querySelector('.sdk-settings-note')!.textContent).toMatch(/修改后自动保存。|Changes are saved automatically\./);
    const box = element.querySelector<HTMLInputElement>('input[type=checkbox]')!;
    box.checked = true;
    box.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(fake.kv.get('sdk-settings:my.plugin')).toEqual({ on: true }));
    expect(await (win.__sdkOpenSettings as Any)('other.plugin')).toBe(false);
    expect(notices).toEqual(['该插件没有声明设置项']);
  });
});

describe('http', () => {
  it('checks the declaration and the host, and json reports failures with the status', async () => {
    const request = vi.fn(async () => ({ status: 404, headers: {}, body: 'x'.repeat(300) }));
    const noNetwork = ctxOf(fakeHost({}, { http: { request } }), manifest({ network: [''] })).context;
    await expect(g(noNetwork, 'http.request')('https://a/')).rejects.toThrow('插件未在 manifest.network 里声明任何域名');
    const noHost = ctxOf(fakeHost(), manifest({ network: ['https://a/*'] })).context;
    await expect(g(noHost, 'http.request')('https://a/')).rejects.toThrow('当前宿主不支持插件网络访问');
    const { context } = ctxOf(fakeHost({}, { http: { request } }), manifest({ network: ['https://a/*'] }));
    await expect(g(context, 'http.json')('https://a/x')).rejects.toThrow(`HTTP 404: ${'x'.repeat(200)}`);
    expect(request).toHaveBeenCalledWith('my.plugin', ['https://a/*'], 'https://a/x', expect.objectContaining({ signal: expect.any(AbortSignal) }));
    request.mockResolvedValueOnce({ status: 200, headers: {}, body: '{"a":1}' });
    await expect(g(context, 'http.json')('https://a/x')).resolves.toEqual({ a: 1 });
  });
});

describe('search', () => {
  it('clamps the limit to 100 and falls back to the line search without an index', async () => {
    const files: Record<string, string> = {};
    for (let i = 0; i < 150; i++) files[`n${String(i).padStart(3, '0')}.md`] = `intro\nword ${i}`;
    const asked: number[] = [];
    const indexed = fakeHost(files, {
      search: { query: async (_text: string, max: number) => (asked.push(max), Object.keys(files).map((path) => ({ path, score: 1 }))) } as Any,
    });
    const results = await g(ctxOf(indexed).context, 'search.query')('word', { limit: 500 });
    expect(results).toHaveLength(100);
    expect(asked).toEqual([100]);
    expect(results[0]).toMatchObject({ path: 'n000.md', line: 2, text: 'word 0', title: 'n000', score: 1 });
    const fallback = await g(ctxOf(fakeHost(files, { search: { query: () => null } })).context, 'search.query')('word', { limit: 3 });
    expect(fallback.map((r: Any) => r.score)).toEqual([0, 0, 0]);
  });
});

describe('events, timers and i18n', () => {
  it('isolates event handlers; once runs once', () => {
    const fake = fakeHost();
    const events = g(ctxOf(fake).context, 'events');
    const seen: string[] = [];
    events.on('e', () => {
      throw new Error('x');
    });
    events.on('e', (v: string) => seen.push(v));
    events.once('e', (v: string) => seen.push(`once ${v}`));
    events.trigger('e', 1);
    events.trigger('e', 2);
    expect(seen).toEqual([1, 'once 1', 2]);
    expect(fake.log.error).toHaveBeenCalledWith('[sdk] event', 'event:e', expect.any(Error));
  });

  it('debounce runs once after the last call; throttle runs at once, then once with the latest arguments', () => {
    vi.useFakeTimers();
    let clock = 0;
    const fake = fakeHost();
    const timers = g(createPluginContext(manifest(), fake.host, { now: () => clock, globals: {} }).context, 'timers');
    const debounced = vi.fn();
    const d = timers.debounce(debounced, 100);
    d(1);
    vi.advanceTimersByTime(50);
    d(2);
    vi.advanceTimersByTime(99);
    expect(debounced).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(debounced.mock.calls).toEqual([[2]]);
    expect(fake.measured).toEqual(['my.plugin debounce']); // measured once, under its own label
    const throttled = vi.fn();
    const t = timers.throttle(throttled, 100);
    t('a');
    clock = 10;
    t('b');
    t('c');
    expect(throttled.mock.calls).toEqual([['a']]);
    clock = 100;
    vi.advanceTimersByTime(90);
    expect(throttled.mock.calls).toEqual([['a'], ['c']]);
    expect(fake.measured).toEqual(['my.plugin debounce', 'my.plugin throttle']);
    t('d');
    d(3);
    d.cancel();
    t.cancel();
    vi.advanceTimersByTime(500);
    expect(throttled.mock.calls).toEqual([['a'], ['c']]);
    expect(debounced).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['zh_CN', { 'zh-cn': '简', zh: '中', en: 'E' }, '简'],
    ['zh-TW', { zh: '中', en: 'E' }, '中'],
    ['fr', { zh: '中', en: 'E' }, 'E'],
    ['zh', { zh: '  ', en: 'E' }, 'E'],
    ['de', {}, 'key'],
  ])('t(%s) picks the right text', (language, translations, expected) => {
    expect(translate(language, 'key', translations)).toBe(expected);
  });
});

describe('views', () => {
  it('opens multi-instance tabs by instance, reports failures and restores restorable tabs', async () => {
    const session = new Map<string, string>();
    const storage = { getItem: (k: string) => session.get(k) ?? null, setItem: (k: string, v: string) => void session.set(k, v), removeItem: (k: string) => void session.delete(k) };
    const layer = document.createElement('div');
    document.body.append(layer);
    const views = new PluginViewRegistry({ document, layer: () => layer, session: storage });
    const fake = fakeHost({}, { views });
    const { context, dispose } = ctxOf(fake);
    const closed = vi.fn();
    window.addEventListener('velk:plugin-view-closed', closed);
    g(context, 'views.register')({ id: 'board', name: 'Board', multiInstance: true, restoreOnReload: true, render: (body: HTMLElement) => void (body.textContent = 'board') });
    g(context, 'views.register')({ id: 'bad', name: 'Bad', render: () => {
      throw new Error('boom');
    } });
    expect(g(context, 'views.open')('board', { instanceId: 'one', title: 'One' })).toBe('my.plugin:board::one');
    expect(layer.textContent).toContain('board');
    expect(g(context, 'views.active')()).toMatchObject({ kind: 'plugin', key: 'my.plugin:board', instanceId: 'one', title: 'One' });
    g(context, 'views.open')('bad');
    expect(layer.querySelector('.plugin-view-body')!.textContent).toBe('Plugin view failed: boom');
    expect(JSON.parse(session.get('velk.view-tabs')!)).toEqual([{ id: 'my.plugin:board', instanceId: 'one', title: 'One' }]);
    g(context, 'views.close')();
    expect(closed).toHaveBeenCalledTimes(1);
    expect(g(context, 'views.active')().id).toBe('my.plugin:board::one');
    expect(session.get('velk.active-view-tab')).toBe('my.plugin:board::one');
    // A reload: a new registry reads the session and reopens the tab once the view registers.
    const again = new PluginViewRegistry({ document, layer: () => layer, session: storage });
    await dispose();
    const second = ctxOf(fakeHost({}, { views: again })).context;
    g(second, 'views.register')({ id: 'board', name: 'Board', multiInstance: true, restoreOnReload: true, render: () => {} });
    expect(again.list().map((t) => t.id)).toEqual(['my.plugin:board::one']);
    expect(again.active().id).toBe('my.plugin:board::one');
    window.removeEventListener('velk:plugin-view-closed', closed);
  });
});

describe('file tree, diagrams and jumps', () => {
  async function treeWithPlugin() {
    const root: TreeNode = { name: 'w', path: '', kind: 'directory', children: [
      { name: 'docs', path: 'docs', kind: 'directory', children: [] },
      { name: 'a.md', path: 'a.md', kind: 'file' },
      { name: 'b.md', path: 'b.md', kind: 'file' },
    ] };
    const menus: MenuItem[][] = [];
    const workspace = { id: 'w1', kind: 'folder', name: 'w', tree: async () => root } as unknown as Workspace;
    const sidebar = new Sidebar({ ...sidebarTestHost(workspace, document), openMenu: (items) => void menus.push(items) });
    document.body.replaceChildren(sidebar.element);
    sidebar.setWorkspace(workspace);
    for (let i = 0; i < 50 && !sidebar.element.querySelector('.tree-row'); i++) await new Promise((resolve) => setTimeout(resolve, 0));
    const fake = fakeHost();
    fake.host.ui!.fileTreeMenu = (_id, provider) => sidebar.extensions.addMenu(provider);
    fake.host.ui!.decorateFileTree = (_id, provider) => ({ refresh: () => sidebar.extensions.refresh(), dispose: sidebar.extensions.addDecoration(provider) });
    const row = (path: string) => sidebar.element.querySelector<HTMLElement>(`.tree-row[data-path="${path}"]`)!;
    const openMenu = (path: string): MenuItem[] => {
      (row(path).querySelector('.tree-more') as HTMLElement).click();
      return menus.at(-1)!;
    };
    return { sidebar, fake, row, openMenu, ...ctxOf(fake) };
  }
  const pluginsOf = (menu: MenuItem[]) => menu.find((item) => item.label === 'Plugins')?.submenu as MenuItem[] | undefined;

  it('adds menu items for the rows they apply to, isolates throws and removes them at disposal', async () => {
    const t = await treeWithPlugin();
    const ran: unknown[] = [];
    const c: Any = t.context;
    c.ui.fileTreeMenu((item: Any) => (item.kind === 'file' ? { label: `Stats of ${item.name}`, run: (it: Any) => ran.push(it) } : null));
    c.ui.fileTreeMenu({ label: 'Folder only', when: 'folder', run: () => {} });
    c.ui.fileTreeMenu(() => {
      throw new Error('bad menu');
    });
    expect(() => c.ui.fileTreeMenu({ run: () => {} })).toThrow(TypeError);
    expect(pluginsOf(t.openMenu('a.md'))?.map((i) => i.label)).toEqual(['Stats of a.md']);
    expect(pluginsOf(t.openMenu('docs'))?.map((i) => i.label)).toEqual(['Folder only']);
    expect(t.fake.log.error).toHaveBeenCalledWith('[sdk]', 'fileTreeMenu', expect.any(Error));
    pluginsOf(t.openMenu('a.md'))![0]!.run!();
    expect(ran).toEqual([{ path: 'a.md', name: 'a.md', kind: 'file', isFolder: false }]);
    await t.dispose();
    expect(pluginsOf(t.openMenu('a.md'))).toBeUndefined();
  });

  it('decorates rows, draws again on refresh, drops unsafe values and is gone after disposal', async () => {
    const t = await treeWithPlugin();
    let count = 1;
    const c: Any = t.context;
    const handle = c.ui.decorateFileTree((item: Any) => item.path === 'a.md'
      ? { badge: count, color: 'red', title: 'Has tasks', className: 'has-tasks', icon: '<path d="M1 1h4" onclick="x()"/>' }
      : { color: 'url(https://x)', className: 'a b' });
    const a = () => t.row('a.md');
    expect(a().querySelector('.tree-plugin-badge')?.textContent).toBe('1');
    expect(a().classList.contains('has-tasks')).toBe(true);
    const icon = a().querySelector<HTMLElement>('.tree-plugin-icon')!;
    expect([icon.style.color, icon.title, icon.querySelector('path')?.hasAttribute('onclick')]).toEqual(['red', 'Has tasks', false]);
    const b = t.row('b.md');
    expect([b.querySelector<HTMLElement>('.tree-icon')!.style.color, b.className]).toEqual(['', 'tree-row']);
    count = 7;
    handle.refresh();
    expect(a().querySelector('.tree-plugin-badge')?.textContent).toBe('7');
    await t.dispose();
    expect([a().querySelector('.tree-plugin-badge, .tree-plugin-icon'), a().classList.contains('has-tasks')]).toEqual([null, false]);
  });

  it('wraps a plugin diagram with the toolbar and unwraps it at disposal', async () => {
    const fake = fakeHost({}, { markdown: { diagramControls } });
    const { context, dispose } = ctxOf(fake);
    const holder = document.createElement('div');
    const svg = document.createElement('div');
    holder.append(svg);
    document.body.append(holder);
    (context as Any).markdown.diagramControls(svg);
    expect(svg.parentElement?.className).toBe('md-diagram md-plugin-diagram');
    expect(svg.parentElement?.querySelector('.md-diagram-toolbar, [class*="toolbar"]')).not.toBeNull();
    await dispose();
    expect(svg.parentElement).toBe(holder);
  });

  it('jumpTo records the current and the clamped target position before moving there', () => {
    const recordJump = vi.fn();
    const fake = fakeHost();
    fake.host.active!.recordJump = recordJump;
    const { context } = ctxOf(fake);
    fake.view.dispatch({ selection: { anchor: 3 } });
    (context as Any).active.jumpTo(500);
    expect(recordJump).toHaveBeenCalledWith(3, 11);
    expect(fake.view.state.selection.main.head).toBe(11);
  });
});

describe('the examples of the plugin guides', () => {
  // Each guide's code examples run as written: a full plugin as its main.js, a fragment as
  // the body of `activate(ctx)`.
  const guides = import.meta.glob<string>('../../content/*/Velk Guides/开发者文档/PLUGIN-*.md', { query: '?raw', import: 'default', eager: true });
  const blocks = (text: string, lang: string) => [...text.matchAll(new RegExp('```' + lang + '\\n([\\s\\S]*?)```', 'g'))].map((m) => m[1]!);
  const activateOf = (code: string) => {
    const module: { exports: Any } = { exports: {} };
    new Function('module', 'exports', code.includes('module.exports') ? code : `module.exports = { activate(ctx) {\n${code}\n} };`)(module, module.exports);
    return module.exports.activate as (ctx: VelkPluginContext) => unknown;
  };

  it('finds the guides in both languages', () => {
    expect(Object.keys(guides).filter((p) => p.includes('/en/')).length).toBe(2);
    expect(Object.keys(guides).filter((p) => p.includes('/zh/')).length).toBe(2);
  });

  for (const [path, text] of Object.entries(guides)) {
    const name = path.replace(/^.*content\//, '');
    it(`${name}: its manifest is an SDK manifest and every example activates and works`, async () => {
      for (const json of blocks(text, 'json')) expect(JSON.parse(json)).toMatchObject({ sdk: 1 });
      const examples = blocks(text, 'js');
      expect(examples.length).toBeGreaterThan(0);
      for (const code of examples) {
        const fake = fakeHost();
        const { context } = ctxOf(fake, manifest({ permissions: [] }));
        await activateOf(code)(context);
        if (code.includes('statusBar')) {
          // the word-goal example: two words of "hello world" against the goal
          expect(fake.statusBar.textContent).toMatch(/^2 \/ 1000 (words|字)$/);
          await (context as Any).settings.set({ goal: 5 });
          await new Promise((resolve) => setTimeout(resolve, 0));
          expect(fake.statusBar.textContent).toMatch(/^2 \/ 5 (words|字)$/);
        }
        if (code.includes('codeBlock')) {
          const handler = (fake.globals.__sdkCodeBlocks as Map<string, (s: string, el: HTMLElement) => void>).get('counter')!;
          const el = document.createElement('div');
          handler('a\nb\nc', el);
          expect(el.textContent).toMatch(/^3 (lines|行)$/);
        }
      }
    });
  }
});
