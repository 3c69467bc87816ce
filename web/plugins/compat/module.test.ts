import { afterEach, describe, expect, it, vi } from 'vitest';
import { compatFixture } from './test-support';

type Mod = Record<string, any>;

afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

function moduleOf(fixture = compatFixture()): Mod {
  return fixture.registry.compatModuleFactory!('p', fixture.registry) as Mod;
}

describe('module exports', () => {
  it('every class constructs with and without new, passes instanceof, and can be subclassed', () => {
    const fixture = compatFixture();
    const mod = moduleOf(fixture);
    const div = () => document.createElement('div');
    const args: Record<string, () => unknown[]> = {
      Setting: () => [div()], TextComponent: () => [div()], SearchComponent: () => [div()], TextAreaComponent: () => [div()],
      MomentFormatComponent: () => [div()], ToggleComponent: () => [div()], DropdownComponent: () => [div()],
      SliderComponent: () => [div()], ButtonComponent: () => [div()], ExtraButtonComponent: () => [div()],
      ColorComponent: () => [div()], ProgressBarComponent: () => [div()], DisplayValueComponent: () => [div()],
      SettingGroup: () => [div()], MarkdownRenderChild: () => [div()], SecretComponent: () => [div()],
      Notice: () => ['hello'], AbstractTextComponent: () => [document.createElement('input')],
      AbstractInputSuggest: () => [{}, document.createElement('input')],
      Workspace: () => [{}, { vault: fixture.app.vault, editor: fixture.app.editor, activePath: () => null }],
    };
    const classes = Object.keys(mod).filter((k) => typeof mod[k] === 'function' && /^[A-Z]/.test(k));
    expect(classes).toEqual(expect.arrayContaining(['Plugin', 'Modal', 'Notice', 'Setting', 'Vault', 'TFile', 'MarkdownView', 'ItemView', 'Component', 'Events', 'MarkdownRenderer', 'StringValue', 'WorkspaceLeaf']));
    for (const name of classes) {
      const Cls = mod[name];
      const a = args[name]?.() ?? [];
      expect(new Cls(...a), name).toBeInstanceOf(Cls);
      expect(Cls(...args[name]?.() ?? []), `${name} called`).toBeInstanceOf(Cls);
      const Sub: any = class extends Cls { extra = 1; };
      const sub = new Sub(...(args[name]?.() ?? []));
      expect(sub instanceof Cls && sub.extra === 1, `${name} subclass`).toBe(true);
    }
  });

  it('answers the interface version and compares versions by major and minor', () => {
    const mod = moduleOf();
    expect(mod.apiVersion).toBe('1.14.4');
    expect(mod.__esModule).toBe(true);
    expect([['1.15.0', false], ['1.4.0', true], ['1.14.9', true], ['0.9', true], ['2.0.0', false]].map(([v]) => mod.requireApiVersion(v)))
      .toEqual([false, true, true, true, false]);
  });

  it('installs the globals before a plugin starts', () => {
    const fixture = compatFixture();
    const { app } = fixture;
    const w = window as any;
    moduleOf(fixture);
    expect(w.app.vault).toBe(app.vault);
    expect(w.CodeMirror.version).toBe('5.65.16');
    expect(w.CodeMirror.Pos(2, 3)).toEqual({ line: 2, ch: 3 });
    expect(w.i18next.t('x')).toBe('x');
    expect(w.activeDocument).toBe(document);
    expect(document.querySelectorAll('.obsidian-chrome-layer')).toHaveLength(3);
    expect(document.querySelector('.notice-container')).not.toBeNull();
  });
});

// A small plugin in the other application's style, loaded through the registry.
const FIXTURE = `
const { Plugin, Notice, PluginSettingTab, Setting, ItemView } = require('obsidian');
class CountView extends ItemView {
  getViewType() { return 'count-view'; }
  getDisplayText() { return 'Counter'; }
  async onOpen() { this.contentEl.textContent = 'count view'; }
  async onClose() { globalThis.__log.push('view closed'); }
}
class Tab extends PluginSettingTab {
  display() { new Setting(this.containerEl).setName('Greeting').addText((t) => t.setValue('hi')); }
}
module.exports = class Fixture extends Plugin {
  async onload() {
    const data = await this.loadData();
    this.addCommand({ id: 'read', name: 'Read note', callback: async () => {
      const file = this.app.vault.getAbstractFileByPath('a.md');
      new Notice('read: ' + await this.app.vault.read(file));
    } });
    this.addSettingTab(new Tab(this.app, this));
    this.registerMarkdownCodeBlockProcessor('count', (source, el) => { el.textContent = 'n=' + source.length; });
    this.registerView('count-view', (leaf) => new CountView(leaf));
    this.registerDomEvent(document, 'fixture-ping', () => globalThis.__log.push('ping'));
    this.registerInterval(window.setInterval(() => globalThis.__log.push('tick'), 10));
    this.register(() => globalThis.__log.push('teardown'));
    this.addRibbonIcon('dice', 'Roll', () => {});
    await this.saveData({ runs: ((data && data.runs) || 0) + 1 });
  }
  onunload() { globalThis.__log.push('onunload'); }
};`;

describe('a plugin written for the other application', () => {
  it('loads, runs its command, renders its block, opens its view, and unloads leaving nothing', async () => {
    const fixture = compatFixture({ 'a.md': 'alpha' });
    const { registry, app } = fixture;
    (globalThis as any).__log = [];
    await app.vault.refresh();
    await registry.load({ id: 'fx', name: 'Fixture', version: '1.0.0' }, FIXTURE, '', '{"runs":2}');

    expect(registry.getCommand('fx:read')?.name).toBe('Fixture: Read note');
    expect(app.commands.commands['fx:read']?.name).toBe('Fixture: Read note');
    expect(fixture.stored.get('plugin-data:fx')).toBe('{"runs":3}');
    expect(registry.settingTabs).toHaveLength(1);

    registry.executeCommandById('fx:read');
    await vi.waitFor(() => expect(document.querySelector('.notice-container .notice')?.textContent).toBe('read: alpha'));

    const mod = registry.compatModuleFactory!('fx', registry) as Mod;
    const el = document.createElement('div');
    await mod.MarkdownRenderer.render(app, '```count\nabc\n```', el, 'a.md', null);
    expect(el.querySelector('.markdown-rendered .block-language-count')?.textContent).toBe('n=3');

    const leaf = app.workspace.getRightLeaf(false);
    await leaf.setViewState({ type: 'count-view' });
    const pane = document.querySelector('.obsidian-view-pane')!;
    expect(pane.querySelector('.obsidian-view-pane-title')?.textContent).toBe('Counter');
    expect(pane.querySelector('.view-content')?.textContent).toBe('count view');
    const close = pane.querySelector<HTMLButtonElement>('.obsidian-view-pane-close')!;
    expect([close.textContent, close.getAttribute('aria-label')]).toEqual(['×', '关闭']);
    close.click();
    await vi.waitFor(() => expect(document.querySelector('.obsidian-view-pane')).toBeNull());
    expect((globalThis as any).__log).toContain('view closed');

    await leaf.setViewState({ type: 'count-view' });
    (globalThis as any).__log = [];
    await registry.unloadById('fx');
    expect((globalThis as any).__log.slice(0, 2)).toEqual(['onunload', 'view closed']);
    expect((globalThis as any).__log).toContain('teardown');
    (globalThis as any).__log = [];
    document.dispatchEvent(new Event('fixture-ping'));
    await new Promise((r) => setTimeout(r, 30));
    expect((globalThis as any).__log).toEqual([]);
    expect(registry.getCommand('fx:read')).toBeUndefined();
    expect(app.commands.commands['fx:read']).toBeUndefined();
    expect(registry.markdownRenderer.codeBlockProcessors.size).toBe(0);
    expect(registry.settingTabs).toHaveLength(0);
    expect(document.querySelectorAll('.side-dock-ribbon-action, .obsidian-view-pane')).toHaveLength(0);
    expect(app.workspace.viewTypes.has('count-view')).toBe(false);
  });

  it('refuses a module outside the map', async () => {
    const { registry } = compatFixture();
    await expect(registry.load({ id: 'fs', name: 'Fs', version: '1' }, "require('fs'); module.exports = class {}")).rejects.toThrow(/requires "fs" which is not available/);
  });

  it('mounts the side view in the right panel when there is one', async () => {
    const mounted: string[] = [];
    const fixture = compatFixture({}, { rightPanel: { mount: (key, name) => void mounted.push(`${key}|${name}`), remove: (key) => void mounted.push(`-${key}`) } });
    const mod = moduleOf(fixture);
    fixture.app.workspace.registerViewType('v', (leaf) => new (class extends mod.ItemView { getViewType() { return 'v'; } } as any)(leaf));
    await fixture.app.workspace.getRightLeaf(false).setViewState({ type: 'v' });
    fixture.app.workspace.detachLeavesOfType('v');
    await vi.waitFor(() => expect(mounted).toEqual(['obsidian-view:v|Plugin', '-obsidian-view:v']));
  });
});

describe('notices and modals', () => {
  it('a notice called without new shows in the container for 5 s', () => {
    vi.useFakeTimers();
    const mod = moduleOf();
    const n = mod.Notice('saved');
    expect(n).toBeInstanceOf(mod.Notice);
    expect(document.querySelector('.notice-container .notice')?.textContent).toBe('saved');
    vi.advanceTimersByTime(4999);
    expect(document.querySelector('.notice')).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.querySelector('.notice')).toBeNull();
  });

  it('Escape closes only the topmost modal; a press on the backdrop closes that one', () => {
    const mod = moduleOf();
    const closed: string[] = [];
    const make = (name: string) => {
      const m = new (class extends mod.Modal { onClose() { closed.push(name); } } as any)({});
      m.setTitle(name);
      m.open();
      return m;
    };
    make('first');
    const second = make('second');
    expect([...document.querySelectorAll('.modal-backdrop > .modal .modal-title')].map((e) => e.textContent)).toEqual(['first', 'second']);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(closed).toEqual(['second']);
    expect(second.containerEl.isConnected).toBe(false);
    const backdrop = document.querySelector('.modal-backdrop')!;
    backdrop.querySelector('.modal')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(closed).toEqual(['second']);
    backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(closed).toEqual(['second', 'first']);
  });

  it('settings rows, suggest lists and confirmations use their class names and texts', async () => {
    const mod = moduleOf();
    const host = document.createElement('div');
    let toggled: boolean | null = null;
    new mod.Setting(host).setName('N').setDesc('D').setHeading().addToggle((t: any) => t.onChange((v: boolean) => (toggled = v))).addButton((b: any) => b.setButtonText('Go').setCta().setWarning());
    expect(host.querySelector('.setting-item.setting-item-heading .setting-item-info .setting-item-name')?.textContent).toBe('N');
    expect(host.querySelector('.setting-item-description')?.textContent).toBe('D');
    host.querySelector<HTMLElement>('.setting-item-control .checkbox-container')!.click();
    expect(toggled).toBe(true);
    expect(host.querySelector('button.mod-cta.mod-warning')?.textContent).toBe('Go');
    expect(new mod.MomentFormatComponent(host).inputEl.placeholder).toBe('YYYY-MM-DD');

    const suggest = new (class extends mod.FuzzySuggestModal { getItems() { return ['apple', 'banana']; } getItemText(s: string) { return s; } } as any)({});
    suggest.open();
    expect(suggest.inputEl.placeholder).toBe('Type to search…');
    await vi.waitFor(() => expect(document.querySelectorAll('.suggest-list .suggest-item')).toHaveLength(2));
    suggest.close();

    new mod.ConfirmationModal({}, 'Sure?', 'really', () => {}).open();
    expect([...document.querySelectorAll('.modal-button-container button')].map((b) => b.textContent)).toEqual(['Continue', 'Cancel']);
  });
});

describe('requests, secrets and tracing', () => {
  it('requestUrl answers status, text, json and bytes; request fails on a bad status only when asked', async () => {
    const calls: string[] = [];
    const fixture = compatFixture({}, { request: async (id, url, init) => { calls.push(`${id} ${init.method} ${url}`); return { status: url.endsWith('/404') ? 404 : 200, headers: { a: 'b' }, body: '{"ok":true}' }; } });
    const mod = fixture.registry.compatModuleFactory!('plug', fixture.registry) as Mod;
    const answer = await mod.requestUrl({ url: 'https://x.test/', method: 'POST', body: 'x' });
    expect([answer.status, answer.text, answer.json, answer.headers.a, answer.arrayBuffer().byteLength]).toEqual([200, '{"ok":true}', { ok: true }, 'b', 11]);
    expect((await mod.requestUrl('https://x.test/404')).status).toBe(404);
    expect(await mod.request('https://x.test/404')).toBe('{"ok":true}');
    await expect(mod.request({ url: 'https://x.test/404', throw: true })).rejects.toThrow('Request failed, status 404');
    expect(calls[0]).toBe('plug POST https://x.test/');
  });

  it('saved data that cannot be written is logged, and secrets go to the given store', async () => {
    const kept = new Map<string, string>();
    const fixture = compatFixture({}, {
      persist: async () => { throw new Error('disk full'); },
      secrets: { get: async (n) => kept.get(n) ?? null, set: async (n, v) => void kept.set(n, v), delete: async (n) => void kept.delete(n) },
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await fixture.registry.load({ id: 'd', name: 'D', version: '1' }, "const { Plugin } = require('obsidian'); module.exports = class extends Plugin { async onload() { await this.saveData({ a: 1 }); } }");
    expect(error.mock.calls.some((c) => c[0] === '[obsidian] persist')).toBe(true);
    expect(await (fixture.registry.getLoaded('d')!.instance as any).loadData()).toEqual({ a: 1 });
    error.mockRestore();
    await fixture.app.secretStorage.setSecret('token', 's3cret');
    expect(kept.get('token')).toBe('s3cret');
    expect(await fixture.app.secretStorage.getSecret('token')).toBe('s3cret');
  });

  it('with tracing on, missing members of the module, the app and the editor are named', () => {
    (window as any).__obsidianTrace = true;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const fixture = compatFixture();
      const mod = fixture.registry.compatModuleFactory!('t', fixture.registry) as Mod;
      void (fixture.registry as any).traced(mod).NoSuchThing;
      const app = fixture.registry.app as any;
      void app.noSuchMember;
      void app.editor.noSuchMethod;
      expect(warn.mock.calls.map((c) => c.join(' '))).toEqual(['[obsidian-missing] NoSuchThing', '[app-missing] noSuchMember', '[editor-missing] noSuchMethod']);
    } finally {
      delete (window as any).__obsidianTrace;
      warn.mockRestore();
    }
  });
});
