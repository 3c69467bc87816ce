// The phone's notes screen: one full-screen list over the editor, with its sources (a folder, a
// tag, recent files, favourites, a search), the list history, selection mode, the folder sheet,
// the New menu, the search bar and the sideways swipe that reveals the editor.
import { ChevronLeft } from 'lucide';
import { pairText, type TextPair } from '../i18n/texts';
import { icon, registerIcons } from '../ui/icons';
import type { MenuItem } from '../ui/menu';
import { baseName } from '../workspace';
import type { TreeNode, Workspace } from '../workspace';
import { ListEntries, type EntriesHost } from './list-entries';
import { LIST_TEXTS } from './list-rules';
import { MobileListHistory, type ListSource, type ListState } from './list-state';
import { MobileNotesList, type NoteCard, type NotesListOptions } from './notes-list';
import { bindListSwipe } from './list-swipe';

export const PRESS_MS = 480;
export const PRESS_MOVE = 10;
export const SEARCH_DELAY_MS = 250;
export const RERENDER_DELAY_MS = 500;
export const OPEN_LOADING_MS = 180;
export const SLIDE_MS = 260;

export const PHONE_TEXTS = {
  openNav: { zh: '打开目录 / 标签 / 搜索', en: 'Open folders / tags / search' },
  goBack: { zh: '返回上一级浏览位置', en: 'Go back' },
  searchPlaceholder: { zh: '搜索…', en: 'Search…' },
  searchTip: { zh: '空格 = 同时包含，| = 或者，-词 = 排除', en: 'space = all terms, | = any, -word = exclude' },
  scopeWorkspace: { zh: '整个工作区', en: 'Workspace' },
  scopeFolder: { zh: '当前文件夹', en: 'This folder' },
  closeSearch: { zh: '关闭搜索', en: 'Close search' },
  exitSelection: { zh: '退出多选', en: 'Exit selection' },
  rename: { zh: '重命名', en: 'Rename' },
  move: { zh: '移动', en: 'Move' },
  delete: { zh: '删除', en: 'Delete' },
  bulkDelete: { zh: '请先打开笔记再删除；列表结果里不支持批量删除。', en: "Open the note first; bulk delete isn't available from this list." },
  bulkMove: { zh: '请先打开笔记再移动；列表结果里不支持批量移动。', en: "Open the note first; bulk move isn't available from this list." },
  newSubfolder: { zh: '新建子文件夹', en: 'New subfolder' },
  renameFolder: { zh: '重命名文件夹', en: 'Rename folder' },
  moveFolder: { zh: '移动文件夹', en: 'Move folder' },
  deleteFolder: { zh: '删除文件夹', en: 'Delete folder' },
  newButton: { zh: '新建', en: 'New' },
  newNote: { zh: '新建笔记', en: 'New note' },
  newOutline: { zh: '新建大纲笔记', en: 'New outline note' },
  newDaily: { zh: '新建日记', en: 'New daily note' },
  newFolder: { zh: '新建文件夹', en: 'New folder' },
  untitled: { zh: '未命名.md', en: 'Untitled.md' },
  untitledOutline: { zh: '未命名大纲.md', en: 'Untitled outline.md' },
  outlineHint: { zh: '回车新建同级，Tab 缩进，> 写备注', en: 'Enter = sibling, Tab = indent, > = note' },
  noWorkspace: { zh: '没有打开的工作区。', en: 'No workspace is open.' },
} as const satisfies Record<string, TextPair>;

export const selectedText = (n: number): string => pairText(`已选 ${n} 项`, `${n} selected`);
export const scopeText = (scope: 'workspace' | 'folder'): string =>
  pairText(`搜索范围：${pairText(scope === 'workspace' ? PHONE_TEXTS.scopeWorkspace : PHONE_TEXTS.scopeFolder)}`, `Search scope: ${pairText(scope === 'workspace' ? PHONE_TEXTS.scopeWorkspace : PHONE_TEXTS.scopeFolder)}`);
/** The text an outline note starts with: its front matter, an empty line and the first item. */
export const OUTLINE_NOTE_TEXT = '---\nvelk-outline: true\n---\n\n- ';

export type { PlacedItem } from './list-entries';

/** What the notes screen needs of the application. */
export interface PhoneNotesHost extends EntriesHost {
  document: Document;
  /** Where the screen is mounted. */
  container(): HTMLElement;
  switchWorkspace(id: string): Promise<void>;
  /** The active document's path in the current workspace, or null. */
  activePath(): string | null;
  /** A document is open behind the list. */
  hasDocument(): boolean;
  openFile(workspaceId: string, path: string): Promise<unknown>;
  /** Opens the sidebar on the folder tree (the head's navigation button). */
  openSidebar(): void;
  closeSidebar(): void;
  /** The unfolded layout routes list requests here: the tab and the folder to list. */
  showInSidebar(tab: 'files' | 'tags' | 'recent', dir: string): void;
  renamePath(workspaceId: string, path: string, isFolder: boolean): Promise<unknown>;
  movePaths(workspaceId: string, items: { path: string; isFolder: boolean }[]): Promise<unknown>;
  deletePaths(workspaceId: string, items: { path: string; isFolder: boolean }[]): Promise<unknown>;
  newFolderIn(workspaceId: string, folder: string): Promise<unknown>;
  uniquePath(workspace: Workspace, folder: string, name: string): Promise<string>;
  openDailyNote(): Promise<unknown>;
  isDailyFolder(folder: string): boolean;
  /** After an outline note opened: outline mode on, the cursor at its first item. */
  focusOutlineStart(): void;
  refreshIndexes(): void;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): unknown;
  sheet(items: MenuItem[], options?: { title?: string }): unknown;
  storage: { getItem(key: string): string | null; setItem(key: string, value: string): void } | null;
  reducedMotion(): boolean;
}

type ShowRequest = {
  workspaceId?: string;
  source?: ListSource;
  dir?: string;
  tag?: string;
  query?: string;
  animate?: boolean;
  history?: 'none';
  restoreScroll?: number;
};

registerIcons({ 'chevron-left': ChevronLeft });

/** A button with a label for assistive technology, showing a text or an icon. */
function button(doc: Document, className: string, label: string, text = '', iconName?: string): HTMLButtonElement {
  const node = doc.createElement('button');
  node.type = 'button';
  node.className = className;
  node.title = label;
  node.setAttribute('aria-label', label);
  if (iconName) node.append(icon(iconName, 20));
  else node.textContent = text;
  return node;
}

export class PhoneNotes {
  readonly list: MobileListHistory;
  mobileNotesOpen = false;
  mobileReturn: ListState | null = null;
  mobileSearching = false;
  mobileSearchQuery = '';
  mobileSearchScope: 'workspace' | 'folder' = 'workspace';
  unfolded = false;
  /** Paths selected in selection mode, or null outside it. */
  selection: Set<string> | null = null;
  readonly screen: HTMLElement;
  private readonly view: MobileNotesList;
  private readonly searchBar: HTMLElement;
  private readonly searchInput: HTMLInputElement;
  private readonly searchCount: HTMLElement;
  private readonly scopeButton: HTMLButtonElement;
  private readonly selectionBar: HTMLElement;
  private readonly loading: HTMLElement;
  private readonly entries: ListEntries;
  private beforeSearch: ListState | null = null;
  private searchTimer: ReturnType<typeof setTimeout> | null = null;
  private rerenderTimer: ReturnType<typeof setTimeout> | null = null;
  private renderSeq = 0;
  private press: { timer: ReturnType<typeof setTimeout>; x: number; y: number } | null = null;
  private pressFired = false;
  /** Resolves when the running render has finished (tests and the start-up wait on it). */
  rendered: Promise<void> = Promise.resolve();

  constructor(private readonly host: PhoneNotesHost) {
    const doc = host.document;
    this.list = new MobileListHistory(host.storage);
    this.entries = new ListEntries(host);
    this.screen = doc.createElement('section');
    this.screen.className = 'mobile-notes-screen';
    this.screen.hidden = true;
    this.view = new MobileNotesList(this.listOptions([], [], []));
    this.searchBar = doc.createElement('div');
    this.searchBar.className = 'mobile-search-bar';
    this.searchBar.hidden = true;
    this.searchInput = doc.createElement('input');
    this.searchInput.type = 'search';
    this.searchInput.className = 'mobile-search-input';
    this.searchInput.placeholder = pairText(PHONE_TEXTS.searchPlaceholder);
    this.searchInput.title = pairText(PHONE_TEXTS.searchTip);
    this.searchCount = doc.createElement('span');
    this.searchCount.className = 'mobile-search-count';
    this.scopeButton = button(doc, 'mobile-search-scope', scopeText(this.mobileSearchScope), pairText(PHONE_TEXTS.scopeWorkspace));
    const close = button(doc, 'mobile-search-close', pairText(PHONE_TEXTS.closeSearch), '', 'x');
    this.searchBar.append(this.searchInput, this.searchCount, this.scopeButton, close);
    this.selectionBar = doc.createElement('div');
    this.selectionBar.className = 'mobile-selection-bar';
    this.selectionBar.hidden = true;
    this.loading = doc.createElement('div');
    this.loading.className = 'mobile-notes-loading';
    this.loading.textContent = pairText(LIST_TEXTS.reading);
    this.loading.hidden = true;
    const fab = button(doc, 'mobile-notes-new', pairText(PHONE_TEXTS.newButton), '', 'plus');
    fab.addEventListener('click', () => this.showMobileNewMenu());
    this.screen.append(this.searchBar, this.view.element, this.loading, this.selectionBar, fab);
    this.bindSearch(close);
    this.bindPresses();
    bindListSwipe(this.screen, {
      allowed: () => this.host.hasDocument() && this.selection === null,
      started: () => {
        if (this.press) clearTimeout(this.press.timer);
        this.press = null;
      },
      // The release ends a swipe, not a tap: the click that follows is swallowed.
      released: () => void (this.pressFired = true),
      completed: () => this.hideMobileNotes(),
      reducedMotion: () => this.host.reducedMotion(),
    });
  }

  // ---- showing the list ---------------------------------------------------------------

  get mobileListSource(): ListSource {
    return this.list.current.source;
  }

  get mobileListDir(): string {
    return this.list.current.dir;
  }

  get mobileListTag(): string {
    return this.list.current.tag;
  }

  get mobileListQuery(): string {
    return this.list.current.query;
  }

  get mobileLastFolder(): string {
    return this.list.lastFolder;
  }

  get mobileHistory(): ListState[] {
    return this.list.history;
  }

  /** The list state with the scroll position now. */
  snapshot(): ListState {
    return { ...this.list.current, scrollTop: this.mobileNotesOpen ? this.view.element.scrollTop : this.list.current.scrollTop };
  }

  async showMobileNotes(request: ShowRequest = {}): Promise<void> {
    const source = request.source ?? (request.dir !== undefined ? 'folder' : this.list.current.source);
    if (this.unfolded) {
      const tab = source === 'tag' ? 'tags' : source === 'recent' ? 'recent' : 'files';
      this.host.showInSidebar(tab, request.dir ?? this.list.current.dir);
      return;
    }
    if (request.workspaceId && request.workspaceId !== this.host.workspace()?.id) await this.host.switchWorkspace(request.workspaceId);
    const workspace = this.host.workspace();
    if (this.mobileNotesOpen) this.list.current.scrollTop = this.view.element.scrollTop;
    const next: Partial<ListState> = { source };
    if (request.dir !== undefined) next.dir = request.dir;
    if (request.tag !== undefined) next.tag = request.tag;
    if (request.query !== undefined) next.query = request.query;
    this.list.show(workspace?.id ?? '', next, request.history === 'none' ? { history: 'none' } : {});
    this.host.closeSidebar();
    const wasOpen = this.mobileNotesOpen;
    this.mobileNotesOpen = true;
    this.screen.hidden = false;
    this.host.document.documentElement.classList.add('mobile-notes-open');
    if (!this.screen.isConnected) this.host.container().append(this.screen);
    this.loading.hidden = false;
    await this.renderMobileNotes();
    this.loading.hidden = true;
    if (request.animate && !wasOpen && !this.host.reducedMotion() && typeof this.screen.animate === 'function') {
      this.screen.animate([{ transform: 'translateX(-100%)' }, { transform: 'translateX(0)' }], { duration: SLIDE_MS, easing: 'ease-out' });
    }
    if (request.restoreScroll !== undefined) {
      this.view.element.scrollTop = request.restoreScroll;
      this.list.current.scrollTop = request.restoreScroll;
    } else this.centreActive();
  }

  private centreActive(): void {
    const path = this.host.activePath();
    if (!path) return;
    const card = this.view.reveal(path);
    card?.scrollIntoView?.({ block: 'center' });
  }

  hideMobileNotes(): void {
    if (!this.mobileNotesOpen) return;
    this.list.current.scrollTop = this.view.element.scrollTop;
    this.mobileNotesOpen = false;
    this.screen.hidden = true;
    this.screen.style.transform = '';
    this.host.document.documentElement.classList.remove('mobile-notes-open');
    this.exitSelection();
  }

  /** Shows a remembered list state again (not a new history entry), at a scroll position when given. */
  showListState(state: Omit<ListState, 'scrollTop'>, restoreScroll?: number): Promise<void> {
    const request: ShowRequest = { source: state.source, dir: state.dir, tag: state.tag, query: state.query, history: 'none' };
    if (restoreScroll !== undefined) request.restoreScroll = restoreScroll;
    return this.showMobileNotes(request);
  }

  /** Back to the list the editor was opened from. */
  returnToList(): Promise<void> {
    const back = this.mobileReturn ?? this.list.current;
    this.mobileReturn = null;
    return this.showListState(back, back.scrollTop);
  }

  /** Goes back one list ("Go back" in the head). */
  async goBack(): Promise<boolean> {
    const previous = this.list.back();
    if (!previous) return false;
    await this.showListState(previous, previous.scrollTop);
    return true;
  }

  /** Remembers the folder a workspace listed last. */
  rememberMobileFileList(workspaceId: string, dir: string): void {
    this.list.rememberFolder(workspaceId, dir);
  }

  /** The list again after the index or the files changed, 500 ms later, at the same scroll. */
  scheduleRerender(): void {
    if (this.rerenderTimer) clearTimeout(this.rerenderTimer);
    this.rerenderTimer = setTimeout(() => {
      this.rerenderTimer = null;
      if (this.mobileNotesOpen) void this.renderMobileNotes();
    }, RERENDER_DELAY_MS);
  }

  // ---- entries --------------------------------------------------------------------------

  renderMobileNotes(): Promise<void> {
    const seq = ++this.renderSeq;
    this.rendered = this.buildList(seq).catch((error) => {
      console.warn('[phone] list', error);
    });
    return this.rendered;
  }

  private async buildList(seq: number): Promise<void> {
    const workspace = this.host.workspace();
    if (!workspace) {
      this.view.update(this.listOptions([], [], [], pairText(PHONE_TEXTS.noWorkspace)));
      return;
    }
    const current = () => seq === this.renderSeq;
    const scope = this.mobileSearchScope === 'folder' ? (this.beforeSearch?.dir ?? this.list.lastFolder) : '';
    const shown = await this.entries.build(workspace, this.list.current, scope, current);
    if (!shown || !current()) return;
    if (shown.dirGone) this.list.rememberFolder(workspace.id, '');
    if (this.list.current.source === 'search') this.searchCount.textContent = shown.count === null ? '' : String(shown.count);
    const redraw = () => this.view.update(this.listOptions(shown.crumbs, shown.folders, shown.cards, shown.empty, shown.marks));
    redraw();
    if (this.list.current.source !== 'search') void this.entries.fillPreviews(workspace, shown.cards, current).then((changed) => changed && current() && redraw());
  }

  private listOptions(crumbs: string[], folders: TreeNode[], cards: NoteCard[], emptyText = '', marks: string[] = []): NotesListOptions {
    const doc = this.host.document;
    const selecting = this.selection !== null;
    const before: Node[] = [];
    const after: Node[] = [];
    if (selecting) {
      const exit = button(doc, 'mobile-notes-exit-selection', pairText(PHONE_TEXTS.exitSelection), '', 'x');
      exit.addEventListener('click', () => this.exitSelection());
      before.push(exit);
    } else {
      const nav = button(doc, 'mobile-notes-nav', pairText(PHONE_TEXTS.openNav), '', 'menu');
      nav.addEventListener('click', () => this.host.openSidebar());
      const back = button(doc, 'mobile-notes-back', pairText(PHONE_TEXTS.goBack), '', 'chevron-left');
      back.disabled = this.list.history.length === 0;
      back.addEventListener('click', () => void this.goBack());
      const search = button(doc, 'mobile-notes-search', pairText(LIST_TEXTS.search), '', 'search');
      search.addEventListener('click', () => this.beginMobileSearch(''));
      before.push(nav, back);
      after.push(search);
    }
    return {
      doc,
      crumbs,
      folders,
      cards,
      emptyText,
      marks,
      headBefore: before,
      headAfter: after,
      ...(selecting ? { headTitle: selectedText(this.selection!.size), selected: this.selection! } : {}),
      openFolder: (path) => void this.showMobileNotes({ source: 'folder', dir: path }),
      openCard: (card) => void this.openCard(card),
      loadThumb: (img, card) => void this.entries.loadThumb(img, card),
    };
  }

  private redrawHead(): void {
    const current = this.view.shown;
    this.view.update(this.listOptions(current.crumbs, current.folders, current.cards, current.emptyText, [...(current.marks ?? [])]));
  }

  async openCard(card: NoteCard): Promise<void> {
    this.mobileReturn = this.snapshot();
    const workspaceId = card.workspaceId ?? this.host.workspace()?.id;
    if (!workspaceId) return;
    const timer = setTimeout(() => this.screen.classList.add('is-loading'), OPEN_LOADING_MS);
    try {
      if (workspaceId !== this.host.workspace()?.id) await this.host.switchWorkspace(workspaceId);
      await this.host.openFile(workspaceId, card.path);
      this.hideMobileNotes();
    } finally {
      clearTimeout(timer);
      this.screen.classList.remove('is-loading');
    }
  }

  // ---- selection ------------------------------------------------------------------------

  private bindPresses(): void {
    const list = this.view.element;
    const target = (event: Event) => (event.target as Element | null)?.closest?.<HTMLElement>('.mobile-note-card, .mobile-notes-folder') ?? null;
    const cancel = () => {
      if (this.press) clearTimeout(this.press.timer);
      this.press = null;
    };
    list.addEventListener('pointerdown', (event) => {
      cancel();
      this.pressFired = false;
      const item = target(event);
      if (!item || (event.pointerType === 'mouse' && event.button !== 0)) return;
      this.press = { x: event.clientX, y: event.clientY, timer: setTimeout(() => {
        this.press = null;
        this.pressFired = true;
        this.longPress(item);
      }, PRESS_MS) };
    });
    list.addEventListener('pointermove', (event) => {
      if (this.press && (Math.abs(event.clientX - this.press.x) >= PRESS_MOVE || Math.abs(event.clientY - this.press.y) >= PRESS_MOVE)) cancel();
    });
    for (const type of ['pointerup', 'pointercancel'] as const) list.addEventListener(type, cancel);
    list.addEventListener('contextmenu', (event) => {
      const item = target(event);
      if (!item) return;
      event.preventDefault();
      cancel();
      this.longPress(item);
    });
    list.addEventListener('click', (event) => {
      const item = target(event);
      if (!item) return;
      if (this.pressFired) {
        this.pressFired = false;
        event.stopPropagation();
        event.preventDefault();
        return;
      }
      if (!this.selection || !item.classList.contains('mobile-note-card')) return;
      event.stopPropagation();
      this.toggleSelected(item.dataset.path!);
    }, true);
  }

  private longPress(item: HTMLElement): void {
    const path = item.dataset.path ?? '';
    if (item.classList.contains('mobile-notes-folder')) {
      this.folderSheet(path);
      return;
    }
    if (this.selection) this.toggleSelected(path);
    else this.enterSelection(path);
  }

  enterSelection(path: string): void {
    this.selection = new Set([path]);
    this.renderSelection();
  }

  exitSelection(): void {
    if (!this.selection) return;
    this.selection = null;
    this.renderSelection();
  }

  private toggleSelected(path: string): void {
    if (!this.selection) return;
    if (!this.selection.delete(path)) this.selection.add(path);
    this.renderSelection();
  }

  private renderSelection(): void {
    const doc = this.host.document;
    this.redrawHead();
    this.selectionBar.hidden = this.selection === null;
    if (!this.selection) return this.selectionBar.replaceChildren();
    const paths = [...this.selection];
    const rename = button(doc, 'mobile-selection-rename', pairText(PHONE_TEXTS.rename), pairText(PHONE_TEXTS.rename));
    rename.disabled = paths.length !== 1;
    rename.addEventListener('click', () => void this.selectionAction('rename'));
    const move = button(doc, 'mobile-selection-move', pairText(PHONE_TEXTS.move), pairText(PHONE_TEXTS.move));
    move.addEventListener('click', () => void this.selectionAction('move'));
    const remove = button(doc, 'mobile-selection-delete is-danger', pairText(PHONE_TEXTS.delete), pairText(PHONE_TEXTS.delete));
    remove.addEventListener('click', () => void this.selectionAction('delete'));
    this.selectionBar.replaceChildren(rename, move, remove);
  }

  /** Rename, move or delete the selected cards; moving and deleting work only in folder lists. */
  async selectionAction(action: 'rename' | 'move' | 'delete'): Promise<boolean> {
    const workspace = this.host.workspace();
    const paths = [...(this.selection ?? [])];
    if (!workspace || !paths.length) return false;
    if (action !== 'rename' && this.list.current.source !== 'folder') {
      this.host.toast(pairText(action === 'delete' ? PHONE_TEXTS.bulkDelete : PHONE_TEXTS.bulkMove), { kind: 'info' });
      return false;
    }
    const items = paths.map((path) => ({ path, isFolder: false }));
    if (action === 'rename') {
      if (paths.length !== 1) return false;
      await this.host.renamePath(workspace.id, paths[0]!, false);
    } else if (action === 'move') await this.host.movePaths(workspace.id, items);
    else await this.host.deletePaths(workspace.id, items);
    this.exitSelection();
    await this.renderMobileNotes();
    return true;
  }

  private folderSheet(path: string): void {
    const workspace = this.host.workspace();
    if (!workspace) return;
    const id = workspace.id;
    const after = (work: Promise<unknown>) => void work.then(() => this.renderMobileNotes(), (error) => this.host.toast(String(error), { kind: 'error' }));
    this.host.sheet([
      { label: pairText(PHONE_TEXTS.newSubfolder), run: () => after(this.host.newFolderIn(id, path)) },
      { label: pairText(PHONE_TEXTS.renameFolder), run: () => after(this.host.renamePath(id, path, true)) },
      { label: pairText(PHONE_TEXTS.moveFolder), run: () => after(this.host.movePaths(id, [{ path, isFolder: true }])) },
      { label: pairText(PHONE_TEXTS.deleteFolder), danger: true, run: () => after(this.host.deletePaths(id, [{ path, isFolder: true }])) },
    ], { title: baseName(path) });
  }

  // ---- new notes ------------------------------------------------------------------------

  /** The folder new notes go to: the listed folder, else the last folder. */
  targetFolder(): string {
    return this.list.current.source === 'folder' ? this.list.current.dir : this.list.lastFolder;
  }

  showMobileNewMenu(): void {
    const folder = this.targetFolder();
    const items: MenuItem[] = [
      { label: pairText(PHONE_TEXTS.newNote), run: () => void this.createMobileNoteIn(folder) },
      { label: pairText(PHONE_TEXTS.newOutline), run: () => void this.createMobileOutlineNote() },
      { label: pairText(PHONE_TEXTS.newDaily), run: () => void this.host.openDailyNote() },
    ];
    const workspace = this.host.workspace();
    if (workspace && !this.host.isDailyFolder(folder)) {
      items.push({ label: pairText(PHONE_TEXTS.newFolder), run: () => void this.host.newFolderIn(workspace.id, folder).then(() => this.renderMobileNotes()) });
    }
    this.host.sheet(items, { title: pairText(PHONE_TEXTS.newButton) });
  }

  private async createNote(folder: string, name: string, text: string): Promise<string | null> {
    const workspace = this.host.workspace();
    if (!workspace) return null;
    const path = await this.host.uniquePath(workspace, folder, name);
    await workspace.writeText(path, text);
    workspace.invalidateTree?.();
    this.host.refreshIndexes();
    this.mobileReturn = this.snapshot();
    await this.host.openFile(workspace.id, path);
    this.hideMobileNotes();
    return path;
  }

  /** An empty "Untitled.md" (made unique) in the folder, opened. */
  createMobileNoteIn(folder: string): Promise<string | null> {
    return this.createNote(folder, pairText(PHONE_TEXTS.untitled), '');
  }

  /** An outline note in the target folder, focused at its first item with the typing hint. */
  async createMobileOutlineNote(): Promise<string | null> {
    const path = await this.createNote(this.targetFolder(), pairText(PHONE_TEXTS.untitledOutline), OUTLINE_NOTE_TEXT);
    if (path) {
      this.host.focusOutlineStart();
      this.host.toast(pairText(PHONE_TEXTS.outlineHint), { kind: 'info', timeout: 6000 });
    }
    return path;
  }

  // ---- search -----------------------------------------------------------------------------

  private bindSearch(close: HTMLButtonElement): void {
    this.searchInput.addEventListener('input', () => {
      if (this.searchTimer) clearTimeout(this.searchTimer);
      this.searchTimer = setTimeout(() => {
        this.searchTimer = null;
        this.runSearch(this.searchInput.value);
      }, SEARCH_DELAY_MS);
    });
    this.searchInput.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      void this.endMobileSearch();
    });
    close.addEventListener('click', () => void this.endMobileSearch());
    this.scopeButton.addEventListener('click', () => {
      this.mobileSearchScope = this.mobileSearchScope === 'workspace' ? 'folder' : 'workspace';
      this.showScope();
      if (this.mobileSearchQuery) this.runSearch(this.mobileSearchQuery);
    });
  }

  private showScope(): void {
    this.scopeButton.title = scopeText(this.mobileSearchScope);
    this.scopeButton.setAttribute('aria-label', this.scopeButton.title);
    this.scopeButton.textContent = pairText(this.mobileSearchScope === 'workspace' ? PHONE_TEXTS.scopeWorkspace : PHONE_TEXTS.scopeFolder);
  }

  /** Opens the search bar (with a query, searches at once). */
  beginMobileSearch(query = ''): void {
    if (!this.mobileSearching) {
      this.beforeSearch = this.snapshot();
      this.mobileSearching = true;
    }
    this.searchBar.hidden = false;
    this.searchInput.value = query;
    this.showScope();
    if (!this.mobileNotesOpen) void this.showMobileNotes({ history: 'none' });
    this.searchInput.focus();
    if (query) this.runSearch(query);
  }

  private runSearch(query: string): void {
    this.mobileSearchQuery = query;
    if (!query.trim()) {
      const back = this.beforeSearch;
      if (back && this.list.current.source === 'search') void this.showListState(back);
      this.searchCount.textContent = '';
      return;
    }
    void this.showMobileNotes({ source: 'search', query, history: 'none' });
  }

  /** Escape or close: back to the list shown before the search. */
  async endMobileSearch(): Promise<void> {
    if (this.searchTimer) clearTimeout(this.searchTimer);
    this.searchTimer = null;
    const back = this.beforeSearch;
    this.mobileSearching = false;
    this.mobileSearchQuery = '';
    this.beforeSearch = null;
    this.searchBar.hidden = true;
    this.searchCount.textContent = '';
    if (back) await this.showListState(back, back.scrollTop);
  }
}
