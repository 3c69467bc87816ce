import type { TreeDecorationProvider, TreeMenuProvider } from '../../sidebar';
// The shapes shared by the plugin context and the application's host adapter. The
// adapter's members are optional where a program may lack the part (a browser edition has
// no keyring, tests have no editor); the context answers "当前宿主不支持…" then.
import type { EditorView } from '@codemirror/view';
import type { Extension } from '@codemirror/state';
import type { SdkManifest } from '../manager/native-loader';
import type { Workspace } from '../../workspace';
import type { HttpHost, ToolsHost } from './contract';

export const PERMISSIONS = [
  'vault:read', 'vault:write', 'workspace', 'editor:insert', 'editor:highlight',
  'editor:direct', 'views', 'settings', 'http', 'tools',
] as const;
export type PluginPermission = (typeof PERMISSIONS)[number];

export type Unsubscribe = () => void;

export interface SaveResult {
  ok: boolean;
  path?: string | null;
  version?: number;
  error?: string;
}

export interface ActiveChange {
  text: string;
  changes: { from: number; to: number; insert: string }[];
  userEvent: string | null;
}

export interface SettingField {
  key: string;
  label: string;
  type: 'text' | 'password' | 'number' | 'boolean' | 'select' | 'radio' | 'multiselect' | 'textarea' | 'button';
  placeholder?: string;
  value?: unknown;
  suggestions?: 'workspace-folders';
  secret?: boolean;
  min?: number;
  max?: number;
  options?: [string, string][] | { value: string; label: string }[];
  rows?: number;
  busyText?: string;
  action?: (values: Record<string, unknown>) => unknown;
  showIf?: { key: string; equals: unknown | unknown[] };
  help?: string;
  advanced?: boolean;
}

export interface ViewSpec {
  id: string;
  name: string;
  icon?: string;
  headerless?: boolean;
  multiInstance?: boolean;
  restoreOnReload?: boolean;
  render(body: HTMLElement, context: unknown): void | (() => void) | Promise<void | (() => void)>;
  toolbar?(tools: HTMLElement, context: unknown): void;
  onBack?(): void;
  canGoBack?(): boolean;
}

export interface SecretsHost {
  get(pluginId: string, field: string): Promise<string | null>;
  set(pluginId: string, field: string, value: unknown, meta: { pluginName?: string; label?: string }): Promise<void>;
  delete(pluginId: string, field: string): Promise<void>;
}

export interface NoticeOptions {
  kind?: 'info' | 'success' | 'warning' | 'error';
  timeout?: number;
}

export interface PanelRegistration {
  name: string;
  icon?: string;
  order?: number;
  defaultVisible?: boolean;
  defaultActive?: boolean;
  render(container: HTMLElement): void;
}

export interface MenuItemRegistration {
  pluginId: string;
  label: string;
  icon?: string;
  when: string;
  enabled?: () => boolean;
  run: () => unknown;
}

/** What the application offers the plugin context; see host-adapter.ts for the real one. */
export interface SdkHost {
  /** The interface language, `zh` or `en`. */
  language(): string;
  kv: {
    get(key: string): Promise<unknown>;
    set(key: string, value: unknown): Promise<void>;
    delete(key: string): Promise<void>;
    keys(prefix: string): Promise<string[]>;
  };
  /** Runs a plugin callback under the watchdog's measurement. */
  measure?<T>(pluginId: string, label: string, fn: () => T): T;
  log?: Pick<Console, 'error' | 'warn'>;
  document?: Document;

  /** The workspace of that id, else the active document's, else the library. */
  workspace?(workspaceId?: string): Workspace | null;
  onFilesChanged?(listener: (event: 'create' | 'modify' | 'delete' | 'rename', path: string, oldPath: string | null) => void): Unsubscribe;
  trash?(path: string): Promise<void>;
  /** Pattern counts over files, by the native scan when the workspace offers it. */
  findInFiles?(
    paths: string[],
    patterns: { js: RegExp; native: string | null },
    options: { workspaceId?: string; signal?: AbortSignal; onProgress?: (done: number, total: number) => void },
  ): Promise<{ files: { path: string; count: number }[]; engine: 'native' | 'js' }>;
  frontmatter?: {
    set(path: string, key: string, value: unknown): Promise<unknown>;
    setListValue(path: string, key: string, value: unknown, on: boolean): Promise<unknown>;
    setValues(path: string, values: Record<string, unknown>): Promise<unknown>;
  };
  editMany?(request: unknown): Promise<unknown>;
  /** The note a link target resolves to, seen from a note. */
  resolveLink?(target: string, fromPath: string): string | null;

  active?: {
    view(): EditorView | null;
    path(): string | null;
    isDirty(): boolean;
    isReadOnly(): boolean;
    version(): number;
    save?(): Promise<SaveResult>;
    saveAs?(path?: string): Promise<SaveResult>;
    onSave(listener: (event: { path: string; version: number; source: string }) => void): Unsubscribe;
    onPathChange(listener: (path: string | null) => void): Unsubscribe;
    /** The full text after the user pauses. */
    onText(listener: (text: string) => void): Unsubscribe;
    onTransaction(listener: (change: ActiveChange) => void): Unsubscribe;
    onScroll(listener: () => void): Unsubscribe;
    /** Records a jump from one position to another in the in-document navigation history. */
    recordJump?(from: number, to: number): void;
  };
  editor?: {
    highlight?(query: string | RegExp, options?: unknown): Unsubscribe;
    setExtensions?(extensions: Extension[]): void;
    runCommand?(name: string, view: EditorView, args: unknown[]): unknown;
    runAppCommand?(id: string): boolean;
    visibleViews?(): unknown[];
    layout?(): unknown;
    focusPane?(paneId: string): void;
    openInPane?(path: string, options?: unknown): Promise<unknown>;
    closePane?(paneId: string): void;
    create?(options: unknown): { destroy(): void };
    onViewChange?(listener: () => void): Unsubscribe;
  };
  meta?: {
    headings(path: string): Promise<unknown[]>;
    outgoing(path: string): unknown[];
    backlinks(path: string): unknown[];
    graph?(options: unknown): unknown;
    index(options: unknown): unknown[];
    pages(options: unknown): unknown[];
    tasks(options: unknown): unknown[];
    onChange(listener: () => void): Unsubscribe;
  };
  search?: {
    /** Hits of the full-text index, or null without one. */
    query(text: string, max: number): Promise<{ path: string; score: number; title?: string }[]> | null;
  };
  daily?: {
    /** With `confirmCreate`, asks before creating a missing note. */
    open(date?: unknown, options?: { confirmCreate?: boolean }): Promise<unknown>;
    path(date?: unknown): string | null;
    calendarOptions(): unknown;
  };
  images?: {
    register(id: string, uploader: unknown): Unsubscribe;
    list(): unknown[];
  };
  markdown?: {
    registerCodeBlock?(tag: string, handler: unknown): Unsubscribe;
    diagramControls?(element: HTMLElement): () => void;
  };
  ui?: {
    addCommand(record: { id: string; name: string; pluginId: string; hotkey?: unknown; run: () => unknown }): Unsubscribe;
    addPanel?(id: string, spec: PanelRegistration): Unsubscribe;
    openPanel?(id: string): void;
    /** The status bar's right-hand area; items are appended to it. */
    statusBar?(): HTMLElement | null;
    statusItemVisible?(key: string): boolean;
    registerStatusItem?(key: string, name: string, element: HTMLElement): Unsubscribe;
    notice(text: string, options: NoticeOptions): void;
    input?(options: { title?: string; label?: string; value?: string; placeholder?: string }): Promise<string | null>;
    confirm?(options: { title?: string; message?: string; confirmLabel?: string; danger?: boolean }): Promise<boolean>;
    quickPick?(options: unknown): { close(): void };
    matchesShortcut?(key: string, pluginId: string): boolean;
    copy?(text: string): Promise<void>;
    fileTreeMenu?(pluginId: string, provider: TreeMenuProvider): Unsubscribe;
    decorateFileTree?(pluginId: string, provider: TreeDecorationProvider): { refresh(): void; dispose(): void };
    searchReplace?(bridge: unknown, pluginId: string): Unsubscribe;
    floating?(spec: unknown, scope: 'editor' | 'app'): { destroy(): void };
    floatingHost?(): HTMLElement;
    viewMode?(): { reading: boolean; focus: boolean };
    setViewMode?(mode: { reading?: boolean; focus?: boolean }): void;
    onViewModeChange?(listener: (mode: { reading: boolean; focus: boolean }) => void): Unsubscribe;
    setWorkspaceLayout?(layout: { sidebar?: boolean; rightPanel?: boolean }): Unsubscribe;
    notify?(options: { title: string; body?: string }): Promise<void>;
    requestNotificationPermission?(): Promise<boolean>;
    openFile?(path: string, options: { newTab?: boolean; line?: number }): Promise<void>;
  };
  workspaces?: {
    current(): { id: string; name: string; kind: string } | null;
    list(): Promise<{ id: string; name: string; kind: string }[]>;
    switch(id: string): Promise<void>;
    openFolder(): Promise<unknown>;
    onChange(listener: () => void): Unsubscribe;
  };
  tabs?: {
    list(): { id: string; name: string; path: string | null; active: boolean; dirty: boolean }[];
    activate(id: string): Promise<void>;
    close(id: string): Promise<void>;
    create(options: { text?: string; title?: string }): Promise<unknown>;
    onChange(listener: () => void): Unsubscribe;
    onRename(listener: (from: string, to: string) => void): Unsubscribe;
  };
  views?: import('./views').PluginViewRegistry;
  secrets?: SecretsHost | null;
  /** Shows a settings form in a modal dialog; answers the values, or null when cancelled. */
  settingsDialog?(title: string, fields: SettingField[], values: Record<string, unknown>): Promise<Record<string, unknown> | null>;
  http?: HttpHost;
  tools?: ToolsHost;
  declareNetwork?(pluginId: string, patterns: string[]): void | Promise<void>;
  revokeNetwork?(pluginId: string): void | Promise<void>;
  declareTools?(pluginId: string, tools: string[]): void | Promise<void>;
  revokeTools?(pluginId: string): void | Promise<void>;
  /** Application preferences a plugin reads and writes: only the keys the plugin owns. */
  preferences?: {
    get(pluginId: string, key: string): unknown;
    /** Throws for a key the plugin does not own. */
    set(pluginId: string, key: string, value: unknown): void;
  };
  /** Settings written for a plugin (mapped onto preferences for some built-ins). */
  settingsWritten?(pluginId: string, values: Record<string, unknown>): void;
}

export interface ContextOptions {
  /** Scheduling, for tests. */
  setTimeout?: typeof setTimeout;
  clearTimeout?: typeof clearTimeout;
  setInterval?: typeof setInterval;
  clearInterval?: typeof clearInterval;
  now?: () => number;
  /** Where `__sdkCodeBlocks` and the other page-wide maps live. */
  globals?: Record<string, unknown>;
}

export type { SdkManifest };
