// Puts the sidebar shell on the application object: opening and closing, the tab commands,
// side-panel placement, widths and the editor's room beside the panels.
import { EditorView } from '@codemirror/view';
import type { OpenDocument } from '../../documents';
import type { FavoriteItem, FavoritesStore } from '../../fileops';
import type { RecentItem, RecentList } from '../../fileops';
import { headingOutline } from '../../markdown/syntax';
import { pairText } from '../../i18n/texts';
import type { PanelPlacement, Preferences } from '../../prefs';
import type { MenuItem } from '../../ui/menu';
import type { Workspace } from '../../workspace';
import { confirmRemoveWorkspace, kv } from '../../workspace';
import { confirm } from '../../ui/modal';
import type { NoteMetadata } from '../../index';
import type { RowInfo } from './file-list-model';
import {
  FILES_LIST_WIDTH_KEY,
  NARROW_WINDOW,
  SIDEBAR_MAX,
  SIDEBAR_MIN,
  SIDEBAR_SPLIT_WIDTH_KEY,
  SIDEBAR_WIDTH_KEY,
  LIST_MAX,
  LIST_MIN,
  rightPanelFits,
  sidebarWidthFor,
  splitApplies,
  storedWidth,
  type OutlineHeading,
} from './rules';
import { isSidebarTab, type SidePanel, type SidebarShell, type SidebarShellHost, type SidebarTab } from './sidebar-shell';

const OUTLINE_JUMP_MARGIN = 24;
const TAB_COMMANDS: Record<string, SidebarTab> = {
  'view.files': 'files',
  'view.search': 'search',
  'view.tags': 'tags',
  'view.recentSidebar': 'recent',
};

/** What the sidebar needs of the application object. */
export interface SidebarApp {
  readonly prefs: Preferences;
  savePrefs(): void;
  readonly workspace: Workspace | null;
  readonly doc: OpenDocument | null;
  readonly view: EditorView | null;
  readonly docs: { keyOf(location: OpenDocument['location']): string | null; readonly workspaces: ReadonlyMap<string, Workspace>; readonly docs: readonly OpenDocument[] };
  readonly workbench: { openWorkspaceFile(workspaceId: string, path: string, options?: { newTab?: boolean }): Promise<unknown>; focusEditor(): void; split?: { readonly enabled: boolean } | null };
  readonly platform: { isPhone: boolean };
  readonly metadata?: { getFileCache(path: string): NoteMetadata };
  readonly menus: { open(items: MenuItem[], anchor: Element | { x: number; y: number }): unknown };
  run(id: string): boolean;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): unknown;
  readonly workspaces: {
    registry: {
      displayName(workspace: Workspace): string;
      switchWorkspace(id: string): Promise<void>;
      promoteWorkspace(workspace: Workspace): Promise<void>;
      forgetWorkspace(id: string): Promise<void>;
      host: { revealInFileManager?(path: string): unknown };
      docs: { currentWorkspaceId: string | null };
    };
    openFolder(): Promise<unknown>;
    manage(): Promise<unknown>;
  };
}

/** The file operations and lists the file-operations installer put on the application object. */
interface FileOpsMembers {
  favorites?: FavoritesStore;
  recent?: RecentList;
  openFavorite?(item: FavoriteItem): Promise<boolean>;
  removeFavorite?(workspaceId: string, path: string): Promise<boolean>;
  openRecent?(entry: RecentItem): Promise<unknown>;
  clearRecent?(): void;
  copyPath?(workspaceId: string, path: string): Promise<void>;
  revealPath?(workspaceId: string, path: string): unknown;
  newFileIn?(workspaceId: string, folder: string): unknown;
  newFolderIn?(workspaceId: string, folder: string): unknown;
  ['file.revealInSidebar']?: never;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The document key under which outline folds are kept. */
export function outlineDocumentKey(doc: OpenDocument): string {
  const location = doc.location;
  if (location.kind === 'workspace' || location.kind === 'attachment') return `workspace:${location.workspaceId}:${location.path}`;
  if (location.kind === 'desktop') return `desktop:${location.path}`;
  return `untitled:${doc.id}`;
}

/** The shell's own host members, added to the tree's host. */
export function sidebarShellHost(app: SidebarApp, shell: () => SidebarShell | null): Omit<SidebarShellHost, keyof import('../sidebar').SidebarHost> {
  const ops = () => app as unknown as FileOpsMembers;
  const registered = (id: string) => {
    const workspace = app.docs.workspaces.get(id);
    return workspace ? app.workspaces.registry.displayName(workspace) : null;
  };
  return {
    favorites: () => {
      const store = ops().favorites;
      return store ? { items: store.items, missing: store.missing } : { items: [], missing: new Set() };
    },
    openFavorite: async (item, newTab) => {
      if (newTab && app.docs.workspaces.has(item.workspaceId)) return app.workbench.openWorkspaceFile(item.workspaceId, item.path, { newTab: true });
      await ops().openFavorite?.(item);
      shell()?.renderFavorites();
    },
    removeFavorite: async (item) => {
      await ops().removeFavorite?.(item.workspaceId, item.path);
      shell()?.renderFavorites();
    },
    copyFavoritePath: (item) => ops().copyPath?.(item.workspaceId, item.path),
    revealFavorite: (item) => ops().revealPath?.(item.workspaceId, item.path),
    registeredWorkspace: registered,
    recentItems: () => ops().recent?.items ?? [],
    openRecent: (item) => ops().openRecent?.(item),
    clearRecent: () => ops().clearRecent?.(),
    recentShown: (item) => {
      if (item.workspaceId.startsWith('folder-')) return false;
      return !(app.platform as { isAndroid?: boolean }).isAndroid || item.workspaceId !== 'library';
    },
    outline: () => {
      const doc = app.doc;
      const view = app.view;
      if (!doc || !view) return null;
      const lines = view.state.doc.toString().split('\n');
      const headings: OutlineHeading[] = headingOutline(lines).map((h) => ({ level: h.level, text: h.text, pos: h.offset }));
      return { headings, documentKey: outlineDocumentKey(doc), cursor: view.state.selection.main.head };
    },
    jumpToHeading: (heading) => {
      const view = app.view;
      if (!view) return;
      const line = view.state.doc.lineAt(Math.min(heading.pos, view.state.doc.length));
      view.dispatch({ selection: { anchor: line.to }, effects: EditorView.scrollIntoView(line.to, { y: 'start', yMargin: OUTLINE_JUMP_MARGIN }) });
      view.focus();
      if (narrowWindow(app)) setSidebarOpen(app, shell(), false, false);
    },
    tabChanged: (tab) => {
      app.prefs.sidebarTab = tab;
      app.savePrefs();
    },
    // Choosing Search puts the keyboard in its field (with a short selection as the query).
    tabClicked: (tab) => {
      if (tab === 'search') app.run('edit.searchFiles');
    },
    movePanel: (panel, place) => moveSidePanel(app, shell(), panel, place),
    openSidebar: () => setSidebarOpen(app, shell(), true),
    workspaceMenu: (anchor, context) => app.menus.open(context ? workspaceContextMenu(app) : workspaceMenu(app, shell()), anchor),
    newNote: (folder) => {
      const id = app.workspace?.id;
      if (id) void ops().newFileIn?.(id, folder);
    },
    revealActive: () => app.run('file.revealInSidebar'),
    widthChanged: (width, done) => {
      const current = shell();
      if (!current) return;
      current.applySidebarWidth(width);
      if (done) {
        try {
          storage()?.setItem(current.splitShown ? SIDEBAR_SPLIT_WIDTH_KEY : SIDEBAR_WIDTH_KEY, String(width));
        } catch {
          // Not kept: the width holds for this run.
        }
        enforceLayoutBudget(app, current);
      }
    },
    splitShown: () => shell()?.splitShown === true,
    windowWidth: () => windowWidth(app),
    compact: () => app.platform.isPhone && !unfoldedLayout(app),
    forceSplit: () => unfoldedLayout(app),
    splitChanged: (wanted) => {
      const current = shell();
      if (current) applyStoredWidth(app, current, wanted);
    },
    listWidth: () => storedListWidth(),
    storeListWidth: (width) => {
      try {
        storage()?.setItem(FILES_LIST_WIDTH_KEY, String(Math.min(LIST_MAX, Math.max(LIST_MIN, width))));
      } catch {
        // Not kept: the width holds for this run.
      }
    },
    noteRowInfo: (path) => noteRowInfo(app, path),
    openText: (path) => {
      const id = app.workspace?.id;
      const doc = id ? app.docs.docs.find((d) => d.location.kind === 'workspace' && d.location.workspaceId === id && d.location.path === path && d.loaded) : null;
      return doc ? doc.text : null;
    },
    ...(typeof indexedDB === 'undefined' ? {} : { kv }),
    newFolder: (folder) => {
      const id = app.workspace?.id;
      if (id) void ops().newFolderIn?.(id, folder);
    },
  };
}

const HIDDEN_PROPS = new Set(['tags', 'tag', 'aliases', 'cssclasses', 'velk-view', 'velk-outline']);
const IMAGE_EMBED = /\.(png|jpe?g|gif|webp|svg|avif|bmp)$/i;

/** The file list's row data from the metadata index: tags, tasks, two properties, heading, image. */
export function noteRowInfo(app: SidebarApp, path: string): RowInfo | null {
  const cache = app.metadata?.getFileCache(path);
  if (!cache) return null;
  const info: RowInfo = {};
  const tags = [...new Set(cache.tags.map((t) => t.tag.replace(/^#/, '')))];
  if (tags.length) info.tags = tags;
  if (cache.tasks.length) info.tasks = { done: cache.tasks.filter((t) => t.checked || t.state === 'done').length, total: cache.tasks.length };
  const props: [string, string][] = [];
  for (const [key, value] of Object.entries(cache.frontmatter ?? {})) {
    if (props.length === 2) break;
    if (HIDDEN_PROPS.has(key) || !['string', 'number', 'boolean'].includes(typeof value)) continue;
    const text = String(value);
    props.push([key, text.length > 24 ? `${text.slice(0, 24)}…` : text]);
  }
  if (props.length) info.props = props;
  if (cache.heading) info.heading = cache.heading;
  const image = cache.embeds.find((e) => IMAGE_EMBED.test(e.link));
  if (image) info.image = image.link;
  if (cache.frontmatter && 'velk-view' in cache.frontmatter) info.dataView = true;
  return info;
}

/** The phone layout's unfolded mode (large phones, foldables, tablets) is on. */
function unfoldedLayout(app: SidebarApp): boolean {
  return (app as { unfolded?: unknown }).unfolded === true;
}

function windowWidth(app: SidebarApp): number {
  return (app as unknown as { dom?: Document }).dom?.defaultView?.innerWidth ?? globalThis.innerWidth ?? 1280;
}

function narrowWindow(app: SidebarApp): boolean {
  return windowWidth(app) <= NARROW_WINDOW;
}

// ---- menus --------------------------------------------------------------------------------

function workspaceMenu(app: SidebarApp, shell: SidebarShell | null): MenuItem[] {
  const registry = app.workspaces.registry;
  const current = app.workspace;
  const items: MenuItem[] = [];
  if (shell?.splitShown) {
    items.push({ label: pairText('回到根目录', 'Back to root'), disabled: !shell.selectedDir, run: () => shell.selectListDir('') }, { separator: true });
  }
  if (current?.ephemeral) items.push({ label: pairText('打开为工作区', 'Open as workspace'), run: () => void registry.promoteWorkspace(current) });
  const prefs = app.prefs;
  for (const workspace of app.docs.workspaces.values()) {
    if (workspace.ephemeral) continue;
    const isDefault = prefs.inboxWorkspaceId === workspace.id;
    const library = workspace.kind === 'library';
    const root = (workspace as { root?: string }).root;
    const more: MenuItem[] = library
      ? []
      : [
          { label: pairText('设为默认', 'Set as default'), checked: isDefault, run: () => Object.assign(prefs, { inboxWorkspaceId: workspace.id }) && app.savePrefs() },
          ...(workspace.id !== current?.id ? [{ label: pairText('切换到此工作区', 'Switch to this workspace'), run: () => void registry.switchWorkspace(workspace.id) }] : []),
          ...(root
            ? [
                { label: pairText('在文件管理器中显示', 'Show in file manager'), run: () => void registry.host.revealInFileManager?.(root) },
                { label: pairText('复制路径', 'Copy path'), run: () => void navigator.clipboard?.writeText(root) },
              ]
            : []),
          { separator: true },
          {
            label: pairText('移出列表', 'Remove from list'),
            danger: true,
            run: () => void confirmRemoveWorkspace(registry.displayName(workspace), confirm).then((yes) => (yes ? registry.forgetWorkspace(workspace.id) : undefined)),
          },
        ];
    items.push({
      label: library ? pairText('使用指南', 'Guide') : registry.displayName(workspace),
      checked: workspace.id === current?.id,
      run: () => void registry.switchWorkspace(workspace.id),
      ...(more.length ? { submenu: more } : library && isDefault ? { badge: pairText('默认', 'Default') } : {}),
    });
  }
  const recentFolders = ((app as unknown as FileOpsMembers).recent?.items ?? [])
    .filter((item) => item.kind === 'folder' && app.docs.workspaces.get(item.workspaceId)?.ephemeral !== true)
    .sort((a, b) => b.time - a.time);
  items.push(
    { separator: true },
    { label: pairText('打开文件夹…', 'Open Folder…'), run: () => void app.workspaces.openFolder() },
    {
      label: pairText('最近文件夹', 'Recent folders'),
      disabled: recentFolders.length === 0,
      submenu: () => recentFolders.map((item) => ({ label: item.name, run: () => void (app as unknown as FileOpsMembers).openRecent?.(item) })),
    },
  );
  if (!(app.platform as { isDesktopApp?: boolean }).isDesktopApp) items.push({ label: pairText('回收站…', 'Trash…'), run: () => void app.run('file.trash') });
  items.push(
    { label: pairText('导出全部文档（备份）…', 'Export All Documents (Backup)…'), run: () => void app.run('file.backup') },
    { label: pairText('管理工作区…', 'Manage workspaces…'), run: () => void app.workspaces.manage() },
  );
  return items;
}

function workspaceContextMenu(app: SidebarApp): MenuItem[] {
  const registry = app.workspaces.registry;
  const current = app.workspace;
  const root = (current as { root?: string } | null)?.root;
  const items: MenuItem[] = [];
  // The folder browser's entry, while it runs.
  const browser = app as unknown as { folderBrowserEnabled?(): boolean; openFolderCards?(workspaceId: string, folder: string): void };
  if (current && browser.folderBrowserEnabled?.() === true) {
    items.push({ label: pairText('浏览工作区', 'Browse workspace'), run: () => browser.openFolderCards?.(current.id, '') });
  }
  if (current?.ephemeral) items.push({ label: pairText('打开为工作区', 'Open as workspace'), run: () => void registry.promoteWorkspace(current) });
  else if (current && current.kind !== 'library') {
    items.push({ label: pairText('设为默认工作区', 'Set as default workspace'), run: () => Object.assign(app.prefs, { inboxWorkspaceId: current.id }) && app.savePrefs() });
  }
  if (root) {
    items.push(
      { label: pairText('在系统文件管理器中显示', 'Show in System File Manager'), run: () => void registry.host.revealInFileManager?.(root) },
      { label: pairText('复制路径', 'Copy path'), run: () => void navigator.clipboard?.writeText(root) },
    );
  }
  items.push({ label: pairText('管理工作区…', 'Manage workspaces…'), run: () => void app.workspaces.manage() });
  return items;
}

// ---- opening, tabs and panels -------------------------------------------------------------

/** Opens or closes the sidebar; the state is remembered only for windows wider than 760 px. */
export function setSidebarOpen(app: SidebarApp, shell: SidebarShell | null, open: boolean, remember = true): void {
  if (!shell) return;
  const wasOpen = !shell.element.hidden;
  shell.element.hidden = !open;
  shell.element.ownerDocument.documentElement.classList.toggle('sidebar-closed', !open);
  if (remember && !narrowWindow(app) && app.prefs.sidebarVisible !== open) {
    app.prefs.sidebarVisible = open;
    app.savePrefs();
  }
  if (open && !wasOpen) shell.reopened();
  enforceLayoutBudget(app, shell);
}

/** Shows a tab; when it already shows in the open sidebar, closes the sidebar. */
export function showSidebarTab(app: SidebarApp, shell: SidebarShell | null, tab: SidebarTab): void {
  if (!shell) return;
  const open = !shell.element.hidden;
  if (open && shell.tab === tab) {
    setSidebarOpen(app, shell, false);
    return;
  }
  if (tab === 'outline' || tab === 'recent') {
    if (app.prefs.sidebarPanelPlacement[tab] !== 'left') {
      moveSidePanel(app, shell, tab, 'left');
      return;
    }
  }
  shell.selectTab(tab);
  if (!open) setSidebarOpen(app, shell, true);
}

/** Moves the outline or recent panel to the left sidebar, the right panel, or away. */
export function moveSidePanel(app: SidebarApp, shell: SidebarShell | null, panel: SidePanel, place: PanelPlacement): void {
  const prefs = app.prefs;
  prefs.sidebarPanelPlacement = { ...prefs.sidebarPanelPlacement, [panel]: place };
  if (panel === 'outline') prefs.sidebarOutlineVisible = place === 'left';
  else prefs.sidebarRecentVisible = place === 'left';
  app.savePrefs();
  // The right panel takes the panel placed there and lets go of one placed elsewhere.
  const right = (app as { rightPanel?: { show(id: string): void; close(id: string): void; has(id: string): boolean } }).rightPanel;
  if (place === 'right') right?.show(panel);
  else if (right?.has(panel)) right.close(panel);
  if (!shell) return;
  shell.renderTabs();
  if (place === 'left') {
    shell.selectTab(panel);
    if (shell.element.hidden) setSidebarOpen(app, shell, true);
  }
}

/** The panels the right panel now holds become `right`; those that left it become `hidden`. */
export function reconcilePanelPlacement(app: SidebarApp, shell: SidebarShell | null, regions: readonly string[]): void {
  const prefs = app.prefs;
  const next = { ...prefs.sidebarPanelPlacement };
  for (const panel of ['outline', 'recent'] as const) {
    if (regions.includes(panel)) next[panel] = 'right';
    else if (next[panel] === 'right') next[panel] = 'hidden';
  }
  if (next.outline === prefs.sidebarPanelPlacement.outline && next.recent === prefs.sidebarPanelPlacement.recent) return;
  prefs.sidebarPanelPlacement = next;
  prefs.sidebarOutlineVisible = next.outline === 'left';
  prefs.sidebarRecentVisible = next.recent === 'left';
  app.savePrefs();
  shell?.renderTabs();
}

// ---- widths and the layout budget ---------------------------------------------------------

/** The sidebar width for the mode shown, from the stored widths (checked on every load). */
export function applyStoredWidth(app: SidebarApp, shell: SidebarShell, split: boolean): number {
  const store = storage();
  const read = (key: string) => {
    try {
      return store?.getItem(key) ?? null;
    } catch {
      return null;
    }
  };
  // Only the two-column width reads the current one: a single column forces no layout.
  const current = split ? shell.element.getBoundingClientRect().width || 260 : 260;
  const width = sidebarWidthFor({
    split,
    windowWidth: windowWidth(app),
    single: storedWidth(read(SIDEBAR_WIDTH_KEY), SIDEBAR_MIN, SIDEBAR_MAX),
    double: storedWidth(read(SIDEBAR_SPLIT_WIDTH_KEY), SIDEBAR_MIN, SIDEBAR_MAX),
    current,
  });
  shell.applySidebarWidth(width);
  return width;
}

/** The stored file-list width, when it is in range. */
export function storedListWidth(): number | null {
  try {
    return storedWidth(storage()?.getItem(FILES_LIST_WIDTH_KEY), LIST_MIN, LIST_MAX);
  } catch {
    return null;
  }
}

const budgetState = new WeakMap<object, { autoHidden: boolean }>();

/**
 * Keeps room for the editor (420 px, 728 px while split): the right panel is hidden when it
 * does not fit and comes back with 40 px to spare. Answers whether the right panel shows.
 */
export function enforceLayoutBudget(app: SidebarApp, shell: SidebarShell | null): boolean {
  if (app.platform.isPhone) return true;
  const doc = shell?.element.ownerDocument;
  const root = doc?.documentElement;
  const panel = doc?.querySelector<HTMLElement>('[data-right-panel]:not([data-closed])') ?? null;
  const state = budgetState.get(app) ?? { autoHidden: false };
  budgetState.set(app, state);
  const rightPanel = panel ? Number(panel.dataset.width) || panel.getBoundingClientRect().width : 0;
  // Without a right panel everything fits: the sidebar's width (a forced layout) is not needed.
  const sidebar = rightPanel > 0 && shell && !shell.element.hidden ? shell.element.getBoundingClientRect().width : 0;
  const fits = rightPanelFits({
    windowWidth: windowWidth(app),
    sidebar,
    rightPanel,
    editorSplit: app.workbench.split?.enabled === true,
    autoHidden: state.autoHidden,
  });
  state.autoHidden = !fits;
  root?.classList.toggle('right-panel-auto-hidden', !fits);
  return fits;
}

/** Whether two columns show for the window now. */
export function splitWanted(app: SidebarApp): boolean {
  return unfoldedLayout(app) || splitApplies(app.prefs.sidebarSplit, windowWidth(app), app.platform.isPhone && !unfoldedLayout(app));
}

/** The sidebar's members of the application object. */
export function sidebarMembers(app: SidebarApp, shell: SidebarShell) {
  return {
    setSidebar: (open: boolean, remember = true) => setSidebarOpen(app, shell, open, remember),
    sidebarOpen: () => !shell.element.hidden,
    showSidebarTab: (tab: string) => isSidebarTab(tab) && showSidebarTab(app, shell, tab),
    moveSidePanel: (panel: SidePanel, place: PanelPlacement) => moveSidePanel(app, shell, panel, place),
    applySidePanelPlacement: () => shell.renderTabs(),
    reconcilePanelPlacement: (regions: readonly string[]) => reconcilePanelPlacement(app, shell, regions),
    enforceLayoutBudget: () => enforceLayoutBudget(app, shell),
  };
}

/** The sidebar's members of the application object. */
export type SidebarMembers = ReturnType<typeof sidebarMembers>;

/** The tab commands and the sidebar's following of lists, editor and window (its members are published first). */
export function installSidebarShell(
  app: SidebarApp,
  shell: SidebarShell,
  commands: { setAction(id: string, run: () => unknown): boolean },
  state: { viewChecked?(id: string): boolean },
  panes: { showSearch?(): void } = {},
): void {
  commands.setAction('view.sidebar', () => setSidebarOpen(app, shell, shell.element.hidden));
  for (const [id, tab] of Object.entries(TAB_COMMANDS)) commands.setAction(id, () => showSidebarTab(app, shell, tab));
  const showSearch = panes.showSearch;
  if (showSearch) {
    // The search pane refreshes itself when shown; showing it again closes the sidebar.
    commands.setAction('view.search', () => (!shell.element.hidden && shell.tab === 'search' ? setSidebarOpen(app, shell, false) : showSearch()));
  }
  commands.setAction('view.outline', () => showSidebarTab(app, shell, 'outline'));
  const previous = state.viewChecked?.bind(state);
  state.viewChecked = (id: string) => {
    if (id === 'view.sidebar') return !shell.element.hidden;
    const tab = id === 'view.outline' ? 'outline' : TAB_COMMANDS[id];
    if (tab) return !shell.element.hidden && shell.tab === tab;
    return previous?.(id) ?? false;
  };
  const win = shell.element.ownerDocument.defaultView;
  // The recent pane and favourites follow their lists.
  const members = app as unknown as FileOpsMembers;
  if (members.recent) {
    const before = members.recent.onChange;
    members.recent.onChange = () => {
      before?.();
      shell.refreshRecent();
    };
  }
  if (members.favorites) members.favorites.onChange = () => shell.favoritesChanged();
  // The outline follows typing and the cursor (only while it shows).
  let outlineTimer: ReturnType<typeof setTimeout> | null = null;
  const followEditor = () => {
    if (shell.tab !== 'outline' || shell.element.hidden) return;
    if (outlineTimer) clearTimeout(outlineTimer);
    outlineTimer = setTimeout(() => {
      outlineTimer = null;
      shell.refreshOutline();
    }, 300);
  };
  for (const type of ['keyup', 'pointerup']) shell.element.ownerDocument.addEventListener(type, (event) => {
    if (event.target instanceof Element && event.target.closest('.cm-editor')) followEditor();
  });
  win?.addEventListener('resize', () => enforceLayoutBudget(app, shell));
  // Stored widths are checked on every load; the stored tab comes back.
  applyStoredWidth(app, shell, app.prefs.sidebarSplit);
  shell.setTab(isSidebarTab(app.prefs.sidebarTab) ? app.prefs.sidebarTab : 'files', { skipRefresh: shell.element.hidden });
}
