// The left sidebar's Files tab: a virtualised tree of the current workspace. Only the rows
// near the visible area exist in the page; folders open and close, lazy folders load on
// opening, a click on a file opens it, the active document's row is marked.
import { pairText, uiText } from '../i18n/texts';
import type { Preferences } from '../prefs';
import type { MenuItem } from '../ui/menu';
import type { TreeNode, Workspace } from '../workspace';
import { WORKSPACE_FS_CHANGE_EVENT } from '../workspace';
import { adjacentFile, ancestorsOf, flattenTree, rowOffsets, sortChildren, type TreeRow } from './tree-model';
import { reorderSiblings, treeOrderKey, type TreeOrderStore } from './tree-order';
import { VAULT_IDENTITY_EVENT } from '../workspace';
import { isStorageUnavailable } from '../workspace';
import { parentOf, type DragEntry, type DragItem } from './tree-drag';
import { batchMenu, itemMenu, selectionItems } from './tree-menu';
import { TreeExtensions } from './tree-extensions';
import type { RenameState } from './inline-rename';
import { NameMeasurer, ROW_HEIGHT, WRAPPED_ROW_HEIGHT, markdownCounts, rowHeights, rowTones } from './row-layout';
import { OPERATION_MISSING, missingOperationText } from './operations';
import { drawRows, noteLabel, showNotice, updateNotice } from './tree-render';
import { TreeKeys } from './tree-keys';
import { TreeDragging } from './tree-dragging';
import { TreeRename, isRenameField } from './tree-rename';
import './sidebar.css';

export { ROW_HEIGHT, WRAPPED_ROW_HEIGHT } from './row-layout';
export const REFRESH_DELAY = 250;
export const RETRY_DELAY = 3000;
export { TYPE_AHEAD_RESET } from './tree-keys';
export const REFRESH_INDEXES_EVENT = 'velk:refresh-indexes';
const EXPANDED_SAVE_DELAY = 300;
export { LONG_PRESS_MS } from './tree-dragging';
export { OPERATION_MISSING } from './operations';

export type { DragItem } from './tree-drag';

/** What the application knows about a listed item beyond the tree. */
export interface TreeItemState {
  /** A built-in document (or a folder holding one): never renamed, moved or deleted. */
  protected?: boolean;
  /** Marked read-only by the user. */
  locked?: boolean;
  /** Open with unsaved changes. */
  dirty?: boolean;
  favorite?: boolean;
}

export interface SidebarHost {
  document: Document;
  prefs(): Preferences;
  workspace(): Workspace | null;
  /** The active document's workspace path, when it belongs to the current workspace. */
  activePath(): string | null;
  openFile(workspaceId: string, path: string, options: { newTab?: boolean }): Promise<unknown>;
  storage?: Storage | null;
  savePrefs?(): void;
  toast?(message: string, options: { timeout: number }): void;
  /**
   * Runs a file operation of the application object by name (delete, rename…); answers
   * `OPERATION_MISSING` when the application has no such operation yet.
   */
  runOperation?(name: string, args: unknown[]): unknown;
  /** Opens a popup menu (item, background and batch menus); on phones a sheet with a title. */
  openMenu?(items: MenuItem[], at: { x: number; y: number }, options?: { title?: string }): void;
  /** Phone layout: menus are sheets, submenus flattened. */
  phone?: boolean;
  /** The application's commands (file history, mind map, floating preview, system app). */
  commands?: { has(id: string): boolean; run(id: string): unknown };
  /** Opens a note in a split pane, when a split is possible. */
  openInSplit?(path: string): unknown;
  /** The absolute path of a workspace path (desktop folders). */
  absolutePath?(path: string): string | null;
  /** A tree item dropped outside the tree (editor, tab bar, split zone). */
  dropOutside?(item: DragItem, at: { x: number; y: number }): void;
  /** The manual folder order of every workspace. */
  treeOrder?: TreeOrderStore;
  /** Asks for permission to read a browser folder again. */
  requestAccess?(workspace: Workspace): unknown;
  /** Reloads the page (the page's storage was held by another window). */
  reload?(): void;
  /** Gives the editor the focus back (after a file was renamed in the tree). */
  focusEditor?(): void;
  /** A note's front-matter name (by the name fields preference) and aliases. */
  noteNames?(path: string): { title?: string; aliases?: string[] } | null;
  /** Protection, lock, unsaved changes and favourite mark of a workspace path. */
  itemState?(path: string): TreeItemState;
}

function expandedKey(workspaceId: string): string {
  return `velk.expanded.${workspaceId}`;
}

/**
 * The tree's coordinator: it owns the tree, the rows and the selection, and reads and lays
 * out the tree. Drawing (tree-render), keys (tree-keys), dragging (tree-dragging) and the
 * rename field (tree-rename) work on its state; the members they share are public.
 */
export class Sidebar {
  readonly element: HTMLElement;
  readonly scroller: HTMLElement;
  readonly spacer: HTMLElement;
  readonly notice: HTMLElement;
  private readonly filterBar: HTMLElement;
  private readonly filterInput: HTMLInputElement;
  tree: TreeNode | null = null;
  workspaceId: string | null = null;
  rows: TreeRow[] = [];
  /** Each row's top, and the list's height last. */
  offsets: number[] = [0];
  readonly expanded = new Set<string>();
  selectedDir: string | null = null;
  readonly selectedPaths = new Set<string>();
  selectionAnchor: string | null = null;
  focusedPath: string | null = null;
  fileFilter = '';
  /** Lists folders only (the two-column layout). */
  protected foldersOnly = false;
  treeStale = true;
  private renderSeq = 0;
  private rendering = false;
  private pendingRender: ReturnType<typeof setTimeout> | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private filterTimer: ReturnType<typeof setTimeout> | null = null;
  private frame = 0;
  /** While a pointer is pressed, scrolling draws nothing (the rows under it stay put). */
  pointerDown = false;
  readonly win: Window | null;
  treeOrderKey = '';
  private readonly measurer: NameMeasurer;
  tones: (number | null)[] = [];
  dirCounts: Map<string, number> | null = null;
  private layoutWidth = 0;
  /** The active row last marked, and whether it was dirty. */
  private marked: { path: string | null; dirty: boolean } = { path: null, dirty: false };
  private warming = false;
  /** The rows in the page by index, as the last draw left them. */
  drawnRows = new Map<number, HTMLElement>();
  /** The window of rows the last draw covered. */
  drawn = { start: -1, end: -1 };
  /** Set while the list redraws, so that the rename field leaving the page is no commit. */
  redrawing = false;
  /** Menu items and row decorations added by plugins. */
  readonly extensions = new TreeExtensions();
  readonly keys = new TreeKeys(this);
  readonly dragging = new TreeDragging(this);
  readonly renaming = new TreeRename(this);

  constructor(readonly host: SidebarHost) {
    const doc = host.document;
    this.win = doc.defaultView;
    this.element = doc.createElement('aside');
    this.element.className = 'sidebar';
    const header = doc.createElement('div');
    header.className = 'sidebar-tabs';
    const tab = doc.createElement('button');
    tab.type = 'button';
    tab.className = 'sidebar-tab is-active';
    tab.dataset.tab = 'files';
    tab.textContent = uiText('view.files', 'Files');
    header.append(tab);
    this.filterBar = doc.createElement('div');
    this.filterBar.className = 'tree-filter';
    this.filterBar.hidden = true;
    this.filterInput = doc.createElement('input');
    this.filterInput.type = 'search';
    this.filterInput.placeholder = pairText('筛选文件…', 'Filter files…');
    const close = doc.createElement('button');
    close.type = 'button';
    close.className = 'tree-filter-close';
    close.textContent = '×';
    close.addEventListener('click', () => this.closeFilter());
    this.filterBar.append(this.filterInput, close);
    this.notice = doc.createElement('div');
    this.notice.className = 'tree-notice';
    this.notice.hidden = true;
    this.scroller = doc.createElement('div');
    this.scroller.className = 'file-tree';
    this.scroller.tabIndex = -1;
    this.scroller.setAttribute('role', 'tree');
    this.spacer = doc.createElement('div');
    this.spacer.className = 'file-tree-spacer';
    this.scroller.append(this.spacer);
    this.element.append(header, this.filterBar, this.notice, this.scroller);
    this.element.style.setProperty('--tree-row-h', `${ROW_HEIGHT}px`);
    this.element.style.setProperty('--tree-folder-row-h', `${WRAPPED_ROW_HEIGHT}px`);
    this.measurer = new NameMeasurer(doc, () => (this.win?.getComputedStyle?.(this.scroller).fontFamily ?? ''));
    this.bind();
  }

  private bind(): void {
    this.scroller.addEventListener('scroll', () => this.scheduleDraw());
    this.scroller.addEventListener('pointerdown', () => {
      this.pointerDown = true;
    });
    this.dragging.bind();
    const release = (): void => {
      if (!this.pointerDown) return;
      this.pointerDown = false;
      this.scheduleDraw();
    };
    this.win?.addEventListener('pointerup', release);
    this.win?.addEventListener('pointercancel', release);
    this.win?.addEventListener('resize', () => {
      if (this.rows.length && this.scroller.clientWidth && this.scroller.clientWidth !== this.layoutWidth) this.layoutRows();
      this.scheduleDraw();
    });
    this.scroller.addEventListener('click', (event) => this.onClick(event));
    this.scroller.addEventListener('auxclick', (event) => {
      if (event.button === 1) this.onClick(event, true);
    });
    this.scroller.addEventListener('keydown', (event) => this.keys.onKey(event));
    this.scroller.addEventListener('focusin', (event) => {
      const row = this.rowOf(event.target);
      if (row && !isRenameField(event.target)) this.focusedPath = row.entry.path;
    });
    this.scroller.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      this.openContextMenu(this.rowOf(event.target), { x: event.clientX, y: event.clientY });
    });
    this.element.addEventListener('keydown', (event) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        event.stopPropagation();
        this.openFileFilter();
      }
    });
    this.filterInput.addEventListener('input', () => {
      if (this.filterTimer) clearTimeout(this.filterTimer);
      this.filterTimer = setTimeout(() => this.setFilter(this.filterInput.value), 80);
    });
    this.filterInput.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        this.setFilter(this.filterInput.value);
        const first = this.rows.find((r) => r.entry.kind === 'file');
        if (first) void this.open(first.entry, false);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        if (this.filterInput.value) {
          this.filterInput.value = '';
          this.setFilter('');
        } else this.closeFilter();
      }
    });
    this.win?.addEventListener(VAULT_IDENTITY_EVENT, (event) => {
      const detail = (event as CustomEvent<{ workspaceId?: string; vaultId?: string }>).detail;
      if (!detail?.workspaceId || !detail.vaultId || detail.workspaceId !== this.workspaceId) return;
      const key = treeOrderKey(detail.workspaceId, detail.vaultId);
      this.host.treeOrder?.adopt(this.treeOrderKey, key);
      this.treeOrderKey = key;
      this.rebuild();
    });
    this.win?.addEventListener('velk:type-filter', () => this.rebuild());
    this.extensions.onChange(() => this.draw(true));
    for (const name of [WORKSPACE_FS_CHANGE_EVENT, REFRESH_INDEXES_EVENT]) {
      this.win?.addEventListener(name, () => this.markTreeStale());
    }
  }

  // ---- Workspace and rendering --------------------------------------------------------

  /** Follows a new current workspace: selection, filter and expanded folders start over. */
  setWorkspace(workspace: Workspace | null): void {
    if (workspace?.id === this.workspaceId && this.tree) return;
    this.workspaceId = workspace?.id ?? null;
    this.tree = null;
    this.rows = [];
    this.offsets = [0];
    this.spacer.style.height = '0px';
    this.spacer.replaceChildren();
    this.drawnRows = new Map();
    this.drawn = { start: -1, end: -1 };
    this.selectedDir = null;
    this.selectedPaths.clear();
    this.selectionAnchor = null;
    this.focusedPath = null;
    this.fileFilter = '';
    this.filterInput.value = '';
    this.filterBar.hidden = true;
    this.expanded.clear();
    const vaultId = (workspace as { vaultId?: string } | null)?.vaultId;
    this.treeOrderKey = workspace ? treeOrderKey(workspace.id, vaultId) : '';
    if (this.workspaceId) for (const path of this.loadExpanded(this.workspaceId)) this.expanded.add(path);
    this.treeStale = true;
    if (this.isShown()) void this.renderFiles();
    else this.scheduleWarm();
  }

  /** Whether the tree is on view (the sidebar open and in the page). */
  isShown(): boolean {
    return !this.element.hidden && this.element.isConnected;
  }

  private loadExpanded(id: string): string[] {
    try {
      const raw = this.host.storage?.getItem(expandedKey(id));
      const parsed: unknown = raw ? JSON.parse(raw) : [];
      return Array.isArray(parsed) ? parsed.filter((p): p is string => typeof p === 'string') : [];
    } catch {
      return [];
    }
  }

  saveExpanded(now = false): void {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    const write = (): void => {
      this.saveTimer = null;
      if (!this.workspaceId) return;
      try {
        this.host.storage?.setItem(expandedKey(this.workspaceId), JSON.stringify([...this.expanded]));
      } catch {
        // Storage full or unavailable: the tree still works for this run.
      }
    };
    if (now) write();
    else this.saveTimer = setTimeout(write, EXPANDED_SAVE_DELAY);
  }

  /**
   * Marks the tree as needing a re-read and redraws it shortly. `listed`: the workspace's tree
   * was just read again, so its cached copy is the one to show.
   */
  markTreeStale(listed = false): void {
    this.treeStale = true;
    if (!listed) this.host.workspace()?.invalidateTree?.();
    if (this.isShown()) this.refreshSoon();
    else this.scheduleWarm();
  }

  refresh(): void {
    this.treeStale = true;
    void this.renderFiles();
  }

  refreshSoon(): void {
    if (this.pendingRender) clearTimeout(this.pendingRender);
    this.pendingRender = setTimeout(() => {
      this.pendingRender = null;
      void this.renderFiles();
    }, REFRESH_DELAY);
  }

  /** Re-reads the tree when stale, loads expanded lazy folders, and redraws. */
  async renderFiles(): Promise<void> {
    if (this.rendering) {
      this.refreshSoon();
      return;
    }
    const workspace = this.host.workspace();
    if (!workspace) {
      this.tree = null;
      this.rebuild();
      return;
    }
    if (workspace.id !== this.workspaceId) {
      this.setWorkspace(workspace);
      return;
    }
    const seq = ++this.renderSeq;
    this.rendering = true;
    try {
      let tree = this.tree;
      if (this.treeStale || !tree) {
        try {
          tree = await workspace.tree();
        } catch (error) {
          if (seq !== this.renderSeq || this.host.workspace() !== workspace) return;
          console.warn('[sidebar] tree read failed', error);
          this.showReadFailure(error);
          return;
        }
        if (seq !== this.renderSeq || this.host.workspace() !== workspace) return;
        this.treeStale = false;
        this.tree = tree;
      }
      await this.host.treeOrder?.load();
      await this.loadExpandedLazy(workspace, tree);
      if (seq !== this.renderSeq || this.host.workspace() !== workspace) return;
      this.rebuild();
    } finally {
      this.rendering = false;
    }
  }

  /**
   * A failed read: an earlier tree stays with a notice and a retry 3 s later; else the page's
   * storage held by another window (reload), or an unreadable folder (ask for access again).
   */
  private showReadFailure(error: unknown): void {
    if (this.tree) {
      showNotice(this, pairText('目录刷新失败，正在显示上次内容；稍后会自动重试。', "Couldn't refresh the folder; showing the last known list. Retrying shortly."));
      setTimeout(() => {
        this.treeStale = true;
        void this.renderFiles();
      }, RETRY_DELAY);
      return;
    }
    this.rows = [];
    this.layoutRows();
    this.draw(true);
    if (isStorageUnavailable(error)) {
      showNotice(this, uiText('sidebar.storageBlocked', 'The local library is in use by another Velk window and can’t be read right now.'), {
        label: pairText('重新加载', 'Reload'),
        run: () => (this.host.reload ? this.host.reload() : this.win?.location.reload()),
      });
      return;
    }
    showNotice(this, uiText('sidebar.unreadable', 'This folder can’t be read right now.'), {
      label: uiText('allow', 'Allow Access'),
      run: () => {
        const workspace = this.host.workspace();
        void Promise.resolve(workspace && this.host.requestAccess?.(workspace))
          .catch((reason: unknown) => console.warn('[sidebar] access', reason))
          .then(() => this.refresh());
      },
    });
  }

  /** Loads the children of expanded folders a lazy back end has not listed yet, shallow first. */
  private async loadExpandedLazy(workspace: Workspace, tree: TreeNode): Promise<void> {
    if (!workspace.loadChildren) return;
    let loaded = false;
    for (;;) {
      const pending: TreeNode[] = [];
      const find = (node: TreeNode): void => {
        for (const child of node.children ?? []) {
          if (child.kind !== 'directory' || !this.expanded.has(child.path)) continue;
          if (!child.children) pending.push(child);
          else find(child);
        }
      };
      find(tree);
      if (!pending.length) break;
      pending.sort((a, b) => a.path.split('/').length - b.path.split('/').length);
      let progress = false;
      for (const folder of pending) {
        try {
          folder.children = await workspace.loadChildren(folder.path);
          loaded = true;
          progress = true;
        } catch (error) {
          console.warn('[sidebar] folder load failed', folder.path, error);
          this.expanded.delete(folder.path);
        }
      }
      if (!progress) break;
    }
    if (loaded) this.win?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
  }

  private flatOptions() {
    const prefs = this.host.prefs();
    return {
      expanded: this.expanded,
      filter: this.fileFilter,
      hiddenTypes: prefs.treeHiddenTypes,
      foldersOnly: this.foldersOnly,
      fileSort: prefs.fileSort,
      fileSortDirection: prefs.fileSortDirection,
      folderOrder: prefs.folderOrder,
      manualOrder: (folder: string) => this.host.treeOrder?.get(this.treeOrderKey, folder),
      ...(prefs.treeNameMode === 'title' || prefs.treeNameMode === 'both' ? { displayName: (node: TreeNode) => noteLabel(this, node).text } : {}),
    };
  }

  /** Flattens the tree into rows and redraws the list and the notices. */
  rebuild(): void {
    const flat = this.tree ? flattenTree(this.tree, this.flatOptions()) : { rows: [], hiddenByFilter: 0 };
    this.rows = flat.rows;
    if (this.selectedPaths.size) {
      const listed = new Set(this.rows.map((r) => r.entry.path));
      for (const path of [...this.selectedPaths]) if (!listed.has(path)) this.selectedPaths.delete(path);
    }
    this.tones = rowTones(this.rows);
    const prefs = this.host.prefs();
    this.dirCounts = prefs.showFileCounts && this.tree ? markdownCounts(this.tree) : null;
    this.layoutRows();
    updateNotice(this, flat.hiddenByFilter, { showAllTypes: () => this.showAllTypes(), closeFilter: () => this.closeFilter() });
    this.draw(true);
  }

  /** Row heights and offsets for the current tree width (folder names may need two lines). */
  private layoutRows(): void {
    // Without rows the width is not read: that would force a layout of the whole page (the
    // start draws the empty tree while the shell is still being built).
    const width = this.rows.length ? this.scroller.clientWidth || 260 : this.layoutWidth;
    this.layoutWidth = width;
    const heights = rowHeights(this.rows, this.host.prefs().treeWrapNames !== false, width, (name) => this.measurer.width(name));
    this.offsets = rowOffsets(heights);
    this.spacer.style.height = `${this.offsets[this.offsets.length - 1]}px`;
  }

  private showAllTypes(): void {
    this.setHiddenTypes([]);
  }

  // ---- Virtual list -------------------------------------------------------------------

  private scheduleDraw(): void {
    if (this.frame || !this.win) return;
    this.frame = this.win.requestAnimationFrame(() => {
      this.frame = 0;
      this.draw(false);
    });
  }

  /** Draws the rows of the visible window (rows changed: always; scrolling: when it moved). */
  draw(force: boolean): void {
    drawRows(this, force);
  }

  /** Marks the active document's row; a path the tree does not know yet re-reads the tree. */
  markActive(): void {
    const active = this.host.activePath();
    const dirty = active ? this.host.itemState?.(active).dirty === true : false;
    const changed = active !== this.marked.path;
    if (!changed && dirty === this.marked.dirty) return;
    this.marked = { path: active, dirty };
    this.draw(true);
    if (!active || !this.tree || !changed) return;
    const index = this.rows.findIndex((r) => r.entry.path === active);
    if (index >= 0) return this.scrollIntoView(index);
    if (this.known(active)) return;
    this.treeStale = true;
    void this.renderFiles().then(() => {
      const at = this.rows.findIndex((r) => r.entry.path === this.host.activePath());
      if (at >= 0) this.scrollIntoView(at);
    });
  }

  private known(path: string): boolean {
    const walk = (node: TreeNode): boolean => node.path === path || (node.children ?? []).some(walk);
    return this.tree ? walk(this.tree) : false;
  }

  scrollIntoView(index: number): void {
    const top = this.offsets[index]!;
    const height = this.scroller.clientHeight;
    const rowHeight = this.offsets[index + 1]! - top;
    if (top < this.scroller.scrollTop || top + rowHeight > this.scroller.scrollTop + height) {
      this.scroller.scrollTop = Math.max(0, top - height / 3);
      this.draw(true);
    }
  }

  // ---- Mouse and keys -----------------------------------------------------------------

  rowOf(target: EventTarget | null): TreeRow | null {
    const el = (target as HTMLElement | null)?.closest?.<HTMLElement>('.tree-row');
    const index = Number(el?.dataset.index ?? -1);
    return this.rows[index] ?? null;
  }

  private onClick(event: MouseEvent, middle = false): void {
    if (this.dragging.takeSuppressedClick()) {
      event.preventDefault();
      return;
    }
    if (isRenameField(event.target)) return;
    const row = this.rowOf(event.target);
    if (!row) return;
    const more = (event.target as HTMLElement | null)?.closest?.('.tree-more');
    if (more) {
      const rect = more.getBoundingClientRect();
      this.openContextMenu(row, { x: rect.left, y: rect.bottom });
      return;
    }
    if (!middle && event.shiftKey) {
      this.selectRangeTo(row.entry.path);
      return;
    }
    if (!middle && event.altKey) {
      const path = row.entry.path;
      if (!this.selectedPaths.size && this.focusedPath && this.focusedPath !== path) this.selectedPaths.add(this.focusedPath);
      if (this.selectedPaths.has(path)) this.selectedPaths.delete(path);
      else this.selectedPaths.add(path);
      this.selectionAnchor ??= path;
      this.focusedPath = path;
      this.draw(true);
      return;
    }
    this.clearSelection();
    this.focusedPath = row.entry.path;
    if (row.entry.kind === 'directory') {
      if (middle) return;
      this.selectedDir = row.entry.path;
      // The folder browser's option: a click browses the folder instead of expanding it.
      if (this.workspaceId && this.host.runOperation?.('folderClickOpensCards', []) === true) {
        this.runOperation('openFolderCards', [this.workspaceId, row.entry.path]);
        this.draw(true);
        return;
      }
      this.toggle(row.entry.path);
      this.folderChosen(row.entry.path);
      return;
    }
    void this.open(row.entry, middle || event.ctrlKey || event.metaKey);
  }

  async open(entry: TreeNode, newTab: boolean): Promise<void> {
    if (!this.workspaceId) return;
    await this.host.openFile(this.workspaceId, entry.path, { newTab });
    this.markActive();
  }

  /** A folder row was clicked (the two-column layout lists it). */
  protected folderChosen(_path: string): void {}

  /** Opens or closes a folder (loading a lazy folder's children first). */
  toggle(path: string, open = !this.expanded.has(path)): void {
    if (open) this.expanded.add(path);
    else this.expanded.delete(path);
    this.saveExpanded();
    void this.renderFiles();
  }

  /** Selects the listed rows from the anchor (or the focused row) to `path`. */
  selectRangeTo(path: string): void {
    this.selectionAnchor ??= this.focusedPath ?? path;
    const paths = this.rows.map((r) => r.entry.path);
    let a = paths.indexOf(this.selectionAnchor);
    if (a < 0) {
      this.selectionAnchor = path;
      a = paths.indexOf(path);
    }
    const b = paths.indexOf(path);
    this.selectedPaths.clear();
    for (let i = Math.min(a, b); i <= Math.max(a, b); i++) this.selectedPaths.add(paths[i]!);
    this.focusedPath = path;
    this.draw(true);
  }

  clearSelection(): void {
    this.selectedPaths.clear();
    this.selectionAnchor = null;
  }

  /** Deletes the multi-selection (one confirmation for all) or the row. */
  deleteSelection(row: TreeRow): void {
    if (this.selectedPaths.size > 1) {
      this.runOperation('deletePaths', [this.workspaceId, selectionItems(this.selectedEntries())]);
    } else {
      this.runOperation('deletePath', [this.workspaceId, row.entry.path, row.entry.kind === 'directory']);
    }
  }

  /** Runs a file operation of the application; a missing one says so in a toast. */
  runOperation(name: string, args: unknown[]): void {
    const result = this.host.runOperation ? this.host.runOperation(name, args) : OPERATION_MISSING;
    if (result === OPERATION_MISSING) {
      this.host.toast?.(missingOperationText(name), { timeout: 3000 });
      return;
    }
    void Promise.resolve(result).catch((error: unknown) => console.warn(`[sidebar] ${name}`, error));
  }

  focusRow(index: number): void {
    const row = this.rows[index];
    if (!row) return;
    this.focusedPath = row.entry.path;
    this.scrollIntoView(index);
    this.draw(true);
    this.spacer.querySelector<HTMLElement>(`.tree-row[data-index="${index}"]`)?.focus();
  }

  /** Shows the Files tab and focuses the active document's row, or the first row (retrying while the tree loads). */
  focusTree(deadline = Date.now() + 2000): void {
    this.showFiles();
    const active = this.host.activePath();
    const index = active ? this.rows.findIndex((r) => r.entry.path === active) : -1;
    if (this.rows.length) this.focusRow(Math.max(0, index));
    else if (Date.now() < deadline) setTimeout(() => this.focusTree(deadline), 120);
    else this.scroller.focus();
  }

  /** Opens the next (1) or previous (-1) file of the tree. */
  async openAdjacentFile(step: 1 | -1): Promise<void> {
    if (this.treeStale) await this.renderFiles();
    const active = this.host.activePath();
    const target = adjacentFile(this.rows, active, step);
    if (!target) return;
    await this.open(target, false);
    const index = this.rows.findIndex((r) => r.entry.path === target.path);
    if (index >= 0) this.focusRow(index);
  }

  /**
   * Places sibling folders before or after a target folder and keeps that order for their
   * parent folder; an automatic folder order becomes manual.
   */
  reorderFolders(paths: string[], targetPath: string, before: boolean): boolean {
    const parent = parentOf(targetPath);
    if (!this.tree || !paths.length || paths.some((p) => parentOf(p) !== parent)) return false;
    let folder: TreeNode | undefined = this.tree;
    for (const part of parent ? parent.split('/') : []) folder = folder?.children?.find((c) => c.name === part && c.kind === 'directory');
    if (!folder?.children) return false;
    const siblings = sortChildren(folder.children, parent, this.flatOptions())
      .filter((c) => c.kind === 'directory')
      .map((c) => c.path);
    const order = reorderSiblings(siblings, paths, targetPath, before);
    this.host.treeOrder?.set(this.treeOrderKey, parent, order);
    const prefs = this.host.prefs();
    if (prefs.folderOrder !== 'manual') {
      prefs.folderOrder = 'manual';
      this.host.savePrefs?.();
      this.host.toast?.(pairText('已切换为文件夹手动排序', 'Folder order set to manual'), { timeout: 2600 });
    }
    this.rebuild();
    return true;
  }

  /** Expands a path's ancestors, re-renders, centres the row and flashes it for 900 ms. */
  async reveal(path: string, focus = false, attempts = 4, interval = 120): Promise<boolean> {
    for (const folder of ancestorsOf(path)) this.expanded.add(folder);
    this.saveExpanded(true);
    for (let attempt = 0; attempt < attempts; attempt++) {
      if (attempt) await new Promise((resolve) => setTimeout(resolve, interval));
      if (attempt || this.treeStale || !this.tree) await this.renderFiles();
      else this.rebuild();
      const index = this.rows.findIndex((r) => r.entry.path === path);
      if (index < 0) {
        this.treeStale = true;
        continue;
      }
      const height = this.scroller.clientHeight;
      this.scroller.scrollTop = Math.max(0, (this.offsets[index]! + this.offsets[index + 1]!) / 2 - height / 2);
      if (focus) this.focusRow(index);
      else this.draw(true);
      const el = this.spacer.querySelector<HTMLElement>(`.tree-row[data-index="${index}"]`);
      el?.classList.add('flash');
      setTimeout(() => el?.classList.remove('flash'), 900);
      return true;
    }
    return false;
  }

  /** Reveals a folder (up to 3 tries, 150 ms apart) and selects it. */
  async revealFolder(path: string): Promise<boolean> {
    this.selectedDir = path;
    return this.reveal(path, true, 3, 150);
  }

  /** Reveals a workspace path (up to 4 tries, 120 ms apart). */
  revealEntryPath(path: string): Promise<boolean> {
    return this.reveal(path, true, 4, 120);
  }

  /**
   * Reads and draws the tree ahead of use while the sidebar is closed: when the page is
   * idle (within 2 s), else after 400 ms (the desktop web view may lack idle callbacks).
   */
  scheduleWarm(): void {
    if (this.warming) return;
    this.warming = true;
    const win = this.win as (Window & { requestIdleCallback?: (run: () => void, options: { timeout: number }) => number }) | null;
    const run = (): void => {
      this.warming = false;
      void this.renderFiles();
    };
    if (win?.requestIdleCallback) win.requestIdleCallback(run, { timeout: 2000 });
    else setTimeout(run, 400);
  }

  /** Shows the sidebar on the Files tab. */
  showFiles(): void {
    this.selectTab('files');
    this.element.hidden = false;
    if (this.treeStale || !this.tree) void this.renderFiles();
    else this.scheduleDraw();
  }

  private readonly panels = new Map<string, HTMLElement>();

  /** Adds a tab and the panel it shows in place of the file tree. */
  addTab(id: string, label: string, panel: HTMLElement): void {
    const tab = this.host.document.createElement('button');
    tab.type = 'button';
    tab.className = 'sidebar-tab';
    tab.dataset.tab = id;
    tab.textContent = label;
    panel.hidden = true;
    this.panels.set(id, panel);
    this.element.querySelector('.sidebar-tabs')?.append(tab);
    this.element.append(panel);
    const files = this.element.querySelector<HTMLElement>('.sidebar-tab[data-tab="files"]');
    if (files) files.onclick = () => this.showFiles();
    tab.addEventListener('click', () => this.selectTab(id));
  }

  /** Shows the sidebar on a tab: "files" or one added with `addTab`. */
  selectTab(id: string): void {
    if (id !== 'files' && !this.panels.has(id)) return;
    this.element.hidden = false;
    for (const tab of this.element.querySelectorAll<HTMLElement>('.sidebar-tab')) tab.classList.toggle('is-active', tab.dataset.tab === id);
    for (const [key, panel] of this.panels) panel.hidden = key !== id;
    for (const part of [this.filterBar, this.notice, this.scroller]) part.style.display = id === 'files' ? '' : 'none';
  }

  /** The folder new files go to: the selected folder, else the root. */
  selectedDirectory(): string {
    return this.selectedDir ?? '';
  }

  /** Whether the loaded tree lists a workspace path. */
  hasPath(path: string): boolean {
    let node: TreeNode | undefined = this.tree ?? undefined;
    let prefix = '';
    for (const name of path.split('/')) {
      prefix = prefix ? `${prefix}/${name}` : name;
      node = node?.children?.find((child) => child.path === prefix);
    }
    return node !== undefined && node !== this.tree;
  }

  // ---- Menus --------------------------------------------------------------------------

  openContextMenu(row: TreeRow | null, at: { x: number; y: number }): void {
    if (row && this.selectedPaths.size > 1 && this.selectedPaths.has(row.entry.path)) {
      this.openBatchMenu(this.selectedEntries(), at, true);
      return;
    }
    this.openItemMenu(row ? { path: row.entry.path, kind: row.entry.kind, name: row.entry.name } : null, at);
  }

  /**
   * The item menu for one entry of the current workspace, or the batch menu for several (without
   * grouping when asked): the tree's own menus, also for the folder cards.
   */
  openEntriesMenu(entries: DragEntry[], at: { x: number; y: number }, options: { grouping?: boolean } = {}): void {
    if (entries.length > 1) this.openBatchMenu(entries, at, options.grouping !== false);
    else if (entries[0]) this.openItemMenu(entries[0], at);
  }

  private openBatchMenu(items: DragEntry[], at: { x: number; y: number }, grouping: boolean): void {
    if (!this.host.openMenu || !this.workspaceId) return;
    const states = items.map((i) => this.host.itemState?.(i.path) ?? {});
    const files = items.filter((i) => i.kind === 'file');
    const menu = batchMenu({
      workspaceId: this.workspaceId,
      items,
      protectedAny: states.some((st) => st.protected),
      allFavorites: files.length > 0 && files.every((f) => this.host.itemState?.(f.path).favorite),
      grouping,
      run: (name, args) => this.runOperation(name, args),
    });
    this.host.openMenu(menu, at, this.host.phone === true ? { title: pairText(`已选 ${items.length} 项`, `${items.length} selected`) } : {});
  }

  private openItemMenu(entry: DragEntry | null, at: { x: number; y: number }): void {
    if (!this.host.openMenu || !this.workspaceId) return;
    const id = this.workspaceId;
    const run = (name: string, args: unknown[]): void => this.runOperation(name, args);
    const phone = this.host.phone === true;
    const commands = this.host.commands;
    const menu = itemMenu({
      workspaceId: id,
      entry,
      state: entry ? (this.host.itemState?.(entry.path) ?? {}) : {},
      phone,
      folderBrowser: this.host.runOperation?.('folderBrowserEnabled', []) === true,
      absolute: !!entry && !!this.host.absolutePath?.(entry.path),
      hiddenTypes: this.host.prefs().treeHiddenTypes,
      can: (view) => {
        if (view === 'split') return !!this.host.openInSplit;
        if (view === 'mindMap') return commands?.has('view.mindmap') === true;
        if (view === 'floating') return commands?.has('preview.openFloating') === true;
        if (view === 'system') return !!this.host.runOperation;
        return true;
      },
      history: commands?.has('file.history') === true,
      run,
      open: (path, newTab) => void this.openPath(path, newTab),
      openWith: (view, path) => {
        if (view === 'split') return void this.host.openInSplit?.(path);
        // The system app opens the file where it lies, without opening it here first.
        if (view === 'system') return void this.runOperation('openPathInSystemApp', [id, path]);
        const command = { mindMap: 'view.mindmap', floating: 'preview.openFloating', preview: '' }[view];
        void this.openPath(path, false).then(() => command && commands?.run(command));
      },
      openHistory: (path) => void this.openPath(path, false).then(() => commands?.run('file.history')),
      rename: (path, isFolder) => this.startInlineRename(path, { isFolder, reveal: false }),
      setHiddenTypes: (types) => this.setHiddenTypes(types),
      refresh: () => this.refresh(),
      pluginItems: entry ? this.extensions.menuItems(entry) : [],
    });
    this.host.openMenu(menu, at, phone && entry ? { title: entry.name } : {});
  }

  private selectedEntries(): DragEntry[] {
    return this.rows.filter((r) => this.selectedPaths.has(r.entry.path)).map((r) => ({ path: r.entry.path, kind: r.entry.kind, name: r.entry.name }));
  }

  private async openPath(path: string, newTab: boolean): Promise<void> {
    const entry = this.rows.find((r) => r.entry.path === path)?.entry ?? { path, name: path.slice(path.lastIndexOf('/') + 1), kind: 'file' as const };
    await this.open(entry, newTab);
  }

  private setHiddenTypes(types: string[]): void {
    const prefs = this.host.prefs();
    prefs.treeHiddenTypes = types as typeof prefs.treeHiddenTypes;
    this.host.savePrefs?.();
    this.win?.dispatchEvent(new Event('velk:type-filter'));
  }

  // ---- Inline rename ------------------------------------------------------------------

  /** The row being renamed, while its name field is shown. */
  get renameState(): RenameState | null {
    return this.renaming.state;
  }

  /** Shows a name field in the row of `path`; Enter or leaving the field renames, Escape cancels. */
  startInlineRename(path: string, options: { isFolder?: boolean; created?: boolean; reveal?: boolean } = {}): void {
    this.renaming.start(path, options);
  }

  /** Brings the renamed row into view (re-reading the tree while it is not listed yet) and focuses its field. */
  revealRename(path: string, reread = true): Promise<boolean> {
    return this.renaming.reveal(path, reread);
  }

  /** Renames to the typed name; see `TreeRename.commit`. */
  commitRename(fromBlur: boolean): Promise<boolean> {
    return this.renaming.commit(fromBlur);
  }

  // ---- Name filter --------------------------------------------------------------------

  openFileFilter(): void {
    this.filterBar.hidden = false;
    this.filterInput.focus();
    this.filterInput.select();
  }

  protected setFilter(text: string): void {
    if (this.filterTimer) clearTimeout(this.filterTimer);
    this.filterTimer = null;
    if (text === this.fileFilter) return;
    this.fileFilter = text;
    this.scroller.scrollTop = 0;
    this.rebuild();
  }

  private closeFilter(): void {
    this.filterInput.value = '';
    this.setFilter('');
    this.filterBar.hidden = true;
  }
}
