// Velk Plugin SDK — capability set v1.24
// 本文件只包含类型声明：运行时对象（插件上下文 ctx 及其各个成员）由宿主在 activate(ctx) 时注入。
// 用法：在插件工程里 `import type { VelkPlugin, VelkPluginContext } from './velk-plugin-sdk'`。

/** 插件分类。 */
export declare const PLUGIN_CATEGORIES: readonly ['editing', 'navigation', 'data', 'files', 'visualization', 'ai', 'appearance', 'integration', 'fun', 'other'];
export type PluginCategory = (typeof PLUGIN_CATEGORIES)[number];
/** 把任意值规范为分类；不认识的值返回 undefined。 */
export declare function normalizePluginCategory(value: unknown): PluginCategory | undefined;

/** 插件权限；manifest.permissions 缺省或为空时拥有全部十项。 */
export type PluginPermission =
  | 'vault:read' | 'vault:write' | 'workspace' | 'editor:insert' | 'editor:highlight'
  | 'editor:direct' | 'views' | 'settings' | 'http' | 'tools';

/** 插件清单 manifest.json。 */
export interface VelkManifest {
  /** 必填：小写字母、数字和连字符。 */
  id: string;
  /** 必填：英文名称。 */
  name: string;
  /** 必填：版本号。 */
  version: string;
  description?: string;
  /** 按语言代码给出的名称，至少应有 zh。 */
  nameI18n?: Record<string, string>;
  descriptionI18n?: Record<string, string>;
  category?: PluginCategory;
  icon?: string;
  author?: string;
  /** 入口文件，默认 main.js。 */
  main?: string;
  permissions?: PluginPermission[];
  /** 允许访问的网址模式，例如 "https://api.example.com/*"。 */
  network?: string[];
  /** 需要的外部工具 id。 */
  tools?: string[];
  beta?: boolean;
  /** 1 表示原生 SDK 插件。 */
  sdk?: 1;
}

/** 取消订阅；同时已登记为释放函数，插件停用时自动调用。 */
export type Unsubscribe = () => void;

/** 插件模块导出的对象。 */
export interface VelkPlugin {
  activate(ctx: VelkPluginContext): void | Promise<void>;
  deactivate?(): void | Promise<void>;
}

// ---- 工作区文件 ----

export interface FileInfo {
  path: string;
  name: string;
  /** 去掉末尾 .md 的文件名。 */
  basename: string;
  mtime: number;
  size: number;
}
export interface AttachmentInfo extends FileInfo {
  /** 最后一个点及其后的部分（小写），没有点时为空串。 */
  ext: string;
}
export interface FileStat { mtime: number; size: number; readonly: boolean }
export interface LineHit { path: string; line: number; text: string; from: number; to: number }
export type VaultEvent = 'create' | 'modify' | 'delete' | 'rename';
export interface WorkspaceOption { workspaceId?: string }

/** 所有路径都必须是工作区相对路径；绝对路径或含 .. 的路径会报错“路径必须是工作区相对路径”。 */
export interface VaultApi {
  list(options?: WorkspaceOption): Promise<FileInfo[]>;
  attachments(options?: WorkspaceOption): Promise<AttachmentInfo[]>;
  read(path: string, options?: WorkspaceOption): Promise<string>;
  exists(path: string): Promise<boolean>;
  stat(path: string, options?: WorkspaceOption): Promise<FileStat | null>;
  readBlob(path: string, options?: WorkspaceOption): Promise<Uint8Array | null>;
  /** 当前工作区全部文本；3 秒内复用，文件变化时失效。 */
  snapshot(): Promise<Map<string, string>>;
  invalidateSnapshot(): void;
  search(query: string, options?: { limit?: number; caseSensitive?: boolean; folder?: string }): Promise<LineHit[]>;
  on(event: VaultEvent, callback: (path: string, oldPath: string | null) => void): Unsubscribe;
  findInFiles(
    paths: string[],
    patterns: { js: RegExp | string; native?: string },
    options?: { workspaceId?: string; signal?: AbortSignal; onProgress?: (done: number, total: number) => void },
  ): Promise<{ files: { path: string; count: number }[]; engine: 'native' | 'js' }>;
  // 以下需要 vault:write 权限
  write(path: string, text: string): Promise<void>;
  create(path: string, text?: string): Promise<FileInfo>;
  rename(from: string, to: string): Promise<void>;
  remove(path: string): Promise<void>;
  trash(path: string): Promise<void>;
  writeBlob(path: string, bytes: Uint8Array | ArrayBuffer | Blob): Promise<void>;
  setFrontmatter(path: string, key: string, value: unknown): Promise<unknown>;
  setFrontmatterListValue(path: string, key: string, value: unknown, on?: boolean): Promise<unknown>;
  setFrontmatterValues(path: string, values: Record<string, unknown>): Promise<unknown>;
  /** 重命名并改写指向它的维基链接；返回被改写的笔记。 */
  renameWithLinks(from: string, to: string): Promise<{ updated: string[] }>;
  editMany(request: unknown): Promise<unknown>;
}

// ---- 当前文档 ----

export interface SaveResult { ok: boolean; path?: string | null; version?: number; error?: string }
export type ActiveChangeSource = 'user' | 'api' | 'remote' | 'undo' | 'redo' | 'load' | 'unknown';
export interface ActiveChangeEvent {
  path: string | null;
  version: number;
  changes: { from: number; to: number; insert: string }[];
  source: ActiveChangeSource;
  userEvent: string | null;
}
export interface TextChange { from: number; to?: number; insert?: string }
export interface Heading { level: number; text: string; pos: number; line?: number }

export interface ActiveApi {
  path(): string | null;
  text(): string;
  cursor(): { line: number; ch: number; pos: number } | null;
  selection(): { from: number; to: number; text: string; empty: boolean } | null;
  headings(): Heading[];
  scrollPos(): number;
  scrollProgress(): number;
  onScroll(callback: () => void): Unsubscribe;
  scrollTo(pos: number): void;
  jumpTo(pos: number): void;
  /** 一个参数：用户停顿后收到全文；两个参数：每次事务收到 (text, change)。 */
  onChange(callback: ((text: string) => void) | ((text: string, change: ActiveChangeEvent) => void)): Unsubscribe;
  version(): number;
  isDirty(): boolean;
  isReadOnly(): boolean;
  save(): Promise<SaveResult>;
  saveAs(path?: string): Promise<SaveResult>;
  onSave(callback: (event: { path: string; version: number; source: 'manual' | 'auto' | 'external' }) => void): Unsubscribe;
  onPathChange(callback: (path: string | null) => void): Unsubscribe;
  // 以下需要 editor:insert 权限
  insert(text: string): void;
  replaceSelection(text: string): void;
  replaceRange(from: number, to: number, text: string): void;
  setText(text: string): void;
  /** 偏移量指变更前的文档；必须升序且不重叠；整体是一次撤销步骤。 */
  applyChanges(changes: TextChange[], options?: { source?: string; userEvent?: string }): void;
}

// ---- 编辑器 ----

export interface VisibleView { id: string; view: unknown; path: string | null; mode: 'reading' | 'outline' | 'source' | 'live'; focused: boolean; paneId: 'pane-0' | 'pane-1' }
export type ViewsChange =
  | { type: 'added'; view: VisibleView }
  | { type: 'removed'; viewId: string }
  | { type: 'mode'; viewId: string; mode: VisibleView['mode'] }
  | { type: 'focused'; viewId: string };
export interface EditorLayout { split: boolean; orientation: 'horizontal' | 'vertical'; ratio: number; activePane: 'pane-0' | 'pane-1' }

export interface EditorApi {
  /** 编辑器工具集（EditorView、Decoration、StateField 等）。需要 editor:direct。 */
  readonly cm: Record<string, unknown>;
  /** 高亮匹配。需要 editor:highlight。 */
  highlight(query: string | RegExp, options?: unknown): Unsubscribe;
  view(): unknown;
  focusedView(): unknown;
  onViewChange(callback: (view: unknown) => void): Unsubscribe;
  visibleViews(): VisibleView[];
  onViewsChange(callback: (change: ViewsChange) => void): Unsubscribe;
  layout(): EditorLayout;
  focusPane(paneId: string): void;
  openInPane(path: string, options?: unknown): Promise<unknown>;
  closePane(paneId: string): void;
  registerExtension(extension: unknown): Unsubscribe;
  create(options: unknown): { destroy(): void };
  /** 运行编辑命令；未知命令或失败时返回 false。需要 editor:insert。 */
  runCommand(name: string, ...args: unknown[]): unknown;
}

// ---- 索引与搜索 ----

export interface LinkInfo { path: string; subpath: string; resolved: boolean; count: number }
export interface GraphData { nodes: { path: string; label: string }[]; edges: { from: string; to: string; count: number }[] }
export interface TaskEntry { path: string; line: number; text: string; status: string; checked: boolean; [key: string]: unknown }
export interface PageMeta {
  path: string;
  folder: string;
  ctime: number;
  mtime: number;
  ext: string;
  frontmatter?: Record<string, unknown>;
  heading?: string;
  tags: string[];
  inlineFields?: Record<string, unknown>;
  tasks?: TaskEntry[];
  lists?: unknown[];
  outlinks?: string[];
  inlinks: string[];
}

export interface MetaApi {
  headings(path: string): Promise<Heading[]>;
  outgoing(path: string): LinkInfo[];
  backlinks(path: string): LinkInfo[];
  graph(options?: { from?: string; depth?: number }): GraphData;
  index(options?: { folder?: string; tag?: string; frontmatter?: Record<string, unknown> }): FileInfo[];
  pages(options?: { folder?: string; light?: boolean }): PageMeta[];
  tasks(options?: { folder?: string }): TaskEntry[];
  onChange(callback: () => void): Unsubscribe;
}

export interface SearchResult { path: string; line: number; text: string; title: string; score: number }
export interface SearchApi {
  /** limit 默认 20，限制在 1..100。 */
  query(text: string, options?: { limit?: number; folder?: string }): Promise<SearchResult[]>;
}

// ---- 服务 ----

export interface ServiceInfo { id: string; version: number; title: string; provider: string }
export interface ServicesApi {
  get<T = unknown>(id: string): (ServiceInfo & { api: T }) | undefined;
  list(): ServiceInfo[];
  /** id 必须等于插件 id 或以“插件 id:”开头。 */
  provide(id: string, api: unknown, options?: { version?: number; title?: string }): Unsubscribe;
  onChange(callback: (id: string, available: boolean) => void): Unsubscribe;
}

// ---- 日记、图片、Markdown ----

export interface DailyApi {
  open(date?: Date | string): Promise<string | null>;
  path(date?: Date | string): string;
  calendarOptions(): { weekStart: string; showWeekNumbers: boolean; showLunar: boolean };
}
export interface ImageUploaderSpec { id: string; name: string; upload(file: File, context: { name: string; docPath: string }): Promise<string | null | undefined> }
export interface ImagesApi {
  registerUploader(spec: ImageUploaderSpec): Unsubscribe;
  listUploaders(): { id: string; name: string }[];
}
export interface MarkdownApi {
  /** 代码块渲染器；标签不区分大小写。 */
  codeBlock(tag: string, handler: (source: string, element: HTMLElement, context: unknown) => void | Promise<void>): Unsubscribe;
  /** 为插件绘制的图表加上图表工具栏；返回的函数撤销包装（停用插件时也会撤销） */
  diagramControls(host: HTMLElement): Unsubscribe;
}

// ---- 界面 ----

export interface CommandSpec { id: string; name: string; hotkey?: string; run(): unknown }
export interface PanelSpec {
  id: string;
  name: string;
  icon?: string;
  render(container: HTMLElement, ctx: VelkPluginContext): void;
  order?: number;
  defaultVisible?: boolean;
  defaultActive?: boolean;
}
export type MaybeComputed<T> = T | ((ctx: VelkPluginContext) => T | Promise<T>);
export interface StatusBarSpec { id?: string; text?: MaybeComputed<string>; title?: MaybeComputed<string>; onClick?(event: MouseEvent): void }
export interface StatusBarHandle extends Unsubscribe {
  element: HTMLButtonElement;
  refresh(): void;
  update(patch: { text?: MaybeComputed<string>; title?: MaybeComputed<string> }): void;
}
export interface RibbonSpec { title: string; /** SVG 路径内容 */ icon: string; onClick?(event: MouseEvent): void }
export interface MenuSpec { label: string; icon?: string; when?: 'editor' | 'selection'; enabled?(): boolean; run(): unknown }
export interface NoticeOptions { kind?: 'info' | 'success' | 'warning' | 'error'; timeout?: number }
export interface InputOptions { title?: string; label?: string; value?: string; placeholder?: string; validate?(value: string): string | void | Promise<string | void> }
export interface ConfirmOptions { title?: string; message?: string; confirmLabel?: string; danger?: boolean }
export interface QuickPickItem { label: string; detail?: string; hint?: string; icon?: string }
export interface QuickPickOptions<T extends QuickPickItem = QuickPickItem> {
  items: T[] | ((query: string) => Promise<T[]>);
  placeholder?: string;
  onPick?(item: T, query: string): void;
}
/** 文件树中的一行 */
export interface FileTreeItem { path: string; name: string; kind: 'file' | 'folder'; isFolder: boolean }
/** 文件树菜单项；when 为 "file"、"folder"、"note"、"all" 或判断函数 */
export interface FileTreeMenuItem {
  label: string;
  when?: 'file' | 'folder' | 'note' | 'all' | ((item: FileTreeItem) => boolean);
  disabled?: boolean;
  danger?: boolean;
  run?(item: FileTreeItem): unknown;
}
/** 文件树装饰：icon 为 SVG 路径内容，badge 显示在行尾，className 须为简单类名 */
export interface FileTreeDecoration { icon?: string; color?: string; title?: string; badge?: string | number; className?: string }
export interface FloatingCardSpec { id: string; title: string; render(): HTMLElement; defaultVisible?: boolean; scope?: 'editor' | 'app' }
export interface FloatingCardHandle { show(): void; hide(): void; refresh(): void; destroy(): void }
export interface ViewMode { reading: boolean; focus: boolean }

export interface UiApi {
  command(spec: CommandSpec): Unsubscribe;
  panel(spec: PanelSpec): Unsubscribe;
  openPanel(id: string): void;
  statusBar(spec: StatusBarSpec): StatusBarHandle;
  ribbon(spec: RibbonSpec): Unsubscribe;
  menu(spec: MenuSpec): Unsubscribe;
  notice(text: string, options?: NoticeOptions): void;
  input(options?: InputOptions): Promise<string | null>;
  confirm(options?: ConfirmOptions): Promise<boolean>;
  quickPick<T extends QuickPickItem>(options: QuickPickOptions<T>): { close(): void };
  matchesShortcut(key: string): boolean;
  /** 为文件树的行加上图标、颜色、提示、徽标或类名；返回的句柄 refresh() 重绘文件树 */
  decorateFileTree(decorate: (item: FileTreeItem) => FileTreeDecoration | null | undefined): Unsubscribe & { refresh(): void };
  /** 在文件树右键菜单的“插件”子菜单中加入菜单项 */
  fileTreeMenu(spec: FileTreeMenuItem | FileTreeMenuItem[] | ((item: FileTreeItem) => FileTreeMenuItem | FileTreeMenuItem[] | null | undefined)): Unsubscribe;
  searchReplace(bridge: unknown): Unsubscribe;
  floating(spec: FloatingCardSpec): FloatingCardHandle;
  floatingHost(): HTMLElement;
  viewMode(): ViewMode;
  copy(text: string): Promise<void>;
  setWorkspaceLayout(layout: { sidebar?: boolean; rightPanel?: boolean }): Unsubscribe;
  notify(options: { title: string; body?: string }): Promise<void>;
  requestNotificationPermission(): Promise<boolean>;
  // 以下需要 views 权限
  setViewMode(mode: Partial<ViewMode>): void;
  onViewModeChange(callback: (mode: ViewMode) => void): Unsubscribe;
}

// ---- 设置 ----

export interface SettingField {
  key: string;
  label: string;
  type: 'text' | 'password' | 'number' | 'boolean' | 'select' | 'radio' | 'multiselect' | 'textarea' | 'button';
  placeholder?: string;
  value?: unknown;
  suggestions?: 'workspace-folders';
  /** password 字段为 true 时存入系统钥匙串。 */
  secret?: boolean;
  min?: number;
  max?: number;
  options?: [string, string][];
  rows?: number;
  busyText?: string;
  action?(values: Record<string, unknown>): unknown;
  /** 仅当另一个字段的当前值属于 equals 时显示。 */
  showIf?: { key: string; equals: unknown | unknown[] };
  help?: string;
  /** 放进折叠的“高级设置”。 */
  advanced?: boolean;
}
export interface SettingsApi {
  get(): Promise<Record<string, unknown>>;
  onChange(callback: (pluginId: string) => void): Unsubscribe;
  openForm(fields?: SettingField[]): Promise<boolean>;
  // 以下需要 settings 权限
  /** 空字符串的机密字段会删除钥匙串条目。 */
  set(patch: Record<string, unknown>): Promise<void>;
  defineSchema(fields: SettingField[]): void;
}

// ---- 私有存储 ----

export interface StorageApi {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  remove(key: string): Promise<void>;
  keys(prefix?: string): Promise<string[]>;
  clear(): Promise<void>;
  scope(name: string, options?: { sync?: boolean }): StorageApi;
  document(path: string | null): StorageApi;
}

// ---- 网络与外部工具 ----

export interface HttpRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array;
  responseType?: 'text' | 'bytes';
  timeoutMs?: number;
  signal?: AbortSignal;
}
export interface HttpResponse { status: number; headers: Record<string, string>; body: string; bytes?: Uint8Array }
/** 需要 http 权限，并在 manifest.network 中声明域名。 */
export interface HttpApi {
  request(url: string, init?: HttpRequestInit): Promise<HttpResponse>;
  /** 非 2xx 时报错 "HTTP <status>: <正文前 200 字>"。 */
  json<T = unknown>(url: string, init?: HttpRequestInit): Promise<T>;
}
export interface ToolInfo { id: string; name?: string; installed?: boolean; version?: string; [key: string]: unknown }
export interface ToolsApi {
  list(): Promise<ToolInfo[]>;
  get(id: string): Promise<unknown>;
}

// ---- 事件、生命周期、主题、定时器、语言 ----

export interface EventsApi {
  on(name: string, handler: (...args: unknown[]) => void): Unsubscribe;
  once(name: string, handler: (...args: unknown[]) => void): Unsubscribe;
  off(name: string, handler?: (...args: unknown[]) => void): void;
  trigger(name: string, ...args: unknown[]): void;
}
export interface LifecycleApi {
  add(disposer: () => void): Unsubscribe;
  onUnload(disposer: () => void): Unsubscribe;
  /** 插件停用时中止。 */
  readonly signal: AbortSignal;
}
export interface ThemeApi {
  variable(name: string): string;
  isDark(): boolean;
  onChange(callback: (state: { dark: boolean }) => void): Unsubscribe;
}
export type TimerId = ReturnType<typeof setTimeout>;
export interface Cancellable<A extends unknown[]> { (...args: A): void; cancel(): void }
export interface TimersApi {
  setInterval(fn: () => void, ms?: number): TimerId;
  setTimeout(fn: () => void, ms?: number): TimerId;
  clear(id: TimerId): void;
  nextTick(): Promise<void>;
  debounce<A extends unknown[]>(fn: (...args: A) => void, wait?: number): Cancellable<A>;
  throttle<A extends unknown[]>(fn: (...args: A) => void, wait?: number): Cancellable<A>;
}
export interface I18nApi {
  language(): 'zh' | 'en';
  /** 依次尝试当前语言、主语言代码、en，都没有时返回 key。 */
  t(key: string, translations: Record<string, string>): string;
}

// ---- 工作区、标签页、视图 ----

export interface WorkspaceInfo { id: string; name: string; kind: string }
/** 需要 workspace 权限。 */
export interface WorkspaceApi {
  current(): WorkspaceInfo | null;
  list(): Promise<WorkspaceInfo[]>;
  switch(id: string): Promise<void>;
  openFolder(): Promise<unknown>;
  onChange(callback: (workspace: WorkspaceInfo | null) => void): Unsubscribe;
}
export interface TabInfo { id: string; name: string; path: string | null; active: boolean; dirty: boolean }
export interface TabsApi {
  list(): TabInfo[];
  active(): TabInfo | null;
  activate(id: string): Promise<void>;
  close(id: string): Promise<void>;
  create(options?: { text?: string; title?: string }): Promise<unknown>;
  onChange(callback: () => void): Unsubscribe;
  onRename(callback: (from: string, to: string) => void): Unsubscribe;
}
export interface ViewSpec {
  id: string;
  name: string;
  icon?: string;
  headerless?: boolean;
  multiInstance?: boolean;
  restoreOnReload?: boolean;
  /** 可返回清理函数。 */
  render(body: HTMLElement, ctx: VelkPluginContext): void | (() => void) | Promise<void | (() => void)>;
  toolbar?(tools: HTMLElement, ctx: VelkPluginContext): void;
  onBack?(): void;
  canGoBack?(): boolean;
}
export interface ActiveView { id: string; kind: 'editor' | 'blank' | 'attachment' | 'plugin'; title: string; key: string | null; instanceId: string | null }
export interface ViewsApi {
  active(): ActiveView;
  close(): void;
  onChange(callback: () => void): Unsubscribe;
  // 以下需要 views 权限
  register(spec: ViewSpec): Unsubscribe;
  /** 返回标签 id：多实例视图为 “视图 id::instanceId”。 */
  open(id: string, options?: { instanceId?: string; title?: string }): string;
}

/** 插件上下文：插件能做的一切都经由它，停用时它登记的一切都会撤销。 */
export interface VelkPluginContext {
  readonly manifest: VelkManifest;
  readonly i18n: I18nApi;
  readonly vault: VaultApi;
  readonly active: ActiveApi;
  readonly editor: EditorApi;
  readonly meta: MetaApi;
  readonly search: SearchApi;
  readonly services: ServicesApi;
  readonly daily: DailyApi;
  readonly images: ImagesApi;
  readonly markdown: MarkdownApi;
  readonly ui: UiApi;
  readonly settings: SettingsApi;
  readonly storage: StorageApi;
  readonly http: HttpApi;
  /** 仅在拥有 tools 权限且宿主提供外部工具时存在。 */
  readonly tools?: ToolsApi;
  readonly events: EventsApi;
  readonly lifecycle: LifecycleApi;
  readonly theme: ThemeApi;
  readonly timers: TimersApi;
  readonly workspace: WorkspaceApi;
  readonly tabs: TabsApi;
  readonly views: ViewsApi;
  openFile(path: string, options?: { newTab?: boolean; line?: number }): Promise<void>;
  onDispose(disposer: () => void): Unsubscribe;
}

// ---- 插件可复制的共享辅助函数（签名） ----

/** 在笔记文本的 front matter 中设置一个值，返回新文本。 */
export declare function setFrontmatterValue(text: string, key: string, value: string | number | boolean | null | string[]): string;
/** 文本的稳定哈希（用于判断工作区改写前后是否变化）。 */
export declare function hashText(text: string): string;
/** 两段文本之间的差异块。 */
export declare function textHunks(before: string, after: string): { from: number; to: number; insert: string }[];
/** 编译用户输入的正则；不安全或无效时返回 null。 */
export declare function compileUserRegExp(source: string, flags?: string): RegExp | null;
