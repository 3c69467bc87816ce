// The left sidebar around the file tree: the tab strip (Files, Outline, Search, Tags,
// Recent), the workspace bar with its menus, the favourites section above the tree, the
// recent and outline panes, and the width handle.
import type { FavoriteItem } from '../../fileops';
import type { RecentItem } from '../../fileops';
import { pairText, uiText } from '../../i18n/texts';
import type { PanelPlacement } from '../../prefs';
import type { MenuItem } from '../../ui/menu';
import { icon, registerIcons } from '../../ui/icons';
import { ArrowUp, ArrowUpDown, Columns2, Ellipsis, FilePlus, FolderPlus, Image, LayoutGrid, List, Locate } from 'lucide';
import type { TreeNode, Workspace } from '../../workspace';
import { Sidebar, type SidebarHost } from '../sidebar';
import { el } from '../../ui/dom';
import { FileList, type FileListHost } from './file-list';
import type { RowInfo } from './file-list-model';
import { findFolder } from './file-list-model';
import './shell.css';
import { OutlinePane, recentViewOf, renderFavoritesSection, renderRecentPane } from './panes';
import { dragWidth, listWidth, splitApplies, splitToggleState, type OutlineHeading } from './rules';

export const SIDEBAR_TABS = ['files', 'outline', 'search', 'tags', 'recent'] as const;
export type SidebarTab = (typeof SIDEBAR_TABS)[number];
export type SidePanel = 'outline' | 'recent';
const STALE_AFTER = 240;
registerIcons({
  locate: Locate,
  'file-plus': FilePlus,
  'folder-plus': FolderPlus,
  ellipsis: Ellipsis,
  'columns-2': Columns2,
  'arrow-up': ArrowUp,
  'arrow-up-down': ArrowUpDown,
  list: List,
  'layout-grid': LayoutGrid,
  image: Image,
});
const EXPAND_ROUNDS = 8;

export function isSidebarTab(value: unknown): value is SidebarTab {
  return typeof value === 'string' && (SIDEBAR_TABS as readonly string[]).includes(value);
}

const TAB_TITLES: Record<SidebarTab, () => string> = {
  files: () => uiText('view.files', 'Files'),
  outline: () => uiText('ui.outline', 'Outline'),
  search: () => uiText('view.search', 'Search'),
  tags: () => uiText('view.tags', 'Tags'),
  recent: () => uiText('recent.tab', 'Recent'),
};

/** What the shell needs of the application beyond the tree's host. */
export interface SidebarShellHost extends SidebarHost {
  favorites?(): { items: readonly FavoriteItem[]; missing: ReadonlySet<string> };
  openFavorite?(item: FavoriteItem, newTab: boolean): unknown;
  removeFavorite?(item: FavoriteItem): unknown;
  revealFavorite?(item: FavoriteItem): unknown;
  copyFavoritePath?(item: FavoriteItem): unknown;
  /** The name of a registered workspace, or null when it is not registered. */
  registeredWorkspace?(id: string): string | null;
  recentItems?(): readonly RecentItem[];
  openRecent?(item: RecentItem): unknown;
  clearRecent?(): void;
  /** Whether a recent item can be listed here (not of browser handles, not hidden by type). */
  recentShown?(item: RecentItem): boolean;
  /** The active document's headings, its key and cursor (null without an editor). */
  outline?(): { headings: OutlineHeading[]; documentKey: string; cursor: number } | null;
  jumpToHeading?(heading: OutlineHeading): void;
  /** Opens the sidebar (a tab was chosen while it was closed). */
  openSidebar?(): void;
  /** The tab shown (stored in the preferences). */
  tabChanged?(tab: SidebarTab): void;
  /** A tab was chosen with a click on the strip (the Search tab then takes the keyboard). */
  tabClicked?(tab: SidebarTab): void;
  /** Moves the outline or recent panel (the application's `moveSidePanel`). */
  movePanel?(panel: SidePanel, place: PanelPlacement): void;
  /** The workspace button's click and context menus. */
  workspaceMenu?(anchor: HTMLElement, context: boolean): void;
  /** New note in the given folder. */
  newNote?(folder: string): unknown;
  /** Reveals the active note in the tree. */
  revealActive?(): unknown;
  /** The user dragged the sidebar to a new width (stored by the application). */
  widthChanged?(width: number, done: boolean): void;
  /** Whether two columns are shown (the width handle's lower bound). */
  splitShown?(): boolean;
  /** The window width (for the two-column rules). */
  windowWidth?(): number;
  /** A compact layout (phones): never two columns. */
  compact?(): boolean;
  /** Two columns whatever the width (the unfolded layout of large phones and tablets). */
  forceSplit?(): boolean;
  /** Two columns turned on or off, or the window crossed a limit: the sidebar width follows. */
  splitChanged?(wanted: boolean): void;
  /** The stored width of the file list column. */
  listWidth?(): number | null;
  storeListWidth?(width: number): void;
  /** File-list row data from the metadata index. */
  noteRowInfo?(path: string): RowInfo | null;
  openText?(path: string): string | null;
  kv?: FileListHost['kv'];
  newFolder?(folder: string): unknown;
}

function toolButton(doc: Document, name: string, title: string, iconName: string): HTMLButtonElement {
  const button = el(doc, 'button', `sidebar-tool sidebar-tool-${name}`);
  button.type = 'button';
  button.title = title;
  button.setAttribute('aria-label', title);
  button.dataset.action = name;
  button.append(icon(iconName, 15));
  return button;
}

export class SidebarShell extends Sidebar {
  tab: SidebarTab = 'files';
  readonly tabStrip: HTMLElement;
  readonly panes: Record<SidebarTab, HTMLElement>;
  readonly favoritesSection: HTMLElement;
  readonly workspaceButton: HTMLButtonElement;
  readonly revealButton: HTMLButtonElement;
  readonly outlinePane: OutlinePane;
  readonly resizer: HTMLElement;
  private favoritesCollapsed = false;
  private readonly renderedAt = new Map<SidebarTab, number>();
  private searchPane: HTMLElement | null = null;
  /** Set while the tree's own show runs (it selects its tab itself). */
  private inBaseShow = false;
  readonly fileList: FileList;
  readonly splitToggle: HTMLButtonElement;
  private readonly treeColumn: HTMLElement;
  private readonly listColumn: HTMLElement;
  private readonly columnHandle: HTMLElement;
  /** Two columns are shown now. */
  splitShown = false;
  /** Two columns are wanted (they may not fit the window). */
  private splitWanted = false;
  private tagsPane: HTMLElement | null = null;

  constructor(protected readonly shellHost: SidebarShellHost) {
    super(shellHost);
    const doc = shellHost.document;
    const root = this.element;
    root.classList.add('sidebar-shell');
    this.tabStrip = root.querySelector<HTMLElement>('.sidebar-tabs')!;
    this.tabStrip.setAttribute('role', 'tablist');
    this.tabStrip.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      const target = event.target instanceof Element ? event.target.closest<HTMLElement>('.sidebar-tab') : null;
      this.openTabMenu(target?.dataset.tab as SidebarTab | undefined, { x: event.clientX, y: event.clientY });
    });
    this.tabStrip.addEventListener('click', (event) => {
      const target = event.target instanceof Element ? event.target.closest<HTMLElement>('.sidebar-tab') : null;
      if (!target || !isSidebarTab(target.dataset.tab)) return;
      this.selectTab(target.dataset.tab);
      shellHost.tabClicked?.(target.dataset.tab);
    });

    // Files: the workspace bar, favourites, then the tree as the base class built it.
    const files = el(doc, 'div', 'sidebar-pane sidebar-pane-files');
    const bar = el(doc, 'div', 'workspace-bar');
    this.workspaceButton = el(doc, 'button', 'workspace-button');
    this.workspaceButton.type = 'button';
    this.workspaceButton.addEventListener('click', () => shellHost.workspaceMenu?.(this.workspaceButton, false));
    this.workspaceButton.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      shellHost.workspaceMenu?.(this.workspaceButton, true);
    });
    this.workspaceButton.dataset.treeDrop = 'root';
    this.revealButton = toolButton(doc, 'reveal', pairText('定位当前笔记', 'Reveal current note'), 'locate');
    this.revealButton.addEventListener('click', () => shellHost.revealActive?.());
    const filter = toolButton(doc, 'filter', pairText('筛选文件 (Ctrl+F)', 'Filter files (Ctrl+F)'), 'search');
    filter.addEventListener('click', () => this.openFileFilter());
    const create = toolButton(doc, 'new', pairText('新建', 'New'), 'file-plus');
    create.addEventListener('click', () => shellHost.newNote?.(this.selectedDirectory()));
    const more = this.paneMenuButton('more');
    this.splitToggle = toolButton(doc, 'split', '', 'columns-2');
    this.splitToggle.addEventListener('click', () => {
      const prefs = shellHost.prefs();
      prefs.sidebarSplit = !prefs.sidebarSplit;
      shellHost.savePrefs?.();
      this.setSplitMode(prefs.sidebarSplit);
      if (prefs.sidebarSplit && !this.splitShown) {
        shellHost.toast?.(pairText('窗口太窄，先按单栏显示；拉宽窗口会自动恢复双栏', 'Window is too narrow for two columns; widen it to restore the split view.'), { timeout: 4000 });
      }
    });
    bar.append(this.workspaceButton, this.revealButton, filter, this.splitToggle, create, more);
    this.favoritesSection = el(doc, 'section', 'favorites-section');
    this.favoritesSection.dataset.treeDrop = 'favorites';
    this.favoritesSection.hidden = true;
    const treeParts = [...root.children].filter((child) => child !== this.tabStrip);
    const foldersHead = el(doc, 'div', 'folders-head');
    const newFolder = toolButton(doc, 'new-folder', pairText('新建文件夹', 'New folder'), 'folder-plus');
    newFolder.addEventListener('click', () => shellHost.newFolder?.(this.selectedDirectory()));
    const foldersMore = this.paneMenuButton('folders-more');
    foldersHead.append(el(doc, 'span', 'folders-title', pairText('文件夹', 'Folders')), newFolder, foldersMore);
    this.treeColumn = el(doc, 'div', 'tree-column');
    this.treeColumn.append(this.favoritesSection, foldersHead, ...treeParts);
    this.columnHandle = el(doc, 'div', 'column-handle');
    this.columnHandle.setAttribute('role', 'separator');
    this.fileList = new FileList({
      document: doc,
      prefs: () => shellHost.prefs(),
      savePrefs: () => shellHost.savePrefs?.(),
      workspace: () => shellHost.workspace(),
      tree: () => this.tree,
      nameFilter: () => this.fileFilter,
      activePath: () => shellHost.activePath(),
      info: (path) => shellHost.noteRowInfo?.(path) ?? null,
      openText: (path) => shellHost.openText?.(path) ?? null,
      ...(shellHost.kv ? { kv: shellHost.kv } : {}),
      storage: shellHost.storage ?? null,
      openFile: (path, newTab) => {
        const id = shellHost.workspace()?.id;
        if (id) void Promise.resolve(shellHost.openFile(id, path, { newTab })).then(() => this.markActive());
      },
      contextMenu: (node, at) => this.openContextMenu({ entry: node, depth: 0 }, at),
      openMenu: (items, at) => shellHost.openMenu?.(items, at),
      toast: (message) => shellHost.toast?.(message, { timeout: 4000 }),
      listFolder: (path) => this.selectListDir(path),
      newNote: (folder) => shellHost.newNote?.(folder),
      folderBrowser: () => shellHost.runOperation?.('folderBrowserEnabled', []) === true,
      mountCards: async (container, folder, lens, onNavigate) => {
        const mounted = await shellHost.runOperation?.('mountSidebarCollection', [container, folder, lens, onNavigate]);
        return mounted && typeof mounted === 'object' && 'destroy' in mounted ? (mounted as { destroy(): void }) : null;
      },
      sortMenu: () => this.sortMenu(),
    });
    this.listColumn = el(doc, 'div', 'list-column');
    this.listColumn.append(this.fileList.element);
    this.bindColumnHandle();
    const columns = el(doc, 'div', 'files-columns');
    columns.append(this.treeColumn, this.columnHandle, this.listColumn);
    files.append(bar, columns);
    const win = doc.defaultView;
    win?.addEventListener('resize', () => this.syncLayoutForViewport());
    for (const name of ['velk:refresh-indexes', 'velk:index-updated']) win?.addEventListener(name, () => {
      if (this.splitShown) this.fileList.indexChanged();
    });

    this.outlinePane = new OutlinePane(doc);
    this.panes = {
      files,
      outline: el(doc, 'div', 'sidebar-pane sidebar-pane-outline'),
      search: el(doc, 'div', 'sidebar-pane sidebar-pane-search'),
      tags: el(doc, 'div', 'sidebar-pane sidebar-pane-tags'),
      recent: el(doc, 'div', 'sidebar-pane sidebar-pane-recent'),
    };
    this.panes.outline.append(this.outlinePane.element);
    this.panes.search.append(el(doc, 'div', 'sidebar-empty', pairText('搜索面板尚未加载。', 'Search is not available yet.')));
    this.panes.tags.append(el(doc, 'div', 'sidebar-empty', pairText('标签面板尚未加载。', 'Tags are not available yet.')));
    this.resizer = el(doc, 'div', 'sidebar-resizer');
    this.resizer.setAttribute('role', 'separator');
    this.resizer.setAttribute('aria-orientation', 'vertical');
    this.bindResizer();
    root.append(...SIDEBAR_TABS.map((tab) => this.panes[tab]), this.resizer);
    for (const tab of SIDEBAR_TABS) {
      this.panes[tab].dataset.pane = tab;
      this.panes[tab].hidden = tab !== 'files';
    }
    this.renderTabs();
    this.syncLayoutForViewport();
  }

  /** A "More" button opening the pane menu below itself. */
  private paneMenuButton(name: string): HTMLButtonElement {
    const button = toolButton(this.shellHost.document, name, pairText('更多', 'More'), 'ellipsis');
    button.addEventListener('click', () => {
      const box = button.getBoundingClientRect();
      this.shellHost.openMenu?.(this.paneMenu(), { x: box.left, y: box.bottom });
    });
    return button;
  }

  // ---- tabs ---------------------------------------------------------------------------------

  /** The tabs shown: Outline and Recent only while placed left. */
  visibleTabs(): SidebarTab[] {
    const placement = this.shellHost.prefs().sidebarPanelPlacement;
    return SIDEBAR_TABS.filter((tab) => (tab === 'outline' || tab === 'recent' ? placement[tab] === 'left' : true));
  }

  renderTabs(): void {
    const doc = this.shellHost.document;
    const tabs = this.visibleTabs();
    if (!tabs.includes(this.tab)) this.setTab('files', { skipRefresh: true });
    this.tabStrip.replaceChildren(
      ...tabs.map((tab) => {
        const button = el(doc, 'button', 'sidebar-tab', TAB_TITLES[tab]());
        button.type = 'button';
        button.dataset.tab = tab;
        button.setAttribute('role', 'tab');
        button.classList.toggle('is-active', tab === this.tab);
        button.setAttribute('aria-selected', String(tab === this.tab));
        return button;
      }),
    );
  }

  /** Shows a tab (Files when it is placed elsewhere) and renders it unless told not to. */
  setTab(tab: SidebarTab, options: { skipRefresh?: boolean } = {}): void {
    const shown = this.visibleTabs().includes(tab) ? tab : 'files';
    this.tab = shown;
    for (const name of SIDEBAR_TABS) this.panes[name].hidden = name !== shown;
    for (const button of this.tabStrip.querySelectorAll<HTMLElement>('.sidebar-tab')) {
      const active = button.dataset.tab === shown;
      button.classList.toggle('is-active', active);
      button.setAttribute('aria-selected', String(active));
    }
    if (!options.skipRefresh) this.refreshTab();
  }

  /** A tab chosen by the user (or a subsystem showing its pane): shown, remembered, the sidebar opened. */
  override selectTab(tab: string): void {
    if (this.inBaseShow || !isSidebarTab(tab)) return;
    this.setTab(tab);
    this.shellHost.tabChanged?.(this.tab);
    if (this.element.hidden) this.shellHost.openSidebar?.();
  }

  /** A subsystem's pane: the search and tags panes take their tabs; others are not shown here. */
  override addTab(id: string, _label: string, panel: HTMLElement): void {
    panel.hidden = false;
    if (id === 'search') this.setSearchPane(panel);
    else if (id === 'tags') this.setTagsPane(panel);
    else console.warn(`[sidebar] no tab for "${id}"`);
  }

  /** Re-renders the current tab. */
  refreshTab(): void {
    if (this.element.hidden) return;
    this.renderedAt.set(this.tab, Date.now());
    if (this.tab === 'files') {
      this.inBaseShow = true;
      try {
        super.showFiles();
      } finally {
        this.inBaseShow = false;
      }
    }
    if (this.tab === 'recent') this.renderRecentSidebar();
    else if (this.tab === 'outline') this.refreshOutline();
    else if (this.tab === 'tags') this.tagsShown?.();
  }

  /** Called when the Tags tab shows (its pane re-draws from the index). */
  tagsShown: (() => void) | null = null;

  /** On opening: re-render when stale (240 ms), else only mark the active row. */
  reopened(): void {
    const at = this.renderedAt.get(this.tab) ?? 0;
    if (Date.now() - at > STALE_AFTER) this.refreshTab();
    else this.markActive();
  }

  override isShown(): boolean {
    return super.isShown() && this.tab === 'files';
  }

  override showFiles(): void {
    this.setTab('files', { skipRefresh: this.element.hidden });
    if (!this.element.hidden) return;
    if (this.shellHost.openSidebar) this.shellHost.openSidebar();
    else {
      this.element.hidden = false;
      this.refreshTab();
    }
  }

  override markActive(): void {
    super.markActive();
    this.renderFavorites();
    if (this.tab === 'outline' && !this.panes.outline.hidden) this.refreshOutline();
  }

  override setWorkspace(workspace: Workspace | null): void {
    if (workspace?.id !== this.workspaceId) this.fileList.reset();
    super.setWorkspace(workspace);
    this.renderWorkspaceButton();
    this.renderFavorites();
    if (this.tab === 'recent') this.renderRecentSidebar();
  }

  /** The search pane of the search subsystem, shown on the Search tab. */
  setSearchPane(element: HTMLElement): void {
    this.searchPane = element;
    this.panes.search.replaceChildren(element);
  }

  /** The tags pane, shown on the Tags tab. */
  setTagsPane(element: HTMLElement): void {
    this.tagsPane = element;
    this.panes.tags.replaceChildren(element);
  }

  /** The workspace tree as last listed (null before the first listing). */
  currentTree(): TreeNode | null {
    return this.tree;
  }

  hasSearchPane(): boolean {
    return this.searchPane !== null;
  }

  hasTagsPane(): boolean {
    return this.tagsPane !== null;
  }

  private openTabMenu(tab: SidebarTab | undefined, at: { x: number; y: number }): void {
    const placement = this.shellHost.prefs().sidebarPanelPlacement;
    const places: [PanelPlacement, string, string][] = [
      ['left', '左侧', 'Left'],
      ['right', '右侧', 'Right'],
      ['hidden', '隐藏', 'Hidden'],
    ];
    const panelMenu = (panel: SidePanel): MenuItem[] =>
      places.map(([place, zh, en]) => ({ label: pairText(zh, en), checked: placement[panel] === place, run: () => this.shellHost.movePanel?.(panel, place) }));
    const items: MenuItem[] = [
      { label: uiText('sidebar.outlinePanel', 'Outline panel'), submenu: () => panelMenu('outline') },
      { label: uiText('sidebar.recentPanel', 'Recent panel'), submenu: () => panelMenu('recent') },
    ];
    if (tab === 'recent') items.push({ separator: true }, { label: uiText('recent.clear', 'Clear recent'), run: () => this.shellHost.clearRecent?.() });
    this.shellHost.openMenu?.(items, at);
  }

  // ---- workspace bar and pane menu ----------------------------------------------------------

  renderWorkspaceButton(): void {
    const workspace = this.shellHost.workspace();
    const doc = this.shellHost.document;
    const temporary = (workspace as { ephemeral?: boolean } | null)?.ephemeral === true;
    const name = workspace ? (workspace.id === 'library' ? pairText('使用指南', 'Guide') : workspace.name) : pairText('没有工作区', 'No workspace');
    const isDefault = workspace !== null && this.shellHost.prefs().inboxWorkspaceId === workspace.id;
    const label = el(doc, 'span', 'workspace-name', name + (isDefault ? pairText('（默认）', ' (default)') : ''));
    const parts: Node[] = [icon('folder-open', 15), label];
    if (temporary) parts.push(el(doc, 'span', 'workspace-temp', uiText('workspace.temp', 'Temporary')));
    parts.push(icon('chevron-down', 12));
    this.workspaceButton.replaceChildren(...parts);
    const title = temporary ? uiText('workspace.tempTitle', 'Temporary folder view (not added as a workspace)') : uiText('sidebar.switchWorkspace', 'Switch workspace');
    this.workspaceButton.title = title + pairText(' · 拖到这里移到根目录', ' · Drop here to move to root');
    this.revealButton.disabled = this.shellHost.activePath() === null;
  }

  /** The sort submenu: six file orders and the folder order. */
  sortMenu(): MenuItem[] {
    const prefs = this.shellHost.prefs();
    const sortItem = (key: string, en: string, sort: string, dir: string): MenuItem => ({
      label: uiText(key, en),
      checked: prefs.fileSort === sort && prefs.fileSortDirection === dir,
      run: () => {
        prefs.fileSort = sort;
        prefs.fileSortDirection = dir;
        this.shellHost.savePrefs?.();
        this.rebuild();
      },
    });
    const items: MenuItem[] = [
      sortItem('sidebar.sortNameAsc', 'File name (A to Z)', 'name', 'asc'),
      sortItem('sidebar.sortNameDesc', 'File name (Z to A)', 'name', 'desc'),
      sortItem('sidebar.sortModifiedDesc', 'Modified (newest first)', 'modified', 'desc'),
      sortItem('sidebar.sortModifiedAsc', 'Modified (oldest first)', 'modified', 'asc'),
      sortItem('sidebar.sortCreatedDesc', 'Created (newest first)', 'created', 'desc'),
      sortItem('sidebar.sortCreatedAsc', 'Created (oldest first)', 'created', 'asc'),
      { separator: true },
      { label: pairText('文件夹顺序：自动', 'Folder order: Auto'), checked: prefs.folderOrder !== 'manual', run: () => this.setFolderOrder('auto') },
      { label: pairText('文件夹顺序：手动', 'Folder order: Manual'), checked: prefs.folderOrder === 'manual', run: () => this.setFolderOrder('manual') },
    ];
    if (prefs.folderOrder === 'manual') items.push({ label: pairText('重置手动排序', 'Reset manual order'), run: () => void this.resetManualOrder() });
    return items;
  }

  /** The "More" menu of the Files tab. */
  paneMenu(): MenuItem[] {
    const prefs = this.shellHost.prefs();
    const save = () => this.shellHost.savePrefs?.();
    const sortMenu = () => this.sortMenu();
    const hidden = new Set<string>(prefs.treeHiddenTypes);
    const typeItem = (type: string, zh: string, en: string): MenuItem => ({
      label: pairText(zh, en),
      checked: !hidden.has(type),
      run: () => {
        if (hidden.has(type)) hidden.delete(type);
        else hidden.add(type);
        this.applyHiddenTypes([...hidden]);
      },
    });
    const folderBrowser = this.shellHost.runOperation?.('folderBrowserEnabled', []) === true;
    const items: MenuItem[] = [];
    if (folderBrowser) {
      const folder = this.selectedDirectory();
      items.push({
        label: folder ? pairText('浏览当前文件夹', 'Browse current folder') : pairText('浏览工作区', 'Browse workspace'),
        run: () => void this.shellHost.runOperation?.('openFolderCards', [this.shellHost.workspace()?.id, folder]),
      });
    }
    items.push(
      { label: uiText('sidebar.refresh', 'Refresh'), run: () => this.refresh() },
      { label: pairText('排序', 'Sort'), submenu: sortMenu },
      { separator: true },
      { label: pairText('全部折叠', 'Collapse all'), run: () => this.collapseAll() },
      { label: pairText('全部展开', 'Expand all'), run: () => void this.expandAll() },
      { separator: true },
      {
        label: pairText('显示文件计数', 'Show file counts'),
        checked: prefs.showFileCounts,
        run: () => {
          prefs.showFileCounts = !prefs.showFileCounts;
          save();
          this.rebuild();
        },
      },
      {
        label: pairText('文件夹名称换行', 'Wrap folder names'),
        checked: prefs.treeWrapNames,
        run: () => {
          prefs.treeWrapNames = !prefs.treeWrapNames;
          save();
          this.rebuild();
        },
      },
      {
        label: pairText('显示的文件类型', 'File types shown'),
        submenu: () => [
          typeItem('image', '图片', 'Images'),
          typeItem('pdf', 'PDF', 'PDF'),
          typeItem('office', 'Office 文档（Word / 表格 / 演示）', 'Office documents (Word, sheets, slides)'),
          typeItem('html', '网页（HTML）', 'HTML pages'),
          { separator: true },
          { label: pairText('全部显示', 'Show all types'), disabled: hidden.size === 0, run: () => this.applyHiddenTypes([]) },
        ],
      },
    );
    return items;
  }

  private applyHiddenTypes(types: string[]): void {
    const prefs = this.shellHost.prefs();
    prefs.treeHiddenTypes = types as typeof prefs.treeHiddenTypes;
    this.shellHost.savePrefs?.();
    this.shellHost.document.defaultView?.dispatchEvent(new Event('velk:type-filter'));
    if (this.tab === 'recent') this.renderRecentSidebar();
  }

  private setFolderOrder(order: 'auto' | 'manual'): void {
    this.shellHost.prefs().folderOrder = order;
    this.shellHost.savePrefs?.();
    this.rebuild();
  }

  private async resetManualOrder(): Promise<void> {
    await this.shellHost.treeOrder?.reset(this.treeOrderKey);
    this.rebuild();
  }

  /** Closes every folder. */
  collapseAll(): void {
    this.expanded.clear();
    this.saveExpanded(true);
    this.rebuild();
  }

  /** Opens every folder, loading lazily listed levels for up to 8 rounds. */
  async expandAll(): Promise<void> {
    for (let round = 0; round < EXPAND_ROUNDS; round++) {
      const before = this.expanded.size;
      const visit = (node: { kind: string; path: string; children?: unknown[] }): void => {
        for (const child of (node.children ?? []) as { kind: string; path: string; children?: unknown[] }[]) {
          if (child.kind !== 'directory') continue;
          this.expanded.add(child.path);
          visit(child);
        }
      };
      if (this.tree) visit(this.tree);
      await this.renderFiles();
      if (this.expanded.size === before) break;
    }
    this.saveExpanded(true);
  }

  // ---- favourites ---------------------------------------------------------------------------

  renderFavorites(): void {
    const host = this.shellHost;
    const data = host.favorites?.();
    if (!data) {
      this.favoritesSection.hidden = true;
      return;
    }
    renderFavoritesSection(
      this.favoritesSection,
      {
        items: data.items,
        missing: data.missing,
        currentWorkspaceId: host.workspace()?.id ?? null,
        activePath: host.activePath(),
        registered: (id) => host.registeredWorkspace?.(id) ?? null,
        open: (item, newTab) => void host.openFavorite?.(item, newTab),
        remove: (item) => void host.removeFavorite?.(item),
        copyPath: (item) => void host.copyFavoritePath?.(item),
        reveal: (item) => void host.revealFavorite?.(item),
        menu: (items, at) => host.openMenu?.(items, at),
      },
      this.favoritesCollapsed,
      () => {
        this.favoritesCollapsed = !this.favoritesCollapsed;
        this.renderFavorites();
      },
    );
  }

  /** The favourites changed: the section and the stars of the tree rows follow. */
  favoritesChanged(): void {
    this.renderFavorites();
    if (this.tree) this.rebuild();
  }

  // ---- recent and outline -------------------------------------------------------------------

  renderRecentSidebar(): void {
    const host = this.shellHost;
    renderRecentPane(this.panes.recent, recentViewOf(host, host.workspace()?.id ?? null, host.prefs().treeHiddenTypes));
  }

  /** Redraws the recent pane when it is on view. */
  refreshRecent(): void {
    if (this.tab === 'recent' && !this.element.hidden) this.renderRecentSidebar();
  }

  refreshOutline(): void {
    const data = this.shellHost.outline?.() ?? null;
    this.outlinePane.render({
      headings: data?.headings ?? null,
      documentKey: data?.documentKey ?? null,
      cursor: data?.cursor ?? null,
      storage: this.shellHost.storage ?? null,
      jump: (heading) => this.shellHost.jumpToHeading?.(heading),
    });
  }

  highlightOutline(): void {
    if (this.tab !== 'outline') return;
    this.outlinePane.highlight(this.shellHost.outline?.()?.cursor ?? null);
  }

  // ---- two columns -------------------------------------------------------------------------

  /** Two columns when wanted and the window allows; the toggle's title says which applies. */
  setSplitMode(on: boolean): void {
    const host = this.shellHost;
    const width = host.windowWidth?.() ?? this.shellHost.document.defaultView?.innerWidth ?? 1280;
    const shown = host.forceSplit?.() === true || splitApplies(on, width, host.compact?.() === true);
    const state = splitToggleState(on, width);
    this.splitToggle.title = pairText(state.zh, state.en);
    this.splitToggle.setAttribute('aria-label', this.splitToggle.title);
    this.splitToggle.disabled = state.disabled;
    this.splitToggle.classList.toggle('is-active', on);
    this.splitToggle.setAttribute('aria-pressed', String(on));
    const changed = shown !== this.splitShown;
    const wantChanged = on !== this.splitWanted;
    this.splitShown = shown;
    this.splitWanted = on;
    this.element.classList.toggle('is-split', shown);
    if (!changed) {
      if (wantChanged) host.splitChanged?.(on);
      return;
    }
    this.foldersOnly = shown;
    if (shown) {
      const active = host.activePath();
      const folder = active && active.includes('/') ? active.slice(0, active.lastIndexOf('/')) : '';
      const stored = host.listWidth?.();
      if (stored) this.listColumn.style.width = `${stored}px`;
      this.fileList.folder = folder;
      for (let at = folder; at; at = at.includes('/') ? at.slice(0, at.lastIndexOf('/')) : '') this.expanded.add(at);
      this.selectedDir = folder || null;
    }
    host.splitChanged?.(on);
    if (this.tree) this.rebuild();
    else void this.renderFiles();
  }

  /** Re-applies the two-column rule for the window now (resizes cross the limits). */
  syncLayoutForViewport(): void {
    const prefs = this.shellHost.prefs();
    const before = this.splitShown;
    this.setSplitMode(prefs.sidebarSplit);
    if (before !== this.splitShown && !this.element.hidden) this.refreshTab();
  }

  /** Lists a folder in the file list (two columns). */
  selectListDir(folder: string): void {
    this.selectedDir = folder || null;
    this.fileList.folder = folder;
    this.fileList.tagFilter = '';
    this.renderFileList(true);
  }

  renderFileList(resetScroll = false): void {
    if (!this.splitShown) return;
    const tree = this.tree;
    if (tree && !this.treeStale && this.fileList.folder && !findFolder(tree, this.fileList.folder)) this.fileList.folder = '';
    this.fileList.render(resetScroll);
  }

  protected override folderChosen(path: string): void {
    if (this.splitShown) this.selectListDir(path);
  }

  override rebuild(): void {
    super.rebuild();
    if (this.splitShown) this.renderFileList();
  }

  protected override setFilter(text: string): void {
    super.setFilter(text);
    if (this.splitShown) this.renderFileList(true);
  }

  private bindColumnHandle(): void {
    this.columnHandle.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const startX = event.clientX;
      const startWidth = this.listColumn.getBoundingClientRect().width;
      const wrap = this.listColumn.parentElement?.getBoundingClientRect().width ?? 0;
      const win = this.shellHost.document.defaultView;
      const width = (e: PointerEvent) => listWidth(startWidth - (e.clientX - startX), wrap);
      const move = (e: PointerEvent) => (this.listColumn.style.width = `${width(e)}px`);
      const up = (e: PointerEvent) => {
        win?.removeEventListener('pointermove', move);
        win?.removeEventListener('pointerup', up);
        this.shellHost.storeListWidth?.(width(e));
      };
      win?.addEventListener('pointermove', move);
      win?.addEventListener('pointerup', up);
    });
  }

  // ---- width --------------------------------------------------------------------------------

  private bindResizer(): void {
    this.resizer.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      const startX = event.clientX;
      const startWidth = this.element.getBoundingClientRect().width;
      const split = this.shellHost.splitShown?.() === true;
      const win = this.shellHost.document.defaultView;
      this.resizer.setPointerCapture?.(event.pointerId);
      this.element.classList.add('is-resizing');
      const move = (e: PointerEvent) => this.shellHost.widthChanged?.(dragWidth(startWidth + e.clientX - startX, split), false);
      const up = (e: PointerEvent) => {
        win?.removeEventListener('pointermove', move);
        win?.removeEventListener('pointerup', up);
        this.element.classList.remove('is-resizing');
        this.shellHost.widthChanged?.(dragWidth(startWidth + e.clientX - startX, split), true);
      };
      win?.addEventListener('pointermove', move);
      win?.addEventListener('pointerup', up);
    });
  }

  /** Sets the sidebar's width (the CSS variable on the page root). */
  applySidebarWidth(px: number): void {
    this.shellHost.document.documentElement.style.setProperty('--sidebar-width', `${px}px`);
  }
}
