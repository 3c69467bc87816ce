// The plugin base class: commands, ribbon icons, setting tabs, status items, views,
// processors and saved data, all undone when the plugin unloads.
import { Component } from './component';
import { setIcon } from './icons';
import type { View, WorkspaceLeaf } from './workspace';
import type { CompatContext } from './context';
import type { VelkManifest } from '../manager/manifest';

export interface CommandSpec {
  id: string;
  name: string;
  icon?: string;
  callback?: () => unknown;
  checkCallback?: (checking: boolean) => unknown;
  editorCallback?: (editor: unknown, view: unknown) => unknown;
  editorCheckCallback?: (checking: boolean, editor: unknown, view: unknown) => unknown;
  hotkeys?: unknown[];
}

type Win = Window & { __obsidianProtocolHandlers?: Map<string, unknown>; __editorSuggests?: unknown[] };

export function definePlugin(ctx: CompatContext) {
  const win = ctx.document.defaultView as Win | null;

  return class Plugin extends Component {
    app: unknown;
    manifest: VelkManifest;
    readonly settingTabs: unknown[] = [];
    readonly ribbonIcons: HTMLElement[] = [];
    private data: unknown = null;

    constructor(app: unknown, manifest: VelkManifest) {
      super();
      this.app = app ?? ctx.app;
      this.manifest = manifest ?? ({ id: '', name: '', version: '' } as VelkManifest);
      const saved = ctx.registry.dataStore.get(this.manifest.id);
      if (saved !== undefined) this.data = saved;
    }

    /** Runs a registry call with this plugin as the owner of what it registers. */
    private owned<T>(fn: () => T): T {
      const before = ctx.registry.loadingId;
      ctx.registry.loadingId = this.manifest.id;
      try {
        return fn();
      } finally {
        ctx.registry.loadingId = before;
      }
    }

    addCommand(spec: CommandSpec): CommandSpec {
      const id = `${this.manifest.id}:${spec.id}`;
      const name = `${this.manifest.name}: ${spec.name}`;
      const editor = () => ctx.app.workspace.activeEditor;
      const record = {
        id,
        name,
        pluginId: this.manifest.id,
        ...(spec.callback ? { callback: spec.callback } : {}),
        ...(spec.checkCallback ? { checkCallback: spec.checkCallback } : {}),
        ...(spec.editorCallback ? { editorCallback: () => { const e = editor(); return spec.editorCallback!(e.editor, e); } } : {}),
        ...(spec.editorCheckCallback && !spec.checkCallback
          ? { checkCallback: (checking: boolean) => { const e = editor(); return spec.editorCheckCallback!(checking, e.editor, e); } }
          : {}),
        ...(spec.hotkeys ? { hotkeys: spec.hotkeys } : {}),
      };
      ctx.registry.registerCommand(record);
      ctx.app.commands.commands[id] = record;
      this.register(() => {
        ctx.registry.unregisterCommand(id);
        delete ctx.app.commands.commands[id];
      });
      return { ...spec, id, name };
    }

    removeCommand(id: string): void {
      const full = `${this.manifest.id}:${id}`;
      ctx.registry.unregisterCommand(full);
      delete ctx.app.commands.commands[full];
    }

    addRibbonIcon(icon: string, title: string, callback: (event: MouseEvent) => unknown): HTMLElement {
      const el = this.owned(() => ctx.registry.addRibbonIcon(icon, title, callback));
      setIcon(el, icon);
      this.ribbonIcons.push(el);
      return el;
    }

    addStatusBarItem(): HTMLElement {
      return ctx.registry.addStatusBarItem(this.manifest.id);
    }

    addSettingTab(tab: unknown): void {
      this.owned(() => ctx.registry.addSettingTab(tab));
      this.settingTabs.push(tab);
    }

    registerView(type: string, factory: (leaf: WorkspaceLeaf) => View): void {
      ctx.app.workspace.registerViewType(type, factory);
      this.register(() => ctx.app.workspace.unregisterViewType(type));
    }

    registerExtensions(): void {
      // file extensions have no view of their own here
    }

    registerEditorExtension(extension: unknown): void {
      this.owned(() => ctx.registry.registerEditorExtension(extension));
    }

    registerMarkdownPostProcessor(fn: (el: HTMLElement, context: unknown) => unknown): (el: HTMLElement, context: unknown) => unknown {
      this.owned(() => {
        ctx.registry.registerMarkdownPostProcessor(fn as never);
        ctx.registry.registerMarkdownPostProcessorInstance(fn as never);
      });
      return fn;
    }

    registerMarkdownCodeBlockProcessor(lang: string, fn: (source: string, el: HTMLElement, context: unknown) => unknown): (source: string, el: HTMLElement, context: unknown) => unknown {
      this.owned(() => ctx.registry.registerMarkdownCodeBlockProcessor(lang, fn as never));
      return fn;
    }

    registerObsidianProtocolHandler(action: string, handler: (params: Record<string, string>) => unknown): void {
      if (!win) return;
      (win.__obsidianProtocolHandlers ??= new Map()).set(action, handler);
    }

    registerEditorSuggest(suggest: unknown): void {
      if (!win) return;
      (win.__editorSuggests ??= []).push(suggest);
    }

    registerHoverLinkSource(): void {}
    registerCodeMirror(): void {}
    registerCodeMirrorExtension(): void {}

    async loadData(): Promise<unknown> {
      return this.data ?? ctx.registry.dataStore.get(this.manifest.id) ?? null;
    }

    async saveData(data: unknown): Promise<void> {
      this.data = data;
      ctx.registry.dataStore.set(this.manifest.id, data);
      try {
        await ctx.persist(`plugin-data:${this.manifest.id}`, JSON.stringify(data));
      } catch (error) {
        console.error('[obsidian] persist', error);
      }
    }

    onExternalSettingsChange(): void {}

    override unload(): void {
      this.loaded = false;
      try {
        this.onunload();
      } catch (error) {
        console.error('[obsidian]', error);
      }
      for (const child of this.children.splice(0)) child.unload();
      this.runTeardowns();
      for (const el of this.ribbonIcons.splice(0)) el.remove();
      this.settingTabs.splice(0);
    }
  };
}

export type PluginClass = ReturnType<typeof definePlugin>;
