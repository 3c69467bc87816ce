// The registry of loaded plugins (`window.plugins`): it evaluates a package, runs its
// plugin, and keeps everything a plugin registers under its id so that unloading removes
// all of it.
import { isSdkManifest, messageOf, pluginDisplayName, type VelkManifest } from './manifest';
import type { SdkHostAdapter } from './native-loader';

export interface LoadedPlugin {
  manifest: VelkManifest;
  instance: unknown;
  unload(): void | Promise<void>;
}

export interface PluginCommandRecord {
  id: string;
  name: string;
  callback?: () => unknown;
  checkCallback?: (checking: boolean) => unknown;
  editorCallback?: (...args: unknown[]) => unknown;
  hotkeys?: unknown[];
  hotkey?: unknown;
  pluginId?: string;
}

export interface RibbonIcon {
  pluginId: string;
  icon: string;
  title: string;
  cb: (event: MouseEvent) => unknown;
  el: HTMLElement;
}

type Listener = (...args: unknown[]) => unknown;

/** A small named-event emitter for plugins. */
export class PluginEvents {
  private readonly listeners = new Map<string, Set<Listener>>();
  on(name: string, fn: Listener): () => void {
    let set = this.listeners.get(name);
    if (!set) this.listeners.set(name, (set = new Set()));
    set.add(fn);
    return () => this.off(name, fn);
  }
  off(name: string, fn: Listener): void {
    this.listeners.get(name)?.delete(fn);
  }
  trigger(name: string, ...args: unknown[]): void {
    for (const fn of [...(this.listeners.get(name) ?? [])]) {
      try {
        fn(...args);
      } catch (error) {
        console.error('[plugins]', error);
      }
    }
  }
}

/** Post-processors and code-block processors of the compatibility renderer, by plugin. */
/** A handler of the page-wide fenced code table (`__sdkCodeBlocks`), as the editor calls it. */
type PageCodeBlockHandler = (source: string, element: HTMLElement, context: { mode: 'editor' | 'export' }) => void | Promise<void>;

export class CompatMarkdownRenderer {
  readonly codeBlockProcessors = new Map<string, { pluginId: string; fn: Listener }>();
  readonly postProcessors: { pluginId: string; fn: Listener }[] = [];
  removePlugin(pluginId: string): void {
    for (const [lang, entry] of [...this.codeBlockProcessors]) if (entry.pluginId === pluginId) this.codeBlockProcessors.delete(lang);
    for (let i = this.postProcessors.length - 1; i >= 0; i--) if (this.postProcessors[i]!.pluginId === pluginId) this.postProcessors.splice(i, 1);
  }
}

/** The other application's plugin list as compatibility plugins see it. */
export interface CompatPluginList {
  enabledPlugins: Set<string>;
  manifests: Record<string, VelkManifest>;
  plugins: Record<string, unknown>;
  restrictedMode: false;
  getPlugin(id: string): unknown;
  enablePlugin(id: string): Promise<boolean>;
  disablePlugin(id: string): Promise<boolean>;
  isEnabled(id: string): boolean;
}

/** Builds the compatibility module a plugin gets from `require("obsidian")`. */
export type CompatModuleFactory = (pluginId: string, registry: PluginRegistry) => Record<string, unknown>;

export interface PluginRegistryOptions {
  hostApp: unknown;
  document?: Document;
  /** The module map offered to `require` (besides the compatibility module). */
  modules?: Record<string, unknown>;
  /** Saved data of compatibility plugins (`plugin-data:<id>`). */
  data?: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void> };
  /** Switching a plugin from inside the compatibility list. */
  setEnabled?: (id: string, on: boolean) => Promise<unknown>;
  notice?: (text: string, timeout?: number) => void;
  language?: () => string;
}

type PluginClass = new (app: unknown, manifest: VelkManifest) => {
  manifest?: VelkManifest;
  onload?: () => unknown;
  onunload?: () => unknown;
  unload?: () => unknown;
};

export class PluginRegistry {
  readonly hostApp: unknown;
  readonly plugins = new Map<string, LoadedPlugin>();
  readonly commands = new Map<string, PluginCommandRecord>();
  readonly editorExtensions: unknown[] = [];
  readonly extensionOwners: string[] = [];
  readonly markdownPostProcessors: { fn: Listener; pluginId: string }[] = [];
  readonly settingTabs: { pluginId: string; tab: unknown }[] = [];
  readonly ribbonIcons: RibbonIcon[] = [];
  readonly statusBarItems: { pluginId: string; el: HTMLElement }[] = [];
  statusBarItemCount = 0;
  readonly events = new PluginEvents();
  readonly dataStore = new Map<string, unknown>();
  readonly markdownRenderer = new CompatMarkdownRenderer();
  readonly moduleMapAlias: Record<string, unknown>;
  readonly registry: CompatPluginList;
  /** The compatibility application object handed to plugin classes (the host application until one is set). */
  app: unknown;
  sdkHost: SdkHostAdapter | null = null;
  loadingId: string | null = null;
  /** Tells the native freeze watchdog whose code runs (loading, commands); none in tests. */
  activity: { run<T>(pluginId: string, fn: () => T): T } | null = null;
  /** The application's visible status bar and its list of plugin status items; none in tests. */
  statusBarHost: { element(): HTMLElement | null; visible(key: string): boolean; register(key: string, name: string, element: HTMLElement): () => void } | null = null;
  private readonly statusBarForgets = new WeakMap<HTMLElement, () => void>();
  /** Manifests of the compatibility plugins whose onload runs. */
  private readonly loadingManifests = new Map<string, VelkManifest>();
  /** The compatibility plugin behind each handler it put into the page-wide code-block table. */
  private readonly pageCodeBlockOwners = new WeakMap<object, string>();
  /** Set by the compatibility layer; without it `require("obsidian")` is refused. */
  compatModuleFactory: CompatModuleFactory | null = null;
  /** Set by the compatibility layer: awaited before each such plugin's code runs. */
  beforeCompatLoad: (() => Promise<void>) | null = null;
  private readonly doc: Document;
  private readonly options: PluginRegistryOptions;

  constructor(options: PluginRegistryOptions) {
    this.options = options;
    this.hostApp = options.hostApp;
    this.app = options.hostApp;
    this.doc = options.document ?? document;
    this.moduleMapAlias = options.modules ?? {};
    const plugins: Record<string, unknown> = {};
    this.registry = {
      enabledPlugins: new Set(),
      manifests: {},
      plugins,
      restrictedMode: false,
      getPlugin: (id) => plugins[id] ?? null,
      enablePlugin: async (id) => {
        await this.options.setEnabled?.(id, true);
        return this.plugins.has(id);
      },
      disablePlugin: async (id) => {
        await this.options.setEnabled?.(id, false);
        return !this.plugins.has(id);
      },
      isEnabled: (id) => this.registry.enabledPlugins.has(id),
    };
  }

  // ---- loading ----

  /** Runs plugin code (its synchronous part) as that plugin's, for the freeze watchdog. */
  asPlugin<T>(pluginId: string, fn: () => T): T {
    return this.activity && pluginId ? this.activity.run(pluginId, fn) : fn();
  }

  async load(manifest: VelkManifest, code: string, styles = '', data?: unknown): Promise<LoadedPlugin> {
    const id = manifest.id;
    if (this.plugins.has(id)) throw new Error(`plugin ${id} already loaded`);
    if (isSdkManifest(manifest) && this.sdkHost) return this.loadNative(manifest, code, styles, this.sdkHost);
    return this.loadCompat(manifest, code, styles, data);
  }

  private async loadNative(manifest: VelkManifest, code: string, styles: string, host: SdkHostAdapter): Promise<LoadedPlugin> {
    const id = manifest.id;
    this.putStyle(id, styles);
    try {
      const { loadNativePlugin } = await import('./native-loader');
      const loaded = await this.asPlugin(id, () => loadNativePlugin(manifest, code, host));
      const entry: LoadedPlugin = {
        manifest,
        instance: loaded.instance,
        unload: async () => {
          try {
            await loaded.dispose();
          } finally {
            this.doc.getElementById(`plugin-${id}`)?.remove();
            this.plugins.delete(id);
          }
        },
      };
      this.plugins.set(id, entry);
      return entry;
    } catch (error) {
      this.doc.getElementById(`plugin-${id}`)?.remove();
      throw error;
    }
  }

  private async loadCompat(manifest: VelkManifest, code: string, styles: string, data?: unknown): Promise<LoadedPlugin> {
    const id = manifest.id;
    const dataKey = `plugin-data:${id}`;
    let dataText: unknown;
    if (data === undefined) {
      try {
        dataText = await this.options.data?.get(dataKey);
      } catch {
        dataText = undefined;
      }
    } else {
      dataText = data;
      await this.options.data?.set(dataKey, data).catch(() => undefined);
    }
    await this.beforeCompatLoad?.();
    const PluginCtor = this.asPlugin(id, () => this.evaluateCompat(id, code));
    this.putStyle(id, styles);
    let instance: InstanceType<PluginClass> | null = null;
    this.loadingManifests.set(id, manifest);
    try {
      const made = this.asPlugin(id, () => new PluginCtor(this.app, manifest));
      instance = made;
      if (typeof dataText === 'string' && dataText) {
        try {
          this.dataStore.set(id, JSON.parse(dataText));
        } catch {
          // unreadable saved data counts as none
        }
      }
      instance.manifest = manifest;
      this.loadingId = id;
      await this.asPlugin(id, () => made.onload?.());
    } catch (error) {
      this.loadingId = null;
      this.teardownPlugin(id);
      throw new Error(`插件「${manifest.name || manifest.id}」加载失败：${messageOf(error)}`, { cause: error });
    } finally {
      this.loadingId = null;
      this.loadingManifests.delete(id);
    }
    const loaded = instance;
    const entry: LoadedPlugin = {
      manifest,
      instance: loaded,
      unload: () => {
        // A plugin base class with `unload` calls `onunload` itself.
        const method = typeof loaded.unload === 'function' ? 'unload' : 'onunload';
        try {
          loaded[method]?.();
        } catch (error) {
          console.error('[plugins]', id, method, error);
        }
        this.teardownPlugin(id);
      },
    };
    this.plugins.set(id, entry);
    this.registry.enabledPlugins.add(id);
    this.registry.manifests[id] = manifest;
    this.registry.plugins[id] = loaded;
    return entry;
  }

  /** Evaluates the code as a function body and finds its plugin class. */
  private evaluateCompat(id: string, code: string): PluginClass {
    const cache = new Map<string, unknown>();
    const require = (name: string): unknown => {
      if (cache.has(name)) return cache.get(name);
      let value: unknown;
      if (name === 'obsidian' && this.compatModuleFactory) value = this.traced(this.compatModuleFactory(id, this));
      else if (name !== 'obsidian' && Object.prototype.hasOwnProperty.call(this.moduleMapAlias, name)) value = this.moduleMapAlias[name];
      else throw new Error(`plugin ${id} requires "${name}" which is not available`);
      cache.set(name, value);
      return value;
    };
    const module: { exports: Record<string, unknown> | ((...args: unknown[]) => unknown) } = { exports: {} };
    new Function('require', 'module', 'exports', code)(require, module, module.exports);
    const exported = module.exports as Record<string, unknown> & ((...args: unknown[]) => unknown);
    const found = exported.default ?? exported.Plugin ?? (typeof exported === 'function' ? exported : undefined);
    if (typeof found !== 'function') throw new Error(`plugin ${id} exports no Plugin class`);
    return found as PluginClass;
  }

  private traced(module: Record<string, unknown>): Record<string, unknown> {
    const win = this.doc.defaultView as (Window & { __obsidianTrace?: unknown }) | null;
    if (!win?.__obsidianTrace) return module;
    return new Proxy(module, {
      get(target, key, receiver) {
        if (typeof key === 'string' && !(key in target)) console.warn('[obsidian-missing]', key);
        return Reflect.get(target, key, receiver);
      },
    });
  }

  private putStyle(id: string, styles: string): void {
    this.doc.getElementById(`plugin-${id}`)?.remove();
    if (!styles) return;
    const style = this.doc.createElement('style');
    style.id = `plugin-${id}`;
    style.textContent = styles;
    this.doc.head.append(style);
  }

  private language(): string {
    return this.options.language?.() ?? 'zh';
  }

  /** Unloads a loaded plugin; false when the id is not loaded. */
  async unloadById(id: string): Promise<boolean> {
    const entry = this.plugins.get(id);
    if (!entry) return false;
    try {
      await entry.unload();
    } catch (error) {
      console.error('[plugins]', id, error);
    }
    this.plugins.delete(id);
    return true;
  }

  getLoaded(id: string): LoadedPlugin | undefined {
    return this.plugins.get(id);
  }

  listLoaded(): VelkManifest[] {
    return [...this.plugins.values()].map((entry) => entry.manifest);
  }

  list(): LoadedPlugin[] {
    return [...this.plugins.values()];
  }

  get(id: string): LoadedPlugin | undefined {
    return this.plugins.get(id);
  }

  /** Removes everything a plugin registered (styles, commands, processors, icons, items, extensions). */
  teardownPlugin(id: string): void {
    this.doc.getElementById(`plugin-${id}`)?.remove();
    for (const [key, command] of [...this.commands]) if (command.pluginId === id) this.commands.delete(key);
    removeWhere(this.markdownPostProcessors, (p) => p.pluginId === id);
    this.markdownRenderer.removePlugin(id);
    const table = this.pageCodeBlocks();
    for (const [lang, handler] of [...table]) {
      if (this.pageCodeBlockOwners.get(handler) !== id) continue;
      table.delete(lang);
      this.redrawEditors();
    }
    removeWhere(this.settingTabs, (t) => t.pluginId === id);
    for (const icon of removeWhere(this.ribbonIcons, (r) => r.pluginId === id)) icon.el.remove();
    for (const item of removeWhere(this.statusBarItems, (s) => s.pluginId === id)) {
      item.el.remove();
      this.statusBarForgets.get(item.el)?.();
    }
    for (let i = this.extensionOwners.length - 1; i >= 0; i--) {
      if (this.extensionOwners[i] !== id) continue;
      this.extensionOwners.splice(i, 1);
      this.editorExtensions.splice(i, 1);
    }
    this.plugins.delete(id);
    this.registry.enabledPlugins.delete(id);
    delete this.registry.plugins[id];
  }

  // ---- commands ----

  registerCommand(record: PluginCommandRecord): void {
    const pluginId = record.pluginId ?? this.loadingId ?? undefined;
    this.commands.set(record.id, pluginId === undefined ? { ...record } : { ...record, pluginId });
  }

  unregisterCommand(id: string): void {
    this.commands.delete(id);
  }

  getCommand(id: string): PluginCommandRecord | undefined {
    return this.commands.get(id);
  }

  listCommands(): PluginCommandRecord[] {
    return [...this.commands.values()];
  }

  executeCommandById(id: string): boolean {
    const command = this.commands.get(id);
    if (!command) return false;
    try {
      this.asPlugin(command.pluginId ?? '', () => {
        if (command.callback) command.callback();
        else if (command.checkCallback) command.checkCallback(false);
        else if (command.editorCallback) command.editorCallback();
      });
      return true;
    } catch (error) {
      console.error('[plugins]', id, error);
      return false;
    }
  }

  // ---- editor and rendering ----

  registerEditorExtension(list: unknown): void {
    this.editorExtensions.push(list);
    this.extensionOwners.push(this.loadingId ?? '');
  }

  editorExtensionGroups(): { id: string; name: string; extensions: unknown[] }[] {
    const groups = new Map<string, unknown[]>();
    this.extensionOwners.forEach((owner, i) => {
      if (!owner) return;
      const list = groups.get(owner) ?? [];
      list.push(this.editorExtensions[i]);
      groups.set(owner, list);
    });
    return [...groups].map(([id, extensions]) => {
      const manifest = this.plugins.get(id)?.manifest ?? this.registry.manifests[id];
      return { id, name: manifest ? pluginDisplayName(manifest, this.language()) : id, extensions };
    });
  }

  registerMarkdownPostProcessor(fn: Listener): void {
    this.markdownPostProcessors.push({ fn, pluginId: this.loadingId ?? '' });
  }

  registerMarkdownCodeBlockProcessor(lang: string, fn: Listener): void {
    const pluginId = this.loadingId ?? '';
    this.markdownRenderer.codeBlockProcessors.set(lang, { pluginId, fn });
    // The editor draws fenced blocks through the page-wide handler table (live and reading
    // mode): the processor fills a `block-language-<lang>` element there as it would here.
    const key = String(lang).toLowerCase();
    const handler: PageCodeBlockHandler = (source, element) => {
      const block = this.doc.createElement('div');
      block.className = `block-language-${lang}`;
      element.append(block);
      const context = { sourcePath: this.activePath(), frontmatter: null, docId: '', getSectionInfo: () => null, addChild: (child: unknown) => child };
      return this.asPlugin(pluginId, () => fn(source, block, context)) as void | Promise<void>;
    };
    const table = this.pageCodeBlocks();
    table.set(key, handler);
    this.pageCodeBlockOwners.set(handler, pluginId);
    this.redrawEditors();
  }

  /** The page-wide table of fenced-block handlers that the editor reads. */
  private pageCodeBlocks(): Map<string, PageCodeBlockHandler> {
    const win = (this.doc.defaultView ?? globalThis) as { __sdkCodeBlocks?: Map<string, PageCodeBlockHandler> };
    win.__sdkCodeBlocks ??= new Map();
    return win.__sdkCodeBlocks;
  }

  private activePath(): string {
    const app = this.app as { workspace?: { getActiveFile?: () => { path?: string } | null } } | null;
    try {
      return app?.workspace?.getActiveFile?.()?.path ?? '';
    } catch {
      return '';
    }
  }

  /** Lets the shown editors draw blocks whose handler came or went. */
  private redrawEditors(): void {
    const app = this.hostApp as { activeEditorPane?: () => { editor: { refresh(): void } } | null } | null;
    try {
      app?.activeEditorPane?.()?.editor.refresh();
    } catch {
      // no editor yet
    }
  }

  registerMarkdownPostProcessorInstance(fn: Listener): void {
    this.markdownRenderer.postProcessors.push({ pluginId: this.loadingId ?? '', fn });
  }

  addRibbonIcon(icon: string, title: string, onClick: (event: MouseEvent) => unknown): HTMLElement {
    const el = this.doc.createElement('div');
    el.className = 'side-dock-ribbon-action';
    el.setAttribute('aria-label', title);
    el.setAttribute('data-tooltip-position', 'right');
    el.addEventListener('click', (event) => onClick(event));
    (this.doc.querySelector('.side-dock-ribbon') ?? this.doc.body).append(el);
    this.ribbonIcons.push({ pluginId: this.loadingId ?? '', icon, title, cb: onClick, el });
    return el;
  }

  addSettingTab(tab: unknown): void {
    this.settingTabs.push({ pluginId: this.loadingId ?? '', tab });
  }

  addStatusBarItem(pluginId?: string): HTMLElement {
    const owner = pluginId ?? this.loadingId ?? '';
    const el = this.doc.createElement('div');
    el.className = 'status-bar-item';
    const bar = this.statusBarHost?.element() ?? null;
    if (bar) {
      // In the application's own status bar, listed with the plugin status items so that the
      // bar's menu can hide and show it.
      el.classList.add('plugin-status-item');
      const key = `status:${owner}:item-${this.statusBarItemCount}`;
      el.dataset.statusKey = key;
      el.hidden = !this.statusBarHost!.visible(key);
      bar.append(el);
      const manifest = this.plugins.get(owner)?.manifest ?? this.loadingManifests.get(owner) ?? this.registry.manifests[owner];
      const forget = this.statusBarHost!.register(key, manifest ? pluginDisplayName(manifest, this.language()) : owner, el);
      this.statusBarForgets.set(el, forget);
    } else {
      (this.doc.querySelector('.status-bar') ?? this.doc.body).append(el);
    }
    this.statusBarItems.push({ pluginId: owner, el });
    this.statusBarItemCount += 1;
    return el;
  }

  showNotice(text: string, timeout?: number): void {
    this.options.notice?.(text, timeout);
  }
}


function removeWhere<T>(list: T[], match: (item: T) => boolean): T[] {
  const removed: T[] = [];
  for (let i = list.length - 1; i >= 0; i--) {
    if (match(list[i]!)) removed.unshift(...list.splice(i, 1));
  }
  return removed;
}

/** The plugin commands as the application's command surfaces use them. */
export function pluginCommandsOf(registry: PluginRegistry): { id: string; name: string; hotkey: unknown; callback: () => unknown }[] {
  return registry.listCommands().map((command) => ({
    id: command.id,
    name: command.name,
    hotkey: command.hotkeys ?? command.hotkey,
    callback: () =>
      registry.asPlugin(command.pluginId ?? '', () => {
        if (command.callback) return command.callback();
        if (command.checkCallback) {
          if (command.checkCallback(true) === true) return command.checkCallback(false);
          return undefined;
        }
        return command.editorCallback?.();
      }),
  }));
}
