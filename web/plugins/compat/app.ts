// The application object plugins get (`app`, also `window.app`): the vault, the workspace,
// the metadata cache, the file manager, commands and a few inert registries.
import type { EditorView } from '@codemirror/view';
import type { PluginRegistry, PluginCommandRecord } from '../manager/registry';
import type { Workspace as AppWorkspace } from '../../workspace';
import { Editor } from './editor';
import { Events } from './events';
import { SecretStorage, type SecretBackend } from './misc';
import { stringifyYaml } from './text';
import { FileManager, TFile, Vault } from './vault';
import { Workspace, type WorkspaceHost } from './workspace';

/** What the layer needs from the application. */
export interface CompatHost {
  document: Document;
  /** The workspace open in the application, if any. */
  workspace(): AppWorkspace | null;
  /** The path of the note the editor shows. */
  activePath(): string | null;
  editorView(): EditorView | null;
  openFile?(path: string): Promise<void>;
  metadata?: ProgramMetadata;
  renderHtml(markdown: string): string;
  themes?: { list(): { id: string; name: string }[]; current(): string; set(id: string): void };
  rightPanel?: WorkspaceHost['rightPanel'];
  trash?(path: string): Promise<void>;
  persist(key: string, text: string): Promise<void>;
  secrets?: SecretBackend | null;
  /** A plugin's HTTP request through the program's guarded request path. */
  request(pluginId: string, ...args: Parameters<import('./misc').RequestFn>): ReturnType<import('./misc').RequestFn>;
  flags: import('./misc').PlatformFlags;
}

/** The program's metadata cache, as far as the layer reads it. */
export interface ProgramMetadata {
  getFileCache(path: string): unknown;
  getFirstLinkpathDest(link: string, source: string): { path: string } | null;
  resolvedLinks: Record<string, Record<string, number>>;
  unresolvedLinks: Record<string, Record<string, number>>;
  on?(event: string, fn: (data?: unknown) => void): () => void;
}

export class MetadataCache extends Events {
  constructor(private readonly vault: Vault, private readonly program: ProgramMetadata | null = null) {
    super();
  }
  get resolvedLinks(): Record<string, Record<string, number>> {
    return this.program?.resolvedLinks ?? {};
  }
  get unresolvedLinks(): Record<string, Record<string, number>> {
    return this.program?.unresolvedLinks ?? {};
  }
  getFileCache(file: TFile | null): unknown {
    return file ? this.getCache(file.path) : null;
  }
  getCache(path: string): unknown {
    return this.program?.getFileCache(path) ?? null;
  }
  getFirstLinkpathDest(linkpath: string, sourcePath: string): TFile | null {
    const found = this.program?.getFirstLinkpathDest(linkpath, sourcePath);
    return found ? this.vault.getFileByPath(found.path) : null;
  }
  fileToLinktext(file: TFile, sourcePath: string, omitMdExtension = true): string {
    const text = this.vault.getLinkpath(file, sourcePath);
    return omitMdExtension || file.extension !== 'md' ? text : `${text}.md`;
  }
  getLinkpathDest(linkpath: string, sourcePath: string): TFile[] {
    const file = this.getFirstLinkpathDest(linkpath, sourcePath);
    return file ? [file] : [];
  }
}

export interface CompatCommands {
  commands: Record<string, PluginCommandRecord>;
  executeCommandById(id: string): boolean;
  findCommand(id: string): { id: string; name: string; callback?: () => unknown } | null;
  listCommands(): PluginCommandRecord[];
  addCommand(spec: PluginCommandRecord): void;
  removeCommand(id: string): void;
}

export interface CompatApp {
  vault: Vault;
  workspace: Workspace;
  metadataCache: MetadataCache;
  fileManager: FileManager;
  plugins: unknown;
  internalPlugins: { plugins: Record<string, unknown>; getPluginById(id: string): null; getEnabledPluginById(id: string): null };
  setting: { open(): void; close(): void; openTabById(id: string): void };
  keymap: { pushScope(): void; popScope(): void; getScope(): null };
  hotkeyManager: { customKeys: Record<string, unknown>; defaultKeys: Record<string, unknown>; getHotkeys(): unknown[]; getDefaultHotkeys(): unknown[]; addDefaultHotkeys(): void; removeDefaultHotkeys(): void };
  editor: Editor;
  commands: CompatCommands;
  isMobile: boolean;
  appId: string;
  statusBar: HTMLElement & { addItem(el: HTMLElement): HTMLElement; removeItem(el: HTMLElement): void };
  customCss: Record<string, unknown>;
  secretStorage: SecretStorage;
  openFile(path: string): Promise<void>;
  loadLocalStorage(key: string): unknown;
  saveLocalStorage(key: string, value: unknown): void;
}

function commandsOf(registry: PluginRegistry): CompatCommands {
  const commands: Record<string, PluginCommandRecord> = {};
  return {
    commands,
    executeCommandById: (id) => registry.executeCommandById(id),
    findCommand: (id) => {
      const command = registry.getCommand(id) ?? commands[id];
      return command ? { id: command.id, name: command.name, ...(command.callback ? { callback: command.callback } : {}) } : null;
    },
    listCommands: () => registry.listCommands(),
    addCommand: (spec) => {
      const record = { ...spec, pluginId: 'app' };
      registry.registerCommand(record);
      commands[spec.id] = record;
    },
    removeCommand: (id) => {
      registry.unregisterCommand(id);
      delete commands[id];
    },
  };
}

function statusBarOf(doc: Document): CompatApp['statusBar'] {
  const bar = doc.createElement('div') as unknown as HTMLElement & { addItem(el: HTMLElement): HTMLElement; removeItem(el: HTMLElement): void };
  bar.className = 'status-bar';
  bar.hidden = true;
  bar.addItem = (el) => {
    bar.append(el);
    return el;
  };
  bar.removeItem = () => {};
  return bar;
}

function customCssOf(host: CompatHost): Record<string, unknown> {
  const themes = () => host.themes?.list() ?? [];
  return {
    get themes() {
      return Object.fromEntries(themes().map((t) => [t.id, { name: t.name }]));
    },
    get cssThemes() {
      return themes().map((t) => t.id);
    },
    get theme() {
      return host.themes?.current() ?? '';
    },
    setTheme: (id: string) => host.themes?.set(id),
    getTheme: () => host.themes?.current() ?? '',
    snippets: [],
    enabledSnippets: new Set<string>(),
    setCssEnabledStatus: () => {},
    readSnippets: () => {},
    readThemes: () => {},
    requestLoadSnippets: () => {},
    requestLoadTheme: () => {},
    on: () => ({}),
    off: () => {},
  };
}

/** Builds the application object shared by every compatibility plugin of the registry. */
export function createCompatApp(registry: PluginRegistry, host: CompatHost): CompatApp {
  const vault = new Vault(() => host.workspace());
  const editor = new Editor(() => host.editorView());
  const app = {} as CompatApp;
  const workspace = new Workspace(app, { vault, editor, activePath: () => host.activePath(), rightPanel: host.rightPanel ?? null });
  Object.assign(app, {
    vault,
    workspace,
    metadataCache: new MetadataCache(vault, host.metadata ?? null),
    fileManager: new FileManager(vault, { ...(host.trash ? { trash: host.trash } : {}), stringify: stringifyYaml }),
    plugins: registry.registry,
    internalPlugins: { plugins: {}, getPluginById: () => null, getEnabledPluginById: () => null },
    setting: { open: () => {}, close: () => {}, openTabById: () => {} },
    keymap: { pushScope: () => {}, popScope: () => {}, getScope: () => null },
    hotkeyManager: { customKeys: {}, defaultKeys: {}, getHotkeys: () => [], getDefaultHotkeys: () => [], addDefaultHotkeys: () => {}, removeDefaultHotkeys: () => {} },
    editor,
    commands: commandsOf(registry),
    isMobile: false,
    appId: 'velk',
    statusBar: statusBarOf(host.document),
    customCss: customCssOf(host),
    secretStorage: new SecretStorage(host.secrets ?? null),
    openFile: async (path: string) => host.openFile?.(path),
    loadLocalStorage: (key: string) => {
      try {
        const text = host.document.defaultView?.localStorage.getItem(`velk.compat.${key}`);
        return text ? JSON.parse(text) : null;
      } catch {
        return null;
      }
    },
    saveLocalStorage: (key: string, value: unknown) => {
      try {
        host.document.defaultView?.localStorage.setItem(`velk.compat.${key}`, JSON.stringify(value));
      } catch {
        // storage unavailable
      }
    },
  });
  return app;
}
