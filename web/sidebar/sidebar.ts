// The left sidebar's Files tab: a virtualised tree of the current workspace. Only the rows
// near the visible area exist in the page; folders open and close, lazy folders load on
// opening, a click on a file opens it, the active document's row is marked.
import { pairText, uiText } from '../i18n/texts';
import type { Preferences } from '../prefs/preferences';
import type { MenuItem } from '../shell/menu';
import type { TreeNode, Workspace } from '../workspace/types';
import { WORKSPACE_FS_CHANGE_EVENT } from '../workspace/fs-events';
import {
  adjacentFile,
  ancestorsOf,
  fileKind,
  flattenTree,
  folderTone,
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
import './sidebar.css';

export const ROW_HEIGHT = 27;
export const REFRESH_DELAY = 250;
export const RETRY_DELAY = 3000;
export const TYPE_AHEAD_RESET = 700;
export const REFRESH_INDEXES_EVENT = 'velk:refresh-indexes';
const EXPANDED_SAVE_DELAY = 300;
/** What `runOperation` answers when the application has no such operation. */
export const DRAG_THRESHOLD = 6;

export interface DragItem {
  path: string;
  kind: 'directory' | 'file';
  name: string;
  items: { path: string; kind: 'directory' | 'file'; name: string }[];
}

interface DragState {
  item: DragItem;
  start: { x: number; y: number };
  active: boolean;
  copy: boolean;
  ghost: HTMLElement | null;
  target: { kind: 'folder' | 'root' | 'reorder'; path: string; before?: boolean } | null;
}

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
};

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
  /** Opens a popup menu (item, background and batch menus). */
  openMenu?(items: MenuItem[], at: { x: number; y: number }): void;
  /** A tree item dropped outside the tree (editor, tab bar, split zone). */
  dropOutside?(item: DragItem, at: { x: number; y: number }): void;
  /** Copies text to the clipboard. */
  copyText?(text: string): void;
  /** The manual folder order of every workspace. */
  treeOrder?: TreeOrderStore;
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
  private tree: TreeNode | null = null;
  private workspaceId: string | null = null;
  rows: TreeRow[] = [];
  private offsets: number[] = [0];
  readonly expanded = new Set<string>();
  selectedDir: string | null = null;
  readonly selectedPaths = new Set<string>();
  selectionAnchor: string | null = null;
  private focusedPath: string | null = null;
  private fileFilter = '';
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

  constructor(private readonly host: SidebarHost) {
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
    this.bind();
  }

  private bind(): void {
    this.scroller.addEventListener('scroll', () => this.scheduleDraw());
    this.scroller.addEventListener('pointerdown', (event) => {
      this.pointerDown = true;
      if (event.button === 0 && event.pointerType === 'mouse') this.beginDrag(event);
    });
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
    this.win?.addEventListener('resize', () => this.scheduleDraw());
    this.scroller.addEventListener('click', (event) => this.onClick(event));
    this.scroller.addEventListener('auxclick', (event) => {
      if (event.button === 1) this.onClick(event, true);
    });
    this.scroller.addEventListener('keydown', (event) => this.onKey(event));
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
    void this.renderFiles();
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

  private saveExpanded(now = false): void {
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
    this.refreshSoon();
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
          this.showReadFailure();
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

  private showReadFailure(): void {
    if (this.tree) {
      this.showNotice(pairText('目录刷新失败，正在显示上次内容；稍后会自动重试。', "Couldn't refresh the folder; showing the last known list. Retrying shortly."));
    } else {
      this.rows = [];
      this.draw(true);
      this.showNotice(uiText('sidebar.unreadable', 'This folder can’t be read right now.'));
    }
    setTimeout(() => void this.renderFiles(), RETRY_DELAY);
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
      fileSort: prefs.fileSort,
      fileSortDirection: prefs.fileSortDirection,
      folderOrder: prefs.folderOrder,
      manualOrder: (folder: string) => this.host.treeOrder?.get(this.treeOrderKey, folder),
    };
  }

  /** Flattens the tree into rows and redraws the list and the notices. */
  private rebuild(): void {
    const flat = this.tree ? flattenTree(this.tree, this.flatOptions()) : { rows: [], hiddenByFilter: 0 };
    this.rows = flat.rows;
    if (this.selectedPaths.size) {
      const listed = new Set(this.rows.map((r) => r.entry.path));
      for (const path of [...this.selectedPaths]) if (!listed.has(path)) this.selectedPaths.delete(path);
    }
    this.offsets = rowOffsets(this.rows.map(() => ROW_HEIGHT));
    this.spacer.style.height = `${this.offsets[this.offsets.length - 1]}px`;
    this.updateNotice(flat.hiddenByFilter);
    this.draw(true);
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
    const prefs = this.host.prefs();
    prefs.treeHiddenTypes = [];
    this.host.savePrefs?.();
    this.win?.dispatchEvent(new Event('velk:type-filter'));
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
    const height = this.scroller.clientHeight || 800;
    const { start, end } = visibleWindow(this.offsets, this.scroller.scrollTop, height);
    if (!force && start === this.drawn.start && end === this.drawn.end) return;
    this.drawn = { start, end };
    const active = this.host.activePath();
    const nodes: HTMLElement[] = [];
    for (let i = start; i < end; i++) nodes.push(this.rowElement(this.rows[i]!, i, active));
    this.spacer.replaceChildren(...nodes);
  }

  private rowElement(row: TreeRow, index: number, active: string | null): HTMLElement {
    const doc = this.host.document;
    const { entry, depth } = row;
    const el = doc.createElement('div');
    el.className = 'tree-row';
    el.dataset.path = entry.path;
    el.dataset.index = String(index);
    el.setAttribute('role', 'treeitem');
    el.tabIndex = entry.path === this.focusedPath ? 0 : -1;
    el.style.top = `${this.offsets[index]}px`;
    el.style.paddingLeft = `${8 + 16 * depth}px`;
    const isFolder = entry.kind === 'directory';
    const open = isFolder && (this.expanded.has(entry.path) || (this.fileFilter.trim() !== '' && !!entry.children));
    const chevron = doc.createElement('span');
    chevron.className = 'tree-chevron';
    if (isFolder) chevron.textContent = open ? '▾' : '▸';
    const iconEl = doc.createElement('span');
    iconEl.className = `tree-icon kind-${isFolder ? (open ? 'folder-open' : 'folder') : fileKind(entry.name)}`;
    const name = doc.createElement('span');
    name.className = 'tree-name';
    if (isFolder) {
      name.textContent = entry.name;
      el.classList.add('is-folder');
      el.style.setProperty('--tone', String(folderTone(entry.name)));
      el.setAttribute('aria-expanded', String(open));
      if (entry.truncated) name.textContent += ' …';
    } else if (isNoteName(entry.name)) {
      name.textContent = noteStem(entry.name);
    } else {
      const dot = entry.name.lastIndexOf('.');
      name.textContent = dot > 0 ? entry.name.slice(0, dot) : entry.name;
      const badge = doc.createElement('span');
      badge.className = 'tree-ext';
      badge.textContent = dot > 0 ? entry.name.slice(dot + 1).toUpperCase() : '';
      name.append(' ', badge);
    }
    el.title = entry.path;
    el.append(chevron, iconEl, name);
    if (entry.path === active) el.classList.add('active');
    if (isFolder && entry.path === this.selectedDir) el.classList.add('selected');
    if (this.selectedPaths.has(entry.path)) el.classList.add('is-multi-selected');
    return el;
  }

  /** Marks the active document's row; a path the tree does not know yet re-reads the tree. */
  markActive(): void {
    const active = this.host.activePath();
    for (const row of this.spacer.querySelectorAll<HTMLElement>('.tree-row')) row.classList.toggle('active', row.dataset.path === active);
    if (!active || !this.tree) return;
    const index = this.rows.findIndex((r) => r.entry.path === active);
    if (index >= 0) return this.scrollIntoView(index);
    if (!this.known(active)) this.refresh();
  }

  private known(path: string): boolean {
    const walk = (node: TreeNode): boolean => node.path === path || (node.children ?? []).some(walk);
    return this.tree ? walk(this.tree) : false;
  }

  private scrollIntoView(index: number): void {
    const top = this.offsets[index]!;
    const height = this.scroller.clientHeight;
    if (top < this.scroller.scrollTop || top + ROW_HEIGHT > this.scroller.scrollTop + height) {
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
    const row = this.rowOf(event.target);
    if (!row) return;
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
      this.toggle(row.entry.path);
      return;
    }
    void this.open(row.entry, middle || event.ctrlKey || event.metaKey);
  }

  private async open(entry: TreeNode, newTab: boolean): Promise<void> {
    if (!this.workspaceId) return;
    await this.host.openFile(this.workspaceId, entry.path, { newTab });
    this.markActive();
  }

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
        this.runOperation('renamePathInline', [this.workspaceId, row.entry.path, row.entry.kind === 'directory']);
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
      const items = this.rows
        .filter((r) => this.selectedPaths.has(r.entry.path))
        .map((r) => ({ path: r.entry.path, kind: r.entry.kind, name: r.entry.name }));
      this.runOperation('deletePaths', [this.workspaceId, items]);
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
    const parentOf = (p: string): string => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');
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
      this.scroller.scrollTop = Math.max(0, this.offsets[index]! - height / 2 + ROW_HEIGHT / 2);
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
    const win = this.win as (Window & { requestIdleCallback?: (run: () => void, options: { timeout: number }) => number }) | null;
    const run = (): void => void this.renderFiles();
    if (win?.requestIdleCallback) win.requestIdleCallback(run, { timeout: 2000 });
    else setTimeout(run, 400);
  }

  /** Shows the sidebar on the Files tab. */
  showFiles(): void {
    this.selectTab('files');
    this.element.hidden = false;
    this.scheduleDraw();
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

  private beginDrag(event: PointerEvent): void {
    const row = this.rowOf(event.target);
    if (!row) return;
    const selected = this.selectedPaths.has(row.entry.path) && this.selectedPaths.size > 1;
    const entries = selected ? this.rows.filter((r) => this.selectedPaths.has(r.entry.path)).map((r) => r.entry) : [row.entry];
    const items = entries.map((e) => ({ path: e.path, kind: e.kind, name: e.name }));
    this.drag = {
      item: { path: row.entry.path, kind: row.entry.kind, name: row.entry.name, items },
      start: { x: event.clientX, y: event.clientY },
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
      if (Math.hypot(event.clientX - drag.start.x, event.clientY - drag.start.y) < DRAG_THRESHOLD) return;
      drag.active = true;
      drag.ghost = this.host.document.createElement('div');
      drag.ghost.className = 'tree-drag-ghost';
      this.host.document.body.append(drag.ghost);
    }
    drag.copy = event.ctrlKey || event.metaKey;
    const at = { x: event.clientX, y: event.clientY };
    (this.win as (Window & { __velkTreeDrag?: unknown }) | null)!.__velkTreeDrag = { item: drag.item, at };
    drag.target = this.dropTargetAt(at, drag.item);
    this.showDropTarget(drag.target);
    const n = drag.item.items.length;
    const mode = drag.target ? (drag.copy ? pairText('复制', 'Copy') : pairText('移动', 'Move')) : pairText('插入', 'Insert');
    const more = n > 1 ? pairText(` 等 ${n - 1} 项`, ` +${n - 1} more`) : '';
    drag.ghost!.textContent = `${mode} ${drag.item.name}${more}`;
    drag.ghost!.style.transform = `translate(${at.x + 12}px, ${at.y + 8}px)`;
  }

  /** What a drop at a point does: reorder sibling folders, go into a folder, or go to the root. */
  private dropTargetAt(at: { x: number; y: number }, item: DragItem): DragState['target'] {
    const doc = this.host.document;
    const el = doc.elementFromPoint(at.x, at.y) as HTMLElement | null;
    if (!el || !this.element.contains(el)) return null;
    const rowEl = el.closest<HTMLElement>('.tree-row');
    const row = rowEl ? this.rows[Number(rowEl.dataset.index)] : undefined;
    const parentOf = (p: string): string => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');
    if (!row) return { kind: 'root', path: '' };
    if (row.entry.kind !== 'directory') return null;
    const target = row.entry.path;
    const paths = item.items.map((i) => i.path);
    const siblingsOnly = item.items.every((i) => i.kind === 'directory' && parentOf(i.path) === parentOf(target) && i.path !== target);
    if (siblingsOnly) {
      const zone = dropZone(at.y - rowEl!.getBoundingClientRect().top, rowEl!.getBoundingClientRect().height);
      if (zone !== 'into') return { kind: 'reorder', path: target, before: zone === 'before' };
    }
    if (paths.some((p) => target === p || target.startsWith(`${p}/`))) return null;
    return { kind: 'folder', path: target };
  }

  private showDropTarget(target: DragState['target']): void {
    for (const el of this.element.querySelectorAll('.drop-into, .drop-before, .drop-after')) el.classList.remove('drop-into', 'drop-before', 'drop-after');
    this.scroller.classList.toggle('drop-root', target?.kind === 'root');
    if (!target || target.kind === 'root') return;
    const el = this.spacer.querySelector<HTMLElement>(`.tree-row[data-path="${CSS.escape(target.path)}"]`);
    el?.classList.add(target.kind === 'folder' ? 'drop-into' : target.before ? 'drop-before' : 'drop-after');
  }

  private endDrag(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag) return;
    this.finishDrag();
    if (!drag.active) return;
    this.suppressClick = true;
    setTimeout(() => (this.suppressClick = false), 0);
    const target = drag.target;
    const items = drag.item.items;
    if (!target) {
      if (!this.element.contains(this.host.document.elementFromPoint(event.clientX, event.clientY))) {
        this.host.dropOutside?.(drag.item, { x: event.clientX, y: event.clientY });
      }
      return;
    }
    if (target.kind === 'reorder') {
      this.reorderFolders(items.map((i) => i.path), target.path, target.before === true);
      return;
    }
    const moving = target.kind === 'root' ? items.filter((i) => i.path.includes('/')) : items;
    if (!moving.length) return;
    if (target.kind === 'folder') this.expanded.add(target.path);
    this.runOperation('transferDraggedItems', [this.workspaceId, moving, target.path, drag.copy]);
  }

  private finishDrag(): void {
    this.drag?.ghost?.remove();
    this.drag = null;
    this.showDropTarget(null);
    if (this.win) (this.win as Window & { __velkTreeDrag?: unknown }).__velkTreeDrag = undefined;
  }

  private cancelDrag(): void {
    if (!this.drag) return;
    const active = this.drag.active;
    this.finishDrag();
    if (active) this.suppressClick = true;
  }

  // ---- Menus --------------------------------------------------------------------------

  private openContextMenu(row: TreeRow | null, at: { x: number; y: number }): void {
    if (!this.host.openMenu || !this.workspaceId) return;
    const id = this.workspaceId;
    if (row && this.selectedPaths.size > 1 && this.selectedPaths.has(row.entry.path)) {
      const items = this.rows.filter((r) => this.selectedPaths.has(r.entry.path)).map((r) => ({ path: r.entry.path, kind: r.entry.kind, name: r.entry.name }));
      const n = items.length;
      const parentOf = (p: string): string => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');
      this.host.openMenu(
        [
          { label: pairText(`使用选中的 ${n} 个对象创建新文件夹`, `Group ${n} items into a new folder`), run: () => this.runOperation('groupPathsIntoNewFolder', [id, items, parentOf(items[0]!.path)]) },
          { label: pairText(`将 ${n} 个对象移动到…`, `Move ${n} items to…`), run: () => this.runOperation('movePathsTo', [id, items]) },
          { separator: true },
          { label: pairText(`删除 ${n} 个对象…`, `Delete ${n} items…`), danger: true, run: () => this.runOperation('deletePaths', [id, items]) },
        ],
        at,
      );
      return;
    }
    const entry = row?.entry ?? null;
    const isFolder = entry?.kind === 'directory';
    const folder = entry ? (isFolder ? entry.path : entry.path.includes('/') ? entry.path.slice(0, entry.path.lastIndexOf('/')) : '') : '';
    const menu: MenuItem[] = [
      {
        label: pairText('新建', 'New'),
        submenu: [
          { label: uiText('file.new', 'New File'), run: () => this.runOperation('newFileIn', [id, folder]) },
          { label: uiText('sidebar.newFolder', 'New Folder'), run: () => this.runOperation('newFolderIn', [id, folder]) },
        ],
      },
    ];
    if (entry && !isFolder) {
      menu.push(
        { separator: true },
        { label: uiText('sidebar.open', 'Open'), run: () => void this.open(entry, false) },
        { label: uiText('file.openInNewTab', 'Open in New Tab'), run: () => void this.open(entry, true) },
        { label: uiText('sidebar.duplicate', 'Duplicate'), run: () => this.runOperation('duplicatePath', [id, entry.path]) },
      );
    }
    if (entry) {
      menu.push(
        { separator: true },
        { label: uiText('file.rename', 'Rename…'), run: () => this.runOperation('renamePathInline', [id, entry.path, isFolder]) },
        { label: uiText('file.moveTo', 'Move to…'), run: () => this.runOperation('movePathTo', [id, entry.path, isFolder]) },
        { label: uiText('file.delete', 'Delete…'), danger: true, run: () => this.runOperation('deletePath', [id, entry.path, isFolder]) },
        { separator: true },
        { label: uiText('sidebar.copyPath', 'Copy Path'), run: () => this.host.copyText?.(entry.path) },
      );
    }
    menu.push({ separator: true }, { label: uiText('sidebar.refresh', 'Refresh'), run: () => this.refresh() });
    this.host.openMenu(menu, at);
  }

  // ---- Name filter --------------------------------------------------------------------

  openFileFilter(): void {
    this.filterBar.hidden = false;
    this.filterInput.focus();
    this.filterInput.select();
  }

  private setFilter(text: string): void {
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
