// The folder browser: the view target with its back history and remembered scroll positions, the
// stored layout and size, rendering the view tab, and the card collections of the sidebar's Cards
// and Gallery lenses and of the tags pane.
import { isPlainObject } from '../../../platform/decode';
import { pairText } from '../../../i18n/texts';
import type { TreeNode, Workspace } from '../../../workspace';
import { pathBreadcrumb } from '../../../ui/breadcrumb';
import { CardView, type CardCallbacks } from './card-view';
import { entryKind, previewBlocks, sortEntries, type FolderEntry, type PreviewBlock } from './entries';
import { snapSize, type BrowserLayout } from './layout';

export const FOLDER_VIEW_KEY = 'velk.folder-cards.target';
export const FOLDER_LAST_KEY = 'velk.folder-cards.by-workspace';
export const FOLDER_BROWSER_ENABLED_KEY = 'velk.folder-browser-enabled';
export const LAYOUT_KEY = 'velk.browser.layout';
export const SIZE_KEY = 'velk.browser.size';
export const CLICK_TO_OPEN_KEY = 'velk.browser.click-to-open';
export const BROWSER_PREFS_EVENT = 'velk:browser-prefs';
export const FOLDER_CARDS_VIEW = 'velk.folder-cards';

const PRELOADED = 24;

export interface FolderTarget { workspaceId: string; folder: string }

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function readJson(storage: Store, key: string): unknown {
  try {
    return JSON.parse(storage.getItem(key) ?? 'null');
  } catch {
    return null;
  }
}

export function readBrowserPrefs(storage: Pick<Storage, 'getItem'>): { layout: BrowserLayout; size: number; clickToOpen: boolean } {
  const get = (key: string) => {
    try {
      return storage.getItem(key);
    } catch {
      return null;
    }
  };
  const layout = get(LAYOUT_KEY) ?? get('velk.image-gallery.layout');
  const size = get(SIZE_KEY) ?? get('velk.image-gallery.size');
  return {
    layout: layout === 'list' || layout === 'masonry' ? layout : 'cards',
    size: size === null ? 220 : snapSize(size),
    clickToOpen: get(CLICK_TO_OPEN_KEY) === '1',
  };
}

export interface BrowserHost {
  document: Document;
  local: Store;
  session: Store;
  workspace(id: string): { workspace: Workspace; name: string } | null;
  currentWorkspaceId(): string | null;
  /** Opens (or re-renders) the view tab. */
  showView(): void;
  /** Whether the view tab is the one shown. */
  viewShown(): boolean;
  closeView?(): void;
  openEntry(workspaceId: string, path: string): void;
  reveal(workspaceId: string, folder: string): void;
  /** The file tree's item menu and batch menu; move dialog, deletion and transfer of items. */
  menu?(workspaceId: string, entries: FolderEntry[], at: { x: number; y: number }): void;
  move?(workspaceId: string, entries: FolderEntry[]): void;
  remove?(workspaceId: string, entries: FolderEntry[]): void;
  transfer?(workspaceId: string, paths: string[], folder: string, copy: boolean): void;
  resolveImage?(workspaceId: string, path: string): Promise<string | null>;
  releaseImage?(workspaceId: string, path: string): void;
  isViewNote?(path: string): boolean;
  time?(ms: number): string;
  phone(): boolean;
  /** The folder browser plugin's switch when a plugin host runs; else the stored flag counts. */
  pluginEnabled?(): boolean | null;
  touch?(): boolean;
  /** Cards are dragged with the pointer (the desktop program) rather than by native drag and drop. */
  pointerDrag?(): boolean;
}

const scrollKey = (t: FolderTarget) => `${t.workspaceId}\u0000${t.folder}`;

/** Children of a folder, from the lazy listing when the workspace has one, else from its tree. */
export async function folderEntries(workspace: Workspace, folder: string): Promise<FolderEntry[]> {
  let children: TreeNode[] | undefined;
  if (workspace.loadChildren) children = await workspace.loadChildren(folder);
  else {
    let node: TreeNode | undefined = await workspace.tree();
    for (const part of folder.split('/').filter(Boolean)) node = node?.children?.find((c) => c.name === part && c.kind === 'directory');
    if (!node) throw new Error(`${folder}: No such folder`);
    children = node.children ?? [];
  }
  return sortEntries(children.map((c) => ({
    name: c.name,
    path: c.path,
    kind: entryKind(c.name, c.kind === 'directory'),
    size: c.size ?? 0,
    mtime: c.mtime ?? 0,
    ...(c.kind === 'directory' ? { children: c.totalChildren ?? c.children?.length ?? 0 } : {}),
  })));
}

export class FolderBrowser {
  private target: FolderTarget | null = null;
  private readonly history: { target: FolderTarget; scrollTop: number }[] = [];
  private readonly scrolls = new Map<string, number>();
  private view: CardView | null = null;
  private renderSeq = 0;
  private dirty = false;
  private readonly previews = new Map<string, PreviewBlock[]>();
  private readonly collections = new Map<string, { selected: string[]; scrollTop: number }>();

  constructor(private readonly host: BrowserHost) {
    const stored = readJson(host.session, FOLDER_VIEW_KEY);
    if (isPlainObject(stored) && typeof stored.workspaceId === 'string' && typeof stored.folder === 'string') {
      this.target = { workspaceId: stored.workspaceId, folder: stored.folder };
      if (typeof stored.scrollTop === 'number') this.scrolls.set(scrollKey(this.target), stored.scrollTop);
    }
    const win = host.document.defaultView;
    win?.addEventListener(BROWSER_PREFS_EVENT, () => {
      const prefs = readBrowserPrefs(host.local);
      this.view?.setLayout(prefs.layout, prefs.size);
    });
  }

  enabled(): boolean {
    if (this.host.phone()) return false;
    const plugin = this.host.pluginEnabled?.() ?? null;
    if (plugin !== null) return plugin;
    try {
      return this.host.local.getItem(FOLDER_BROWSER_ENABLED_KEY) !== '0';
    } catch {
      return true;
    }
  }

  setEnabled(on: boolean): void {
    try {
      this.host.local.setItem(FOLDER_BROWSER_ENABLED_KEY, on ? '1' : '0');
    } catch {
      // The flag is only a fallback for pages without the plugin host.
    }
    if (on) return;
    this.forget();
    this.host.closeView?.();
  }

  /** Forgets the target and history (the folder browser was switched off). */
  forget(): void {
    this.target = null;
    this.history.length = 0;
    this.host.session.removeItem(FOLDER_VIEW_KEY);
    this.view?.destroy();
    this.view = null;
  }

  /** The view tab closed or re-rendered: its cards go (images released), the target stays. */
  forgetView(): void {
    this.rememberScroll();
    this.view?.destroy();
    this.view = null;
  }

  current(): FolderTarget | null {
    return this.target ? { ...this.target } : null;
  }

  canGoBack(): boolean {
    return this.history.length > 0;
  }

  private rememberScroll(): void {
    if (this.target && this.view) this.scrolls.set(scrollKey(this.target), this.view.getState().scrollTop);
  }

  private store(): void {
    const t = this.target;
    if (!t) return;
    const scrollTop = this.scrolls.get(scrollKey(t)) ?? 0;
    this.host.session.setItem(FOLDER_VIEW_KEY, JSON.stringify({ ...t, scrollTop }));
    const last = readJson(this.host.session, FOLDER_LAST_KEY);
    const map = isPlainObject(last) ? last : {};
    map[t.workspaceId] = { folder: t.folder, scrollTop };
    this.host.session.setItem(FOLDER_LAST_KEY, JSON.stringify(map));
  }

  open(workspaceId: string, folder: string): void {
    if (!this.enabled()) return;
    const next = { workspaceId, folder: folder.replace(/^\/+|\/+$/g, '') };
    const same = this.target && scrollKey(this.target) === scrollKey(next);
    if (same && this.host.viewShown()) return;
    this.rememberScroll();
    if (this.target && !same) this.history.push({ target: this.target, scrollTop: this.scrolls.get(scrollKey(this.target)) ?? 0 });
    this.target = next;
    this.store();
    this.host.showView();
  }

  back(): void {
    const previous = this.history.pop();
    if (!previous) return;
    this.rememberScroll();
    this.target = previous.target;
    this.scrolls.set(scrollKey(previous.target), previous.scrollTop);
    this.store();
    this.host.showView();
  }

  /** Moves the view to a workspace's last folder (its root the first time). */
  syncWorkspace(workspaceId: string): void {
    if (!this.target || this.target.workspaceId === workspaceId) return;
    const last = readJson(this.host.session, FOLDER_LAST_KEY);
    const entry = isPlainObject(last) && isPlainObject(last[workspaceId]) ? last[workspaceId] : null;
    this.rememberScroll();
    this.target = { workspaceId, folder: typeof entry?.folder === 'string' ? entry.folder : '' };
    if (typeof entry?.scrollTop === 'number') this.scrolls.set(scrollKey(this.target), entry.scrollTop);
    this.history.length = 0;
    this.store();
    if (this.host.viewShown()) this.host.showView();
  }

  /** Targets inside a renamed or moved folder follow it. */
  remapPaths(workspaceId: string, from: string, to: string): void {
    const remap = (t: FolderTarget): FolderTarget => {
      if (t.workspaceId !== workspaceId) return t;
      if (t.folder === from) return { ...t, folder: to };
      if (t.folder.startsWith(`${from}/`)) return { ...t, folder: to + t.folder.slice(from.length) };
      return t;
    };
    if (this.target) {
      const before = scrollKey(this.target);
      this.target = remap(this.target);
      const scroll = this.scrolls.get(before);
      if (scroll !== undefined) this.scrolls.set(scrollKey(this.target), scroll);
      this.store();
    }
    for (const h of this.history) h.target = remap(h.target);
  }

  /** Re-renders after file operations touching the shown folder or its parent. */
  refreshAfterMutation(workspaceId: string, paths: string[]): void {
    const t = this.target;
    if (!t || t.workspaceId !== workspaceId) return;
    const parentOf = (p: string) => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');
    const touched = paths.some((p) => parentOf(p) === t.folder || p === t.folder || parentOf(t.folder) === parentOf(p));
    if (!touched) return;
    for (const p of paths) this.previews.delete(`${workspaceId}\u0000${p}`);
    if (this.host.viewShown()) {
      this.rememberScroll();
      this.host.showView();
    } else this.dirty = true;
  }

  isDirty(): boolean {
    return this.dirty;
  }

  private async blocksFor(workspaceId: string, workspace: Workspace, entry: FolderEntry): Promise<PreviewBlock[]> {
    const key = `${workspaceId}\u0000${entry.path}`;
    const cached = this.previews.get(key);
    if (cached) return cached;
    const text = workspace.readTextSlice ? await workspace.readTextSlice(entry.path, 16384) : (await workspace.readText(entry.path)).slice(0, 16384);
    const blocks = previewBlocks(text);
    this.previews.set(key, blocks);
    return blocks;
  }

  private callbacks(workspaceId: string, workspace: Workspace): CardCallbacks {
    const h = this.host;
    return {
      onOpen: (entry) => h.openEntry(workspaceId, entry.path),
      onMenu: (entry, at) => h.menu?.(workspaceId, [entry], at),
      onSelectionMenu: (entries, at) => h.menu?.(workspaceId, entries, at),
      onMoveSelection: (entries) => h.move?.(workspaceId, entries),
      onDeleteSelection: (entries) => h.remove?.(workspaceId, entries),
      onMoveItems: (paths, folder, copy) => h.transfer?.(workspaceId, paths, folder, copy),
      resolveImage: (path) => h.resolveImage?.(workspaceId, path) ?? Promise.resolve(null),
      releaseImage: (path) => h.releaseImage?.(workspaceId, path),
      readBlocks: (entry) => this.blocksFor(workspaceId, workspace, entry),
      ...(h.isViewNote ? { isViewNote: (entry: FolderEntry) => h.isViewNote!(entry.path) } : {}),
      onLayoutChange: (layout, size) => {
        try {
          h.local.setItem(LAYOUT_KEY, layout);
          h.local.setItem(SIZE_KEY, String(size));
        } catch {
          // Kept for this view only.
        }
        h.document.defaultView?.dispatchEvent(new CustomEvent(BROWSER_PREFS_EVENT));
      },
    };
  }

  private message(host: HTMLElement, text: string): void {
    const el = host.ownerDocument.createElement('div');
    el.className = 'folder-cards-message';
    el.textContent = text;
    host.replaceChildren(el);
  }

  /** Fills the view tab's body (and toolbar, when given). */
  async render(body: HTMLElement, tools?: HTMLElement): Promise<void> {
    const seq = ++this.renderSeq;
    this.dirty = false;
    const doc = this.host.document;
    const t = this.target;
    this.view?.destroy();
    this.view = null;
    if (!t) {
      this.message(body, pairText('没有要浏览的文件夹。', 'No folder to browse.'));
      return;
    }
    const found = this.host.workspace(t.workspaceId);
    if (!found) {
      this.message(body, pairText('找不到这个工作区。', 'Workspace not found.'));
      return;
    }
    this.message(body, pairText('正在读取文件夹…', 'Loading folder…'));
    let entries: FolderEntry[];
    try {
      entries = await folderEntries(found.workspace, t.folder);
    } catch {
      if (seq === this.renderSeq) this.message(body, pairText('无法读取这个文件夹。', "Couldn't read this folder."));
      return;
    }
    if (seq !== this.renderSeq) return;
    if (!entries.length) {
      this.message(body, pairText('这个文件夹是空的。', 'This folder is empty.'));
      this.renderTools(tools, found.name, null);
      return;
    }
    const notes = entries.filter((e) => e.kind === 'note').slice(0, PRELOADED);
    const loaded = await Promise.all(notes.map((e) => this.blocksFor(t.workspaceId, found.workspace, e).catch(() => [])));
    if (seq !== this.renderSeq) return;
    const prefs = readBrowserPrefs(this.host.local);
    const view = new CardView(doc, {
      ...this.callbacks(t.workspaceId, found.workspace),
      onNavigate: (folder) => this.open(t.workspaceId, folder),
      onScrollChange: (top) => {
        this.scrolls.set(scrollKey(t), top);
        this.store();
      },
      entries,
      layout: prefs.layout,
      size: prefs.size,
      openOnSingleClick: false,
      initialScrollTop: this.scrolls.get(scrollKey(t)) ?? 0,
      allowDrag: true,
      pointerDrag: this.host.pointerDrag?.() === true,
      touch: this.host.touch?.() === true,
      ...(this.host.time ? { time: this.host.time } : {}),
    });
    notes.forEach((e, i) => view.preload(e.path, loaded[i]!));
    this.view = view;
    body.replaceChildren(view.element);
    this.renderTools(tools, found.name, view);
    view.start();
  }

  private renderTools(tools: HTMLElement | undefined, workspaceName: string, view: CardView | null): void {
    const t = this.target;
    if (!tools || !t) return;
    const doc = this.host.document;
    const back = doc.createElement('button');
    back.type = 'button';
    back.className = 'folder-cards-back';
    back.title = pairText('返回上一级浏览', 'Back');
    back.textContent = '←';
    back.disabled = !this.canGoBack();
    back.addEventListener('click', () => this.back());
    const crumb = pathBreadcrumb(doc, {
      workspaceName,
      path: t.folder,
      lastIsFile: false,
      onOpen: (folder) => this.open(t.workspaceId, folder),
      onReveal: (folder) => this.host.reveal(t.workspaceId, folder),
    });
    for (const part of crumb.querySelectorAll<HTMLElement>('.breadcrumb-part')) {
      const folder = part.dataset.folder ?? '';
      if (folder === t.folder) continue;
      part.setAttribute('data-drop-folder', folder);
      part.addEventListener('dragover', (event) => event.preventDefault());
      part.addEventListener('drop', (event) => {
        const raw = event.dataTransfer?.getData('application/x-velk-item');
        if (!raw) return;
        event.preventDefault();
        try {
          const paths = (JSON.parse(raw) as { path: string }[]).map((i) => i.path).filter((p) => typeof p === 'string');
          this.host.transfer?.(t.workspaceId, paths, folder, event.ctrlKey || event.metaKey);
        } catch {
          // Not our drag data.
        }
      });
    }
    tools.replaceChildren(back, crumb, ...(view ? [view.toolbar] : []));
  }

  /**
   * The sidebar's Cards and Gallery lenses: the current workspace's folder (or the given entries),
   * size 160, single-click opening that keeps the selection, selection and scroll kept per folder.
   */
  async mountSidebarCollection(container: HTMLElement, folder: string, layout: 'cards' | 'gallery' | BrowserLayout, onNavigate: ((folder: string) => void) | null, entries?: FolderEntry[] | null, allowDrag = false, options: { key?: string } = {}): Promise<{ destroy(): void } | null> {
    const workspaceId = this.host.currentWorkspaceId();
    const found = workspaceId ? this.host.workspace(workspaceId) : null;
    if (!workspaceId || !found) return null;
    const list = entries ?? (await folderEntries(found.workspace, folder));
    const shown = layout === 'gallery' ? list.filter((e) => e.kind === 'image' || e.kind === 'folder') : list;
    const key = options.key ?? `folder:${workspaceId}\u0000${folder}`;
    const memory = this.collections.get(key);
    const view = new CardView(this.host.document, {
      ...this.callbacks(workspaceId, found.workspace),
      onNavigate: (f) => onNavigate?.(f),
      onSelectionChange: (selected) => this.collections.set(key, { ...(this.collections.get(key) ?? { scrollTop: 0 }), selected }),
      onScrollChange: (scrollTop) => this.collections.set(key, { ...(this.collections.get(key) ?? { selected: [] }), scrollTop }),
      onLayoutChange: () => {},
      entries: shown,
      layout: layout === 'gallery' ? 'masonry' : layout === 'list' ? 'list' : 'cards',
      size: 160,
      openOnSingleClick: true,
      keepSelectionOnOpen: true,
      initialSelection: memory?.selected ?? [],
      initialScrollTop: memory?.scrollTop ?? 0,
      allowDrag,
      ...(this.host.time ? { time: this.host.time } : {}),
    });
    container.replaceChildren(view.element);
    view.element.classList.add('is-collection');
    view.start();
    return { destroy: () => view.destroy() };
  }

  /** Cards over a list of notes (the tags pane): no folder navigation, no dragging. */
  async mountCardCollection(container: HTMLElement, paths: string[], options: { key?: string; layout?: BrowserLayout; navigate?: boolean; drag?: boolean; keepSelection?: boolean } = {}): Promise<{ destroy(): void } | null> {
    const workspaceId = this.host.currentWorkspaceId();
    const found = workspaceId ? this.host.workspace(workspaceId) : null;
    if (!workspaceId || !found) return null;
    const stats = await Promise.all(paths.map(async (path) => {
      const stat = await found.workspace.stat?.(path).catch(() => null);
      const name = path.slice(path.lastIndexOf('/') + 1);
      return { name, path, kind: entryKind(name, false), size: stat?.size ?? 0, mtime: stat?.mtime ?? 0 } satisfies FolderEntry;
    }));
    return this.mountSidebarCollection(container, '', options.layout ?? 'cards', null, stats, options.drag === true, options.key ? { key: options.key } : {});
  }
}
