// The members of the plugin context that the graph, calendar and folder-browser plugins use, by the
// names the context gives them. A full plugin context satisfies these shapes, so starting these
// plugins on it needs no glue beyond handing the context over.

export type Unsubscribe = () => void;

export interface LinkGraphAnswer {
  nodes: { path: string; label: string }[];
  edges: { from: string; to: string; count: number }[];
}

export interface LinkRow { path: string; subpath?: string; resolved: boolean; count: number }

export interface PageRow { path: string; folder?: string; tags?: string[]; ctime?: number; mtime?: number; heading?: string }

export interface FileInfo { path: string; name: string; basename: string; mtime: number; size: number }

export interface PanelSpec {
  id: string;
  name: string;
  icon?: string;
  order?: number;
  defaultVisible?: boolean;
  defaultActive?: boolean;
  /** Fills the container; what it returns is ignored. */
  render(container: HTMLElement): void;
}

export interface StatusItem extends Unsubscribe {
  element: HTMLElement;
  refresh(): void;
  update(patch: { text?: string; title?: string }): void;
}

export interface ViewRegistration {
  id: string;
  name: string;
  icon?: string;
  headerless?: boolean;
  restoreOnReload?: boolean;
  render(body: HTMLElement, context: unknown): void | (() => void) | Promise<void | (() => void)>;
  toolbar?(tools: HTMLElement, context: unknown): void;
  onBack?(): void;
  canGoBack?(): boolean;
}

export interface I18nMembers { language(): string }

export interface MetaMembers {
  graph(options?: { from?: string; depth?: number }): LinkGraphAnswer | Promise<LinkGraphAnswer>;
  outgoing(path: string): LinkRow[] | Promise<LinkRow[]>;
  backlinks(path: string): LinkRow[] | Promise<LinkRow[]>;
  pages(options?: { folder?: string; light?: boolean }): PageRow[] | Promise<PageRow[]>;
  onChange(callback: () => void): Unsubscribe;
}

export interface ActiveMembers {
  path(): string | null;
  text(): string;
  onPathChange(callback: (path: string | null) => void): Unsubscribe;
  /** With one parameter: the full text after the user pauses. */
  onChange(callback: (text: string) => void): Unsubscribe;
}

export interface VaultMembers {
  list(): Promise<FileInfo[]>;
  attachments(): Promise<(FileInfo & { ext: string })[]>;
  exists(path: string): Promise<boolean>;
  on(event: 'create' | 'modify' | 'delete' | 'rename', callback: (path: string, oldPath: string | null) => void): Unsubscribe;
}

export interface UiMembers {
  command(spec: { id: string; name: string; hotkey?: string; run(): unknown }): Unsubscribe;
  panel(spec: PanelSpec): Unsubscribe;
  openPanel(id: string): void;
  statusBar(spec: { id?: string; text: string; title?: string; onClick?(): void }): StatusItem;
  notice(text: string, options?: { kind?: 'info' | 'success' | 'warning' | 'error'; timeout?: number }): void;
  /** Hides the parts given as false; the answer shows again what it hid. */
  setWorkspaceLayout(layout: { sidebar?: boolean; rightPanel?: boolean }): Unsubscribe;
  menu?(spec: unknown): Unsubscribe;
}

export interface ViewsMembers {
  register(spec: ViewRegistration): Unsubscribe;
  open(id: string, options?: { instanceId?: string; title?: string }): unknown;
  close(): void;
  active(): { key: string | null };
}

export interface DailyMembers {
  open(date?: Date, options?: { confirmCreate?: boolean }): Promise<string | null>;
  path(date?: Date): string | null;
  calendarOptions(): { weekStart: string; showWeekNumbers: boolean; showLunar: boolean };
}

export interface LifecycleMembers {
  add(disposer: () => void): void;
  signal: AbortSignal;
}
