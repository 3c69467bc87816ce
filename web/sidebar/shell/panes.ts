// The sidebar's small panes: the favourites section above the tree, the recent files pane and
// the outline of the active document. Each draws from plain data handed in; the sidebar
// shell decides when.
import type { FavoriteItem } from '../../fileops';
import type { RecentItem } from '../../fileops';
import { pairText, uiLanguage, uiText } from '../../i18n/texts';
import type { MenuItem } from '../../ui/menu';
import { fileIconName, rowIcon } from '../row-layout';
import { hideableType, isNoteName, noteStem } from '../tree-model';
import { el } from '../../ui/dom';
import { LIBRARY_ID } from '../../workspace';
import { collapsedText, outlineTree, parseCollapsed, relativeTime, type OutlineHeading, type OutlineNode } from './rules';


export function workspaceLabel(id: string, name: string | undefined): string {
  return id === LIBRARY_ID ? pairText('使用指南', 'Guide') : (name ?? id);
}

// ---- favourites ---------------------------------------------------------------------------

export interface FavoritesView {
  items: readonly FavoriteItem[];
  missing: ReadonlySet<string>;
  currentWorkspaceId: string | null;
  activePath: string | null;
  registered(workspaceId: string): string | null;
  open(item: FavoriteItem, newTab: boolean): void;
  remove(item: FavoriteItem): void;
  copyPath(item: FavoriteItem): void;
  reveal(item: FavoriteItem): void;
  menu(items: MenuItem[], at: { x: number; y: number }): void;
}

const favoriteKey = (item: FavoriteItem) => `${item.workspaceId}\n${item.path}`;

/** Fills the favourites section; hidden when there are none. */
export function renderFavoritesSection(section: HTMLElement, view: FavoritesView, collapsed: boolean, toggle: () => void): void {
  const doc = section.ownerDocument;
  const items = [...view.items].sort((a, b) => b.addedAt - a.addedAt);
  section.hidden = items.length === 0;
  section.classList.toggle('is-collapsed', collapsed);
  const head = el(doc, 'button', 'favorites-head');
  head.type = 'button';
  head.setAttribute('aria-expanded', String(!collapsed));
  head.append(el(doc, 'span', 'favorites-chevron', collapsed ? '▸' : '▾'), el(doc, 'span', 'favorites-title', uiText('favorites.title', 'Favorites')), el(doc, 'span', 'favorites-count', String(items.length)));
  head.addEventListener('click', toggle);
  const list = el(doc, 'div', 'favorites-list');
  list.hidden = collapsed;
  for (const item of items) {
    const registeredName = view.registered(item.workspaceId);
    const missing = view.missing.has(favoriteKey(item)) || registeredName === null;
    const row = el(doc, 'div', 'favorite-row');
    row.tabIndex = 0;
    row.dataset.path = item.path;
    row.dataset.workspace = item.workspaceId;
    row.setAttribute('role', 'button');
    const folder = !/\.[^./]+$/.test(item.name) && !isNoteName(item.name) && !hideableType(item.name);
    row.append(rowIcon(doc, folder ? 'folder' : fileIconName(item.name)));
    row.append(el(doc, 'span', 'favorite-name', noteStem(item.name)));
    if (item.workspaceId !== view.currentWorkspaceId) row.append(el(doc, 'span', 'favorite-place', workspaceLabel(item.workspaceId, registeredName ?? item.workspaceName)));
    if (missing) {
      row.classList.add('is-missing');
      row.title = uiText('favorites.missingTitle', 'File is gone or its workspace is not open; click × to remove');
    } else row.title = item.path;
    if (item.workspaceId === view.currentWorkspaceId && item.path === view.activePath) row.classList.add('active');
    const remove = el(doc, 'button', 'favorite-remove', '×');
    remove.type = 'button';
    remove.title = uiText('favorites.remove', 'Remove from Favorites');
    remove.addEventListener('click', (event) => {
      event.stopPropagation();
      view.remove(item);
    });
    row.append(remove);
    row.addEventListener('click', (event) => view.open(item, event.ctrlKey || event.metaKey));
    row.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      view.open(item, false);
    });
    row.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      view.menu(
        [
          { label: uiText('sidebar.open', 'Open'), run: () => view.open(item, false) },
          { label: pairText('在新标签页打开', 'Open in New Tab'), run: () => view.open(item, true) },
          { label: uiText('favorites.remove', 'Remove from Favorites'), run: () => view.remove(item) },
          { separator: true },
          { label: uiText('sidebar.copyPath', 'Copy Path'), run: () => view.copyPath(item) },
          { label: uiText('file.revealInSystem', 'Show in System File Manager'), disabled: missing, run: () => view.reveal(item) },
        ],
        { x: event.clientX, y: event.clientY },
      );
    });
    list.append(row);
  }
  section.replaceChildren(head, list);
}

// ---- recent -------------------------------------------------------------------------------

export interface RecentView {
  items: readonly RecentItem[];
  currentWorkspaceId: string | null;
  now: number;
  /** Whether a file of this name is shown (the tree's type filter, back ends the pane leaves out). */
  shown(item: RecentItem): boolean;
  registered(workspaceId: string): string | null;
  open(item: RecentItem): void;
}

/** Where a recent pane's data comes from (the sidebar host's members). */
export interface RecentSource {
  registeredWorkspace?(id: string): string | null;
  recentItems?(): readonly RecentItem[];
  openRecent?(item: RecentItem): unknown;
  recentShown?(item: RecentItem): boolean;
}

/** The recent pane's view over its source, hiding the file types the tree hides. */
export function recentViewOf(source: RecentSource, currentWorkspaceId: string | null, hiddenTypes: readonly string[]): RecentView {
  const hidden = new Set<string>(hiddenTypes);
  return {
    items: source.recentItems?.() ?? [],
    currentWorkspaceId,
    now: Date.now(),
    shown: (item) => {
      if (source.recentShown && !source.recentShown(item)) return false;
      const type = item.kind === 'file' ? hideableType(item.name) : null;
      return !type || !hidden.has(type);
    },
    registered: (id) => source.registeredWorkspace?.(id) ?? null,
    open: (item) => void source.openRecent?.(item),
  };
}

export const RECENT_PANE_FILES = 30;
export const RECENT_PANE_WORKSPACES = 5;

/** Fills the recent pane: files newest first (30), then workspaces (5), or the empty note. */
export function renderRecentPane(pane: HTMLElement, view: RecentView): void {
  const doc = pane.ownerDocument;
  const language = uiLanguage() === 'zh' ? 'zh' : 'en';
  const files = view.items.filter((item) => item.kind === 'file' && view.shown(item)).sort((a, b) => b.time - a.time).slice(0, RECENT_PANE_FILES);
  const folders = view.items.filter((item) => item.kind === 'folder' && view.shown(item)).sort((a, b) => b.time - a.time).slice(0, RECENT_PANE_WORKSPACES);
  const nodes: HTMLElement[] = [];
  const row = (item: RecentItem, icon: HTMLElement, place: string | null) => {
    const node = el(doc, 'div', `recent-row is-${item.kind}`);
    node.tabIndex = 0;
    node.setAttribute('role', 'button');
    node.dataset.path = item.path;
    node.append(icon, el(doc, 'span', 'recent-name', item.kind === 'file' ? noteStem(item.name) : item.name));
    node.append(el(doc, 'span', 'recent-time', relativeTime(item.time, view.now, language)));
    if (place) node.append(el(doc, 'span', 'recent-place', place));
    node.title = item.kind === 'file' ? item.path : item.name;
    node.addEventListener('click', () => view.open(item));
    node.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') view.open(item);
    });
    return node;
  };
  for (const item of files) {
    let place: string | null = null;
    if (item.kind === 'file' && item.external) place = uiText('recent.local', 'Local file');
    else if (item.workspaceId !== view.currentWorkspaceId) place = workspaceLabel(item.workspaceId, view.registered(item.workspaceId) ?? undefined);
    nodes.push(row(item, rowIcon(doc, fileIconName(item.name)), place));
  }
  if (folders.length) {
    nodes.push(el(doc, 'div', 'recent-heading', uiText('recent.workspaces', 'Workspaces')));
    for (const item of folders) nodes.push(row(item, rowIcon(doc, 'folder'), null));
  }
  if (!nodes.length) nodes.push(el(doc, 'div', 'sidebar-empty recent-empty', uiText('recent.empty', 'No recently opened files')));
  pane.replaceChildren(...nodes);
}

// ---- outline ------------------------------------------------------------------------------

export interface OutlineView {
  headings: readonly OutlineHeading[] | null;
  /** "workspace:<id>:<path>", "desktop:<path>" or "untitled:<id>". */
  documentKey: string | null;
  cursor: number | null;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  jump(heading: OutlineHeading): void;
}

/** The outline pane: nested headings with collapsible branches kept per document. */
export class OutlinePane {
  readonly element: HTMLElement;
  private readonly toolbar: HTMLElement;
  private readonly list: HTMLElement;
  private view: OutlineView | null = null;
  private collapsed = new Set<string>();
  private nodes: OutlineNode[] = [];

  constructor(doc: Document) {
    this.element = el(doc, 'div', 'outline-pane');
    this.toolbar = el(doc, 'div', 'outline-toolbar');
    const collapse = el(doc, 'button', 'outline-collapse-all', pairText('全部折叠', 'Collapse all'));
    const expand = el(doc, 'button', 'outline-expand-all', pairText('全部展开', 'Expand all'));
    collapse.type = expand.type = 'button';
    collapse.addEventListener('click', () => this.setAll(true));
    expand.addEventListener('click', () => this.setAll(false));
    this.toolbar.append(collapse, expand);
    this.list = el(doc, 'div', 'outline-list');
    this.list.setAttribute('role', 'tree');
    this.element.append(this.toolbar, this.list);
  }

  private storageKey(): string | null {
    return this.view?.documentKey ? `velk.outline-collapsed:${this.view.documentKey}` : null;
  }

  private saveCollapsed(): void {
    const key = this.storageKey();
    if (!key || !this.view?.storage) return;
    const text = collapsedText(this.collapsed);
    try {
      if (text === null) this.view.storage.removeItem(key);
      else this.view.storage.setItem(key, text);
    } catch {
      // Not kept: the outline still folds for this run.
    }
  }

  private setAll(collapse: boolean): void {
    this.collapsed.clear();
    if (collapse) {
      const visit = (nodes: OutlineNode[]) => {
        for (const node of nodes) {
          if (node.children.length) this.collapsed.add(node.key);
          visit(node.children);
        }
      };
      visit(this.nodes);
    }
    this.saveCollapsed();
    this.draw();
  }

  render(view: OutlineView): void {
    const changedDoc = view.documentKey !== this.view?.documentKey;
    this.view = view;
    if (changedDoc) {
      let stored: string | null = null;
      try {
        stored = view.documentKey && view.storage ? view.storage.getItem(`velk.outline-collapsed:${view.documentKey}`) : null;
      } catch {
        stored = null;
      }
      this.collapsed = parseCollapsed(stored);
    }
    this.nodes = outlineTree(view.headings ?? []);
    this.draw();
  }

  /** Marks the heading at or before the cursor. */
  highlight(cursor: number | null): void {
    if (this.view) this.view.cursor = cursor;
    let active: HTMLElement | null = null;
    for (const row of this.list.querySelectorAll<HTMLElement>('.outline-item')) {
      row.classList.remove('active');
      if (cursor !== null && Number(row.dataset.pos) <= cursor) active = row;
    }
    active?.classList.add('active');
  }

  private draw(): void {
    const doc = this.element.ownerDocument;
    const view = this.view;
    if (!view || !this.nodes.length) {
      this.toolbar.hidden = true;
      this.list.replaceChildren(el(doc, 'div', 'sidebar-empty outline-empty', pairText('文档中的标题会显示在这里。', 'Headings in this document appear here.')));
      return;
    }
    this.toolbar.hidden = false;
    const rows: HTMLElement[] = [];
    const visit = (nodes: OutlineNode[], depth: number) => {
      for (const node of nodes) {
        const row = el(doc, 'div', 'outline-item');
        row.tabIndex = 0;
        row.setAttribute('role', 'treeitem');
        row.dataset.key = node.key;
        row.dataset.pos = String(node.heading.pos);
        row.style.paddingLeft = `${6 + depth * 14}px`;
        const open = !this.collapsed.has(node.key);
        const chevron = el(doc, 'span', 'outline-chevron', node.children.length ? (open ? '▾' : '▸') : '');
        if (node.children.length) {
          row.setAttribute('aria-expanded', String(open));
          chevron.addEventListener('click', (event) => {
            event.stopPropagation();
            if (open) this.collapsed.add(node.key);
            else this.collapsed.delete(node.key);
            this.saveCollapsed();
            this.draw();
          });
        }
        const text = node.heading.text.trim();
        const label = el(doc, 'span', 'outline-text', text || pairText('（空标题）', '(empty heading)'));
        if (!text) label.classList.add('is-empty');
        row.append(chevron, label);
        row.addEventListener('click', () => view.jump(node.heading));
        row.addEventListener('keydown', (event) => {
          if (event.key === 'Enter') view.jump(node.heading);
        });
        rows.push(row);
        if (open) visit(node.children, depth + 1);
      }
    };
    visit(this.nodes, 0);
    this.list.replaceChildren(...rows);
    this.highlight(view.cursor);
  }
}
