// The left sidebar's Files tab: a virtualised tree of the current workspace. Only the rows
// near the visible area exist in the page; folders open and close, lazy folders load on
// opening, a click on a file opens it, the active document's row is marked.
import { pairText, uiText } from '../i18n/texts';
import type { Preferences } from '../prefs/preferences';
import type { MenuItem } from '../ui/menu';
import type { TreeNode, Workspace } from '../workspace/types';
import { WORKSPACE_FS_CHANGE_EVENT } from '../workspace/fs-events';
import {
  adjacentFile,
  ancestorsOf,
  flattenTree,
  isNoteName,
  noteStem,
  rowOffsets,
  sortChildren,
  typeAheadMatch,
  visibleWindow,
  type TreeRow,
} from './tree-model';
import { dropZone, reorderSiblings, treeOrderKey, type TreeOrderStore } from './tree-order';
import { VAULT_IDENTITY_EVENT } from '../workspace/vault-identity';
import { isStorageUnavailable } from '../workspace/idb';
import {
  FAVORITES_DROP_SELECTOR,
  ITEM_MIME,
  dragThreshold,
  ghostText,
  intoItself,
  isApplePlatform,
  parentOf,
  readDragData,
  writeDragData,
  type DragEntry,
  type DragItem,
  type DropTarget,
} from './tree-drag';
import { batchMenu, itemMenu, selectionItems } from './tree-menu';
import { TreeExtensions, decorateTreeRow, treeBadges } from './tree-extensions';
import { decideRename, startRenameState, type RenameState } from './inline-rename';
import { NameMeasurer, ROW_HEIGHT, WRAPPED_ROW_HEIGHT, fileIconName, isAssetFolder, markdownCounts, rowHeights, rowIcon, rowTones } from './row-layout';
import './sidebar.css';

export { ROW_HEIGHT, WRAPPED_ROW_HEIGHT } from './row-layout';
export const REFRESH_DELAY = 250;
export const RETRY_DELAY = 3000;
export const TYPE_AHEAD_RESET = 700;
export const REFRESH_INDEXES_EVENT = 'velk:refresh-indexes';
const EXPANDED_SAVE_DELAY = 300;
export const LONG_PRESS_MS = 520;
const LONG_PRESS_SLOP = 8;

export type { DragItem } from './tree-drag';

interface DragState {
  item: DragItem;
  start: { x: number; y: number };
  threshold: number;
  active: boolean;
  copy: boolean;
  ghost: HTMLElement | null;
  target: DropTarget | null;
}

/** What `runOperation` answers when the application has no such operation. */
export const OPERATION_MISSING = Symbol('operation missing');
const OPERATION_TITLES: Record<string, () => string> = {
  deletePath: () => uiText('file.delete', 'Delete…'),
  movePathTo: () => uiText('file.moveTo', 'Move to…'),
  movePathsTo: () => uiText('file.moveTo', 'Move to…'),
  newFileIn: () => uiText('file.new', 'New File'),
  newFolderIn: () => uiText('sidebar.newFolder', 'New Folder'),
  duplicatePath: () => uiText('sidebar.duplicate', 'Duplicate'),
  transferDraggedItems: () => pairText('移动', 'Move'),
  groupPathsIntoNewFolder: () => pairText('新建文件夹', 'Group into a new folder'),
  deletePaths: () => uiText('file.delete', 'Delete…'),
  renamePathInline: () => uiText('file.rename', 'Rename…'),
  renamePathTo: () => uiText('file.rename', 'Rename…'),
  copyPath: () => uiText('sidebar.copyPath', 'Copy Path'),
  copyPathUri: () => uiText('sidebar.copyUri', 'Copy velk Link'),
  revealPath: () => uiText('file.revealInSystem', 'Show in System File Manager'),
  addFavorite: () => uiText('favorites.add', 'Add to Favorites'),
  removeFavorite: () => uiText('favorites.remove', 'Remove from Favorites'),
  copyProtectedDoc: () => uiText('doc.copyEditable', 'Copy as Editable Copy…'),
  openFolderCards: () => pairText('在浏览视图中打开', 'Open in browser'),
};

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

const RENAME_FIELD_CLASS = 'tree-rename-input';

function isRenameField(target: EventTarget | null): boolean {
  return (target as HTMLElement | null)?.classList?.contains(RENAME_FIELD_CLASS) === true;
}

function expandedKey(workspaceId: string): string {
  return `velk.expanded.${workspaceId}`;
}

export class Sidebar {
  readonly element: HTMLElement;
  private readonly scroller: HTMLElement;
  private readonly spacer: HTMLElement;
  private readonly notice: HTMLElement;
  private readonly filterBar: HTMLElement;
  private readonly filterInput: HTMLInputElement;
  protected tree: TreeNode | null = null;
  protected workspaceId: string | null = null;
  rows: TreeRow[] = [];
  private offsets: number[] = [0];
  readonly expanded = new Set<string>();
  selectedDir: string | null = null;
  readonly selectedPaths = new Set<string>();
  selectionAnchor: string | null = null;
  private focusedPath: string | null = null;
  protected fileFilter = '';
  /** Lists folders only (the two-column layout). */
  protected foldersOnly = false;
  treeStale = true;
  private renderSeq = 0;
  private rendering = false;
  private pendingRender: ReturnType<typeof setTimeout> | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private filterTimer: ReturnType<typeof setTimeout> | null = null;
  private frame = 0;
  private pointerDown = false;
  private typed = '';
  private typedAt = 0;
  private readonly win: Window | null;
  treeOrderKey = '';
  private drag: DragState | null = null;
  private suppressClick = false;
  renameState: RenameState | null = null;
  private readonly measurer: NameMeasurer;
  private tones: (number | null)[] = [];
  private dirCounts: Map<string, number> | null = null;
  private layoutWidth = 0;
  /** The active row last marked, and whether it was dirty. */
  private marked: { path: string | null; dirty: boolean } = { path: null, dirty: false };
  private warming = false;
  /** The rows in the page by index, as the last draw left them. */
  private drawnRows = new Map<number, HTMLElement>();
  private touchFirst: MediaQueryList | null | undefined;
  private longPress: { timer: ReturnType<typeof setTimeout>; x: number; y: number } | null = null;
  private renameInput: HTMLInputElement | null = null;
  /** Set while the list redraws, so that the rename field leaving the page is no commit. */
  private redrawing = false;
  /** Menu items and row decorations added by plugins. */
  readonly extensions = new TreeExtensions();

  constructor(protected readonly host: SidebarHost) {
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
    this.bindHtmlDrag();
    this.scroller.addEventListener('pointerdown', (event) => {
      this.pointerDown = true;
      this.suppressClick = false;
      if (event.button === 0 && event.pointerType === 'mouse') this.beginDrag(event);
      if (event.pointerType === 'touch') this.beginLongPress(event);
    });
    this.scroller.addEventListener('pointermove', (event) => {
      const press = this.longPress;
      if (press && Math.hypot(event.clientX - press.x, event.clientY - press.y) > LONG_PRESS_SLOP) this.cancelLongPress();
    });
    for (const type of ['pointerup', 'pointercancel'] as const) this.scroller.addEventListener(type, () => this.cancelLongPress());
    this.win?.addEventListener('pointermove', (event) => this.moveDrag(event));
    this.win?.addEventListener('pointerup', (event) => this.endDrag(event), true);
    this.win?.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && this.drag?.active) {
        event.preventDefault();
        this.cancelDrag();
      }
    }, true);
    this.win?.addEventListener('blur', () => this.cancelDrag());
    this.host.document.addEventListener('visibilitychange', () => this.cancelDrag());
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
    this.scroller.addEventListener('keydown', (event) => this.onKey(event));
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

  protected saveExpanded(now = false): void {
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

  /** Marks the tree as needing a re-read and redraws it shortly. */
  markTreeStale(): void {
    this.treeStale = true;
    this.host.workspace()?.invalidateTree?.();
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
      this.showNotice(pairText('目录刷新失败，正在显示上次内容；稍后会自动重试。', "Couldn't refresh the folder; showing the last known list. Retrying shortly."));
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
      this.showNotice(uiText('sidebar.storageBlocked', 'The local library is in use by another Velk window and can’t be read right now.'), {
        label: pairText('重新加载', 'Reload'),
        run: () => (this.host.reload ? this.host.reload() : this.win?.location.reload()),
      });
      return;
    }
    this.showNotice(uiText('sidebar.unreadable', 'This folder can’t be read right now.'), {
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
      ...(prefs.treeNameMode === 'title' || prefs.treeNameMode === 'both' ? { displayName: (node: TreeNode) => this.noteLabel(node).text } : {}),
    };
  }

  /** Flattens the tree into rows and redraws the list and the notices. */
  protected rebuild(): void {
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
    this.updateNotice(flat.hiddenByFilter);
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

  private showNotice(text: string, action?: { label: string; run(): void }): void {
    const doc = this.host.document;
    const span = doc.createElement('span');
    span.textContent = text;
    this.notice.replaceChildren(span);
    if (action) {
      const button = doc.createElement('button');
      button.type = 'button';
      button.textContent = action.label;
      button.addEventListener('click', () => action.run());
      this.notice.append(button);
    }
    this.notice.hidden = false;
  }

  private updateNotice(hidden: number): void {
    const filter = this.fileFilter.trim();
    const truncated = this.tree?.truncated && this.tree.totalChildren !== undefined;
    const showAll = { label: pairText('显示全部', 'Show all'), run: () => this.showAllTypes() };
    if (!this.rows.length && filter) {
      this.showNotice(pairText(`没有匹配“${filter}”的文件`, `No files match “${filter}”`), {
        label: pairText('清除筛选', 'Clear filter'),
        run: () => this.closeFilter(),
      });
    } else if (!this.rows.length && hidden) {
      this.showNotice(pairText(`当前类型过滤下没有文件（已隐藏 ${hidden} 个）。`, `No files match the current type filter (${hidden} hidden).`), {
        label: pairText('显示全部文件', 'Show all files'),
        run: () => this.showAllTypes(),
      });
    } else if (!this.rows.length && this.tree) {
      const library = this.host.workspace()?.kind === 'library';
      this.showNotice(library ? uiText('sidebar.emptyLibrary', 'No notes here yet.') : uiText('sidebar.emptyFolder', 'This folder has no Markdown files.'));
    } else if (hidden && !filter) {
      this.showNotice(pairText(`已按类型隐藏 ${hidden} 个文件`, `${hidden} file(s) hidden by type filter`), showAll);
    } else if (truncated) {
      const n = this.tree!.children?.length ?? 0;
      const m = this.tree!.totalChildren!;
      this.showNotice(uiText('sidebar.truncated', 'Only the first {n} of {m} items are shown.').replace('{n}', String(n)).replace('{m}', String(m)));
    } else {
      this.notice.hidden = true;
    }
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

  private drawn = { start: -1, end: -1 };

  /** Draws the rows of the visible window (rows changed: always; scrolling: when it moved). */
  private draw(force: boolean): void {
    if (this.pointerDown && !force) return;
    // An empty tree reads no sizes: that would force a layout of the whole page.
    const span = this.rows.length ? visibleWindow(this.offsets, this.scroller.scrollTop, this.scroller.clientHeight || 800) : { start: 0, end: 0 };
    const start = span.start;
    const end = Math.min(span.end, this.rows.length);
    if (!force && start === this.drawn.start && end === this.drawn.end) return;
    this.drawn = { start, end };
    const active = this.host.activePath();
    // The rename field moves into its new row: it must not count as left while that happens.
    const input = this.renameInput;
    const hadFocus = !!input && this.host.document.activeElement === input;
    this.redrawing = true;
    try {
      // Scrolling keeps the rows still in the window (nothing about them changed); any other
      // redraw builds every row again.
      const kept = force ? new Map<number, HTMLElement>() : this.drawnRows;
      const next = new Map<number, HTMLElement>();
      const before: HTMLElement[] = [];
      const after: HTMLElement[] = [];
      let firstKept = -1;
      for (let i = start; i < end; i++) {
        const old = kept.get(i);
        if (old) {
          if (firstKept < 0) firstKept = i;
          next.set(i, old);
          continue;
        }
        const el = this.rowElement(this.rows[i]!, i, active);
        next.set(i, el);
        (firstKept < 0 ? before : after).push(el);
      }
      if (firstKept < 0) this.spacer.replaceChildren(...before);
      else {
        for (const [i, el] of kept) if (!next.has(i)) el.remove();
        this.spacer.prepend(...before);
        this.spacer.append(...after);
      }
      this.drawnRows = next;
      if (hadFocus && input?.isConnected) input.focus();
    } finally {
      this.redrawing = false;
    }
  }

  private rowElement(row: TreeRow, index: number, active: string | null): HTMLElement {
    const doc = this.host.document;
    const { entry, depth } = row;
    const prefs = this.host.prefs();
    const el = doc.createElement('div');
    el.className = 'tree-row';
    el.dataset.path = entry.path;
    el.dataset.index = String(index);
    el.setAttribute('role', 'treeitem');
    el.tabIndex = entry.path === this.focusedPath ? 0 : -1;
    const top = this.offsets[index]!;
    el.style.top = `${top}px`;
    if (this.offsets[index + 1]! - top === WRAPPED_ROW_HEIGHT) el.classList.add('is-wrapped');
    el.style.paddingLeft = `${8 + 16 * depth}px`;
    const tone = this.tones[index];
    if (tone !== null && tone !== undefined) el.style.setProperty('--tone', String(tone));
    const isFolder = entry.kind === 'directory';
    const open = isFolder && (this.expanded.has(entry.path) || (this.fileFilter.trim() !== '' && !!entry.children));
    const state = this.host.itemState?.(entry.path) ?? {};
    const chevron = doc.createElement('span');
    chevron.className = 'tree-chevron';
    if (isFolder) chevron.textContent = open ? '▾' : '▸';
    const iconName = isFolder ? (isAssetFolder(entry.name, prefs.imageFolder ?? '') ? 'folder-assets' : open ? 'folder-open' : 'folder') : fileIconName(entry.name);
    const iconEl = rowIcon(doc, iconName);
    iconEl.classList.add('tree-icon');
    el.append(chevron, iconEl);
    const decorations = this.extensions.decorate({ path: entry.path, name: entry.name, kind: entry.kind });
    if (decorations.length) decorateTreeRow(el, iconEl, decorations);
    if (!isFolder && (state.protected || state.locked)) el.append(rowIcon(doc, 'lock', 12));
    const name = doc.createElement('span');
    name.className = 'tree-name';
    let alias = '';
    if (isFolder) {
      name.textContent = entry.name;
      el.classList.add('is-folder');
      el.setAttribute('aria-expanded', String(open));
    } else if (isNoteName(entry.name)) {
      const label = this.noteLabel(entry);
      name.textContent = label.text;
      alias = label.alias;
    } else {
      const dot = entry.name.lastIndexOf('.');
      name.textContent = dot > 0 ? entry.name.slice(0, dot) : entry.name;
      const badge = doc.createElement('span');
      badge.className = 'tree-ext';
      badge.textContent = dot > 0 ? entry.name.slice(dot + 1).toUpperCase() : '';
      name.append(' ', badge);
    }
    el.title = entry.path;
    el.append(this.renameState?.path === entry.path ? this.renameField(this.renameState) : name);
    if (alias) {
      const line = doc.createElement('span');
      line.className = 'tree-alias';
      line.textContent = alias;
      el.append(line);
    }
    const extra = (className: string, text: string): void => {
      const span = doc.createElement('span');
      span.className = className;
      span.textContent = text;
      el.append(span);
    };
    const count = isFolder ? this.dirCounts?.get(entry.path) : undefined;
    if (count) extra('tree-count', String(count));
    el.append(...treeBadges(doc, decorations));
    if (isFolder && entry.truncated) extra('tree-truncated', '…');
    if (entry.path === active && state.dirty) extra('tree-dirty', '●');
    if (state.favorite) el.append(rowIcon(doc, 'star', 12));
    const more = doc.createElement('button');
    more.type = 'button';
    more.className = 'tree-more';
    more.tabIndex = -1;
    more.title = pairText('更多', 'More');
    more.append(rowIcon(doc, 'more', 14));
    el.append(more);
    if (!isFolder && this.html5Drag()) el.draggable = true;
    if (entry.path === active) el.classList.add('active');
    if (isFolder && entry.path === this.selectedDir) el.classList.add('selected');
    if (this.selectedPaths.has(entry.path)) el.classList.add('is-multi-selected');
    return el;
  }

  /** A note's label by the name mode: its file name, its front-matter name, or both (names beside). */
  private noteLabel(entry: TreeNode): { text: string; alias: string } {
    const stem = noteStem(entry.name);
    const mode = this.host.prefs().treeNameMode;
    if (mode !== 'title' && mode !== 'both') return { text: stem, alias: '' };
    const names = this.host.noteNames?.(entry.path);
    const title = names?.title?.trim() || stem;
    if (mode === 'title') return { text: title, alias: '' };
    const others = [stem, ...(names?.aliases ?? [])].filter((n, i, all) => n && n !== title && all.indexOf(n) === i);
    return { text: title, alias: others.join(', ') };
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

  private scrollIntoView(index: number): void {
    const top = this.offsets[index]!;
    const height = this.scroller.clientHeight;
    const rowHeight = this.offsets[index + 1]! - top;
    if (top < this.scroller.scrollTop || top + rowHeight > this.scroller.scrollTop + height) {
      this.scroller.scrollTop = Math.max(0, top - height / 3);
      this.draw(true);
    }
  }

  // ---- Mouse and keys -----------------------------------------------------------------

  private rowOf(target: EventTarget | null): TreeRow | null {
    const el = (target as HTMLElement | null)?.closest?.<HTMLElement>('.tree-row');
    const index = Number(el?.dataset.index ?? -1);
    return this.rows[index] ?? null;
  }

  private onClick(event: MouseEvent, middle = false): void {
    if (this.suppressClick) {
      this.suppressClick = false;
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

  private async open(entry: TreeNode, newTab: boolean): Promise<void> {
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

  private onKey(event: KeyboardEvent): void {
    if (event.target instanceof HTMLInputElement) return;
    const index = Math.max(0, this.rows.findIndex((r) => r.entry.path === this.focusedPath));
    const row = this.rows[index];
    if (!row) return;
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && event.key.toLowerCase() === 'a') {
      if (this.host.activePath() !== null) return;
      event.preventDefault();
      for (const r of this.rows) this.selectedPaths.add(r.entry.path);
      this.selectionAnchor = this.rows[0]!.entry.path;
      this.draw(true);
      return;
    }
    if (event.key === 'Delete' || (event.metaKey && event.key === 'Backspace')) {
      event.preventDefault();
      this.deleteSelection(row);
      return;
    }
    if (event.altKey || mod) return;
    const move = (to: number): void => {
      event.preventDefault();
      const target = Math.max(0, Math.min(this.rows.length - 1, to));
      if (event.shiftKey) this.selectRangeTo(this.rows[target]!.entry.path);
      else this.clearSelection();
      this.focusRow(target);
    };
    switch (event.key) {
      case 'ArrowDown':
        return move(index + 1);
      case 'ArrowUp':
        return move(index - 1);
      case 'Home':
        return move(0);
      case 'End':
        return move(this.rows.length - 1);
      case 'Enter':
      case ' ':
        event.preventDefault();
        if (row.entry.kind === 'directory') this.toggle(row.entry.path);
        else void this.open(row.entry, false);
        return;
      case 'ArrowRight':
        event.preventDefault();
        if (row.entry.kind !== 'directory') return;
        if (!this.expanded.has(row.entry.path)) this.toggle(row.entry.path, true);
        else if (this.rows[index + 1]?.depth === row.depth + 1) this.focusRow(index + 1);
        return;
      case 'F2':
        event.preventDefault();
        if (!this.host.itemState?.(row.entry.path).protected) this.startInlineRename(row.entry.path, { isFolder: row.entry.kind === 'directory', reveal: false });
        return;
      case 'Escape':
        if (!this.selectedPaths.size) return;
        event.preventDefault();
        this.clearSelection();
        this.draw(true);
        return;
      case 'ArrowLeft': {
        event.preventDefault();
        if (row.entry.kind === 'directory' && this.expanded.has(row.entry.path)) return this.toggle(row.entry.path, false);
        for (let i = index - 1; i >= 0; i--) if (this.rows[i]!.depth < row.depth) return this.focusRow(i);
        return;
      }
    }
    if (event.key.length === 1 && event.key !== ' ') {
      event.preventDefault();
      const now = Date.now();
      this.typed = now - this.typedAt > TYPE_AHEAD_RESET ? event.key : this.typed + event.key;
      this.typedAt = now;
      const labels = this.rows.map((r) => (r.entry.kind === 'file' ? noteStem(r.entry.name) : r.entry.name));
      const from = this.typed.length > 1 ? index - 1 : index;
      const hit = typeAheadMatch(labels, (from + labels.length) % labels.length, this.typed);
      if (hit >= 0) this.focusRow(hit);
    }
  }

  /** Selects the listed rows from the anchor (or the focused row) to `path`. */
  private selectRangeTo(path: string): void {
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

  private clearSelection(): void {
    this.selectedPaths.clear();
    this.selectionAnchor = null;
  }

  /** Deletes the multi-selection (one confirmation for all) or the row. */
  private deleteSelection(row: TreeRow): void {
    if (this.selectedPaths.size > 1) {
      this.runOperation('deletePaths', [this.workspaceId, selectionItems(this.selectedEntries())]);
    } else {
      this.runOperation('deletePath', [this.workspaceId, row.entry.path, row.entry.kind === 'directory']);
    }
  }

  private runOperation(name: string, args: unknown[]): void {
    const result = this.host.runOperation ? this.host.runOperation(name, args) : OPERATION_MISSING;
    if (result === OPERATION_MISSING) {
      const title = (OPERATION_TITLES[name]?.() ?? name).replace(/…$/, '');
      this.host.toast?.(pairText(`“${title}”暂不可用：这个功能还没有完成。`, `“${title}” isn't available yet.`), { timeout: 3000 });
      return;
    }
    void Promise.resolve(result).catch((error: unknown) => console.warn(`[sidebar] ${name}`, error));
  }

  private focusRow(index: number): void {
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

  // ---- Dragging ----------------------------------------------------------------------

  private dragItemFor(row: TreeRow): DragItem {
    const selected = this.selectedPaths.has(row.entry.path) && this.selectedPaths.size > 1;
    const entries = selected ? this.rows.filter((r) => this.selectedPaths.has(r.entry.path)).map((r) => r.entry) : [row.entry];
    const items = entries.map((e) => ({ path: e.path, kind: e.kind, name: e.name }));
    return { path: row.entry.path, kind: row.entry.kind, name: row.entry.name, items };
  }

  private setDragRecord(item: DragItem | undefined): void {
    if (this.win) (this.win as Window & { __velkTreeDrag?: unknown }).__velkTreeDrag = item ? { item, at: Date.now() } : undefined;
  }

  private beginDrag(event: PointerEvent): void {
    if (isRenameField(event.target) || (event.target as HTMLElement | null)?.closest?.('.tree-more')) return;
    const row = this.rowOf(event.target);
    if (!row) return;
    this.drag = {
      item: this.dragItemFor(row),
      start: { x: event.clientX, y: event.clientY },
      threshold: dragThreshold(row.entry.kind, isApplePlatform(this.win?.navigator)),
      active: false,
      copy: false,
      ghost: null,
      target: null,
    };
  }

  private moveDrag(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag) return;
    if (!drag.active) {
      if (Math.hypot(event.clientX - drag.start.x, event.clientY - drag.start.y) < drag.threshold) return;
      drag.active = true;
      drag.ghost = this.host.document.createElement('div');
      drag.ghost.className = 'tree-drag-ghost';
      this.host.document.body.append(drag.ghost);
    }
    drag.copy = event.ctrlKey || event.metaKey;
    const at = { x: event.clientX, y: event.clientY };
    this.setDragRecord(drag.item);
    drag.target = this.dropTargetAt(at, drag.item);
    this.showDropTarget(drag.target);
    drag.ghost!.textContent = ghostText(drag.item, drag.target, drag.copy);
    drag.ghost!.style.transform = `translate(${at.x + 12}px, ${at.y + 8}px)`;
  }

  /** What a drop at a point does: favourites, reorder sibling folders, go into a folder, or go to the root. */
  private dropTargetAt(at: { x: number; y: number }, item: DragItem, reorder = true): DropTarget | null {
    const el = this.host.document.elementFromPoint(at.x, at.y) as HTMLElement | null;
    if (el?.closest(FAVORITES_DROP_SELECTOR)) return item.items.some((i) => i.kind === 'file') ? { kind: 'favorites', path: '' } : null;
    if (!el || !this.element.contains(el)) return null;
    const rowEl = el.closest<HTMLElement>('.tree-row');
    const row = rowEl ? this.rows[Number(rowEl.dataset.index)] : undefined;
    if (!row) return { kind: 'root', path: '' };
    if (row.entry.kind !== 'directory') return null;
    const target = row.entry.path;
    const siblingsOnly = item.items.every((i) => i.kind === 'directory' && parentOf(i.path) === parentOf(target) && i.path !== target);
    if (reorder && siblingsOnly) {
      const rect = rowEl!.getBoundingClientRect();
      const zone = dropZone(at.y - rect.top, rect.height);
      if (zone !== 'into') return { kind: 'reorder', path: target, before: zone === 'before' };
    }
    if (intoItself(item.items, target)) return null;
    return { kind: 'folder', path: target };
  }

  private showDropTarget(target: DropTarget | null): void {
    const doc = this.host.document;
    for (const el of doc.querySelectorAll('.drop-into, .drop-before, .drop-after')) el.classList.remove('drop-into', 'drop-before', 'drop-after');
    for (const el of doc.querySelectorAll(`${FAVORITES_DROP_SELECTOR}.is-drop-target`)) el.classList.remove('is-drop-target');
    this.scroller.classList.toggle('drop-root', target?.kind === 'root');
    if (!target || target.kind === 'root') return;
    if (target.kind === 'favorites') {
      for (const el of doc.querySelectorAll(FAVORITES_DROP_SELECTOR)) el.classList.add('is-drop-target');
      return;
    }
    const el = this.spacer.querySelector<HTMLElement>(`.tree-row[data-path="${CSS.escape(target.path)}"]`);
    el?.classList.add(target.kind === 'folder' ? 'drop-into' : target.before ? 'drop-before' : 'drop-after');
  }

  private endDrag(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag) return;
    this.finishDrag();
    if (!drag.active) return;
    // The click that ends the drag may land on another row once the rows moved; the next
    // pointer press clears this.
    this.suppressClick = true;
    const target = drag.target;
    if (!target) {
      if (!this.element.contains(this.host.document.elementFromPoint(event.clientX, event.clientY))) {
        this.host.dropOutside?.(drag.item, { x: event.clientX, y: event.clientY });
      }
      return;
    }
    this.dropOn(target, drag.item, drag.copy);
  }

  /** Carries out a drop: reorder, favourites, or a move or copy into a folder or the root. */
  private dropOn(target: DropTarget, item: DragItem, copy: boolean): void {
    const items = item.items;
    if (target.kind === 'reorder') {
      this.reorderFolders(items.map((i) => i.path), target.path, target.before);
      return;
    }
    if (target.kind === 'favorites') {
      for (const file of items.filter((i) => i.kind === 'file')) this.runOperation('addFavorite', [this.workspaceId, file.path, file.name]);
      return;
    }
    const moving = target.kind === 'root' ? items.filter((i) => i.path.includes('/')) : items;
    if (!moving.length) return;
    if (target.kind === 'folder') {
      this.expanded.add(target.path);
      this.saveExpanded();
    }
    const selection = moving.map((i) => ({ path: i.path, name: i.name, isFolder: i.kind === 'directory' }));
    this.runOperation('transferDraggedItems', [this.workspaceId, selection, target.path, copy]);
  }

  private finishDrag(): void {
    this.drag?.ghost?.remove();
    this.drag = null;
    this.showDropTarget(null);
    this.setDragRecord(undefined);
  }

  private cancelDrag(): void {
    if (!this.drag) return;
    const active = this.drag.active;
    this.finishDrag();
    if (active) this.suppressClick = true;
  }

  /** HTML5 drag of file rows: the drag data other views read; the pointer drag gives way to it. */
  private bindHtmlDrag(): void {
    this.scroller.addEventListener('dragstart', (event) => {
      const row = this.rowOf(event.target);
      if (!row || row.entry.kind !== 'file' || !event.dataTransfer) return;
      this.drag?.ghost?.remove();
      this.drag = null;
      const item = this.dragItemFor(row);
      writeDragData(event.dataTransfer, item);
      this.setDragRecord(item);
      // The row alone as the drag image (the web view would take a picture of its surroundings).
      const ghost = this.host.document.createElement('div');
      ghost.className = 'tree-drag-ghost';
      ghost.textContent = ghostText(item, { kind: 'folder', path: '' }, false);
      this.host.document.body.append(ghost);
      event.dataTransfer.setDragImage?.(ghost, 8, 8);
      setTimeout(() => ghost.remove(), 0);
    });
    this.scroller.addEventListener('dragend', () => {
      this.showDropTarget(null);
      setTimeout(() => this.setDragRecord(undefined), 0);
    });
    const doc = this.host.document;
    const accepts = (event: DragEvent): boolean => event.dataTransfer?.types.includes(ITEM_MIME) === true;
    const targetOf = (event: DragEvent): DropTarget | null => {
      // Drag data is unreadable until the drop: judge by the record of the drag under way.
      const record = (this.win as (Window & { __velkTreeDrag?: { item: DragItem } }) | null)?.__velkTreeDrag;
      const item = record?.item ?? { path: '', kind: 'file' as const, name: '', items: [{ path: '', kind: 'file' as const, name: '' }] };
      return this.dropTargetAt({ x: event.clientX, y: event.clientY }, item, false);
    };
    doc.addEventListener('dragover', (event) => {
      if (!accepts(event)) return;
      const target = targetOf(event);
      this.showDropTarget(target);
      if (!target) return;
      event.preventDefault();
      event.dataTransfer!.dropEffect = event.ctrlKey || event.metaKey ? 'copy' : 'move';
    });
    doc.addEventListener('drop', (event) => {
      if (!accepts(event)) return;
      const target = targetOf(event);
      this.showDropTarget(null);
      if (!target) return;
      const item = readDragData(event.dataTransfer?.getData(ITEM_MIME));
      if (!item) return;
      event.preventDefault();
      this.dropOn(target, item, event.ctrlKey || event.metaKey);
    });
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

  protected openContextMenu(row: TreeRow | null, at: { x: number; y: number }): void {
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
        if (view === 'system') return commands?.has('file.openExternal') === true;
        return true;
      },
      history: commands?.has('file.history') === true,
      run,
      open: (path, newTab) => void this.openPath(path, newTab),
      openWith: (view, path) => {
        if (view === 'split') return void this.host.openInSplit?.(path);
        const command = { mindMap: 'view.mindmap', floating: 'preview.openFloating', system: 'file.openExternal', preview: '' }[view];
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

  // ---- Touch --------------------------------------------------------------------------

  /** A touch held 520 ms on a row (moving less than 8 px) opens its menu. */
  private beginLongPress(event: PointerEvent): void {
    this.cancelLongPress();
    const row = this.rowOf(event.target);
    if (!row || isRenameField(event.target)) return;
    const at = { x: event.clientX, y: event.clientY };
    const timer = setTimeout(() => {
      this.longPress = null;
      this.suppressClick = true;
      this.openContextMenu(row, at);
    }, LONG_PRESS_MS);
    this.longPress = { timer, ...at };
  }

  private cancelLongPress(): void {
    if (this.longPress) clearTimeout(this.longPress.timer);
    this.longPress = null;
  }

  /** Whether file rows carry HTML5 drag data (not on touch-first devices). */
  private html5Drag(): boolean {
    this.touchFirst ??= this.win?.matchMedia?.('(hover: none) and (pointer: coarse)') ?? null;
    return !this.touchFirst?.matches;
  }

  // ---- Inline rename ------------------------------------------------------------------

  /** Shows a name field in the row of `path`; Enter or leaving the field renames, Escape cancels. */
  startInlineRename(path: string, options: { isFolder?: boolean; created?: boolean; reveal?: boolean } = {}): void {
    const isFolder = options.isFolder ?? this.rows.find((r) => r.entry.path === path)?.entry.kind === 'directory';
    this.renameState = startRenameState(path, isFolder, options.created === true);
    this.renameInput = null;
    void this.revealRename(path, options.reveal !== false);
  }

  /** Brings the renamed row into view (re-reading the tree while it is not listed yet) and focuses its field. */
  async revealRename(path: string, reread = true): Promise<boolean> {
    for (const folder of ancestorsOf(path)) this.expanded.add(folder);
    for (let attempt = 0; attempt < 4; attempt++) {
      if (this.renameState?.path !== path) return false;
      if (attempt) await new Promise((resolve) => setTimeout(resolve, 120));
      if (attempt || (reread && (this.treeStale || !this.tree))) {
        if (attempt) this.treeStale = true;
        await this.renderFiles();
      } else this.rebuild();
      if (this.renameState?.path !== path) return false;
      const index = this.rows.findIndex((r) => r.entry.path === path);
      if (index < 0) continue;
      this.focusedPath = path;
      this.scrollIntoView(index);
      this.draw(true);
      this.renameInput?.focus();
      return true;
    }
    this.renameState = null;
    return false;
  }

  private renameField(state: RenameState): HTMLInputElement {
    if (this.renameInput) {
      this.renameInput.value = state.value;
      return this.renameInput;
    }
    const input = this.host.document.createElement('input');
    input.type = 'text';
    input.className = RENAME_FIELD_CLASS;
    input.value = state.value;
    input.spellcheck = false;
    input.setAttribute('aria-label', uiText('file.rename', 'Rename…'));
    input.addEventListener('focus', () => {
      if (state.focused) return;
      state.focused = true;
      input.select();
    });
    input.addEventListener('input', () => {
      state.value = input.value;
      state.pristine = false;
      input.classList.remove('is-invalid');
    });
    input.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') {
        event.preventDefault();
        void this.commitRename(false);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        this.endRename(true);
      }
    });
    input.addEventListener('blur', (event) => {
      if (this.redrawing || isRenameField(event.relatedTarget)) return;
      if (this.renameState === state && !state.busy) void this.commitRename(true);
    });
    for (const type of ['pointerdown', 'click', 'dblclick', 'contextmenu']) input.addEventListener(type, (event) => event.stopPropagation());
    this.renameInput = input;
    return input;
  }

  /** Ends renaming; `refocus` puts the focus back on the row. */
  private endRename(refocus: boolean): void {
    const state = this.renameState;
    if (!state) return;
    const hadFocus = this.host.document.activeElement === this.renameInput;
    this.renameState = null;
    this.renameInput = null;
    this.draw(true);
    if (refocus && hadFocus) {
      const index = this.rows.findIndex((r) => r.entry.path === state.path);
      if (index >= 0) this.focusRow(index);
    }
  }

  /**
   * Renames to the typed name through the application. A refused or failed rename keeps the
   * field open with the typed text, unless the commit came from leaving the field.
   */
  async commitRename(fromBlur: boolean): Promise<boolean> {
    const state = this.renameState;
    if (!state || state.busy) return false;
    const decision = decideRename(state);
    if (decision.kind === 'cancel') {
      this.endRename(!fromBlur);
      return false;
    }
    if (decision.kind === 'error') {
      this.host.toast?.(decision.message, { timeout: 4000 });
      if (fromBlur) this.endRename(false);
      else this.renameInput?.classList.add('is-invalid');
      return false;
    }
    const run = this.host.runOperation?.('renamePathTo', [this.workspaceId, state.path, decision.name, state.isFolder]) ?? OPERATION_MISSING;
    if (run === OPERATION_MISSING) {
      this.runOperation('renamePathTo', []);
      this.endRename(!fromBlur);
      return false;
    }
    state.busy = true;
    let ok = false;
    try {
      ok = (await run) === true;
    } catch (error) {
      console.warn('[sidebar] rename', error);
    } finally {
      state.busy = false;
    }
    if (this.renameState !== state) return ok;
    if (ok || fromBlur) {
      this.endRename(false);
      this.refresh();
      if (ok && !state.isFolder) this.host.focusEditor?.();
      return ok;
    }
    this.draw(true);
    this.renameInput?.focus();
    return false;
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
