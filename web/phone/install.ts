// Puts the phone layout on the application object (mobile systems only, loaded on demand): the
// notes list and its entry points, the back-button guard, the unfolded layout of large phones,
// foldables and tablets, reading with page turns, the document info sheet and the launcher
// shortcuts' entry points.
import './phone.css';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { EditorPane } from '../workbench';
import type { OpenDocument } from '../documents';
import type { MenuItem } from '../ui/menu';
import type { Workspace } from '../workspace';
import type { NoteMetadata } from '../index';
import { extractMetadata } from '../index';
import { parseFrontMatter } from '../markdown/frontmatter';
import { pairText } from '../i18n/texts';
import { UNFOLD_MEDIA_QUERY } from '../platform/flags';
import { BackGuard } from './back-guard';
import type { BackStep } from './back-rules';
import { openDocumentInfo, type DocumentInfo, type InfoLink, type InfoTab } from './document-info';
import { PageReader } from './page-reader';
import { PhoneNotes, type PlacedItem } from './phone-notes';
import { PAGE_TURN_TEXTS, pageTurnNotice, pageTurnTitle, ReadingStatusBar } from './reading-status';
import { sidebarFitsBesideSplit, UnfoldWatcher } from './unfold';

const OVERLAYS = '.modal-backdrop, .sheet-backdrop, .menu-root, .palette-backdrop, .history-popover, .attachment-viewer, .emoji-picker';
const GUARD_STATE = { velkBackGuard: true };

/** What the phone layout uses of the application object. */
export interface PhoneApp {
  readonly platform: { isPhone: boolean; isMobileUA: boolean };
  readonly workspace: Workspace | null;
  readonly doc: OpenDocument | null;
  readonly view: EditorView | null;
  readonly prefs: { readingMode: boolean; mobileReaderPageTurn: boolean };
  savePrefs(): void;
  readonly docs: {
    readonly active: OpenDocument | null;
    readonly workspaces: ReadonlyMap<string, Workspace>;
    uniquePath(workspace: Pick<Workspace, 'exists'>, folder: string, fileName: string): Promise<string>;
  };
  readonly workbench: {
    afterUpdate: (() => void) | null | undefined;
    openWorkspaceFile(workspaceId: string, path: string): Promise<unknown>;
    readonly pane: EditorPane | null;
    readonly split: { readonly enabled: boolean; merge?(): unknown } | null;
    host: { isPhone?: boolean };
    showBlank(): void;
    stash(): void;
    readonly guard: { clear(): void };
  };
  readonly sidebar: {
    readonly element: HTMLElement;
    showFiles(): void;
    setTab(tab: 'files' | 'tags' | 'recent'): void;
    selectListDir(dir: string): void;
    setSplitMode(on: boolean): void;
    applySidebarWidth(px: number): void;
    syncLayoutForViewport(): void;
    revealFolder?(path: string): unknown;
    refresh(): unknown;
  } | null;
  readonly metadata: {
    getFileCache(path: string): NoteMetadata;
    on(event: 'changed' | 'resolved', listener: () => void): () => void;
    getBacklinks(path: string): { source: string; link: { line: number; context: string; displayText: string } | null }[];
    getFirstLinkpathDest(link: string, source: string): { path: string } | null;
  };
  readonly layout: { root: HTMLElement; body: HTMLElement; statusbar: HTMLElement; statusLeft: HTMLElement; statusRight: HTMLElement } | null;
  readonly workspaces: { registry: { displayName(workspace: Workspace): string } };
  switchWorkspace(id: string): Promise<void>;
  flushSession(): Promise<void>;
  run(id: string): boolean;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): unknown;
  sheet(items: MenuItem[], options?: { title?: string }): unknown;
}

/** Members other installers put on the application object (looked up when used). */
interface AppMembers {
  setSidebar?(open: boolean, remember?: boolean): void;
  sidebarOpen?(): boolean;
  showSidebarTab?(tab: string): unknown;
  recent?: { items: { kind: string; workspaceId: string; path: string }[] };
  favorites?: { items: { workspaceId: string; path: string; kind?: string; isFolder?: boolean }[] };
  renamePath?(workspaceId: string, path: string, isFolder: boolean): Promise<unknown>;
  movePathsTo?(workspaceId: string, items: { path: string; isFolder: boolean }[]): Promise<unknown>;
  deletePaths?(workspaceId: string, items: { path: string; isFolder: boolean }[]): Promise<unknown>;
  newFolderIn?(workspaceId: string, folder: string): Promise<unknown>;
  openDailyNote?(): Promise<unknown>;
  isDailyFolder?(folder: string): boolean;
  addSharedContent?(text: string): Promise<unknown>;
  rightPanel?: { visible(): boolean; hide(): void };
  tagPaths?(tag: string): string[];
}

export interface PhoneExtras {
  pluginViewShown(): boolean;
  closePluginView?(): void;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The on-screen keyboard is taken to be open when the visual viewport lost a quarter of the height. */
function keyboardOpen(win: Window): boolean {
  const viewport = win.visualViewport;
  return !!viewport && viewport.height < win.innerHeight * 0.75;
}

export class PhoneLayout {
  readonly notes: PhoneNotes;
  readonly back: BackGuard;
  private readonly win: Window;
  private readonly doc: Document;
  private unfoldWatcher: UnfoldWatcher | null = null;
  private unfoldReturn: { list: boolean; scrollTop: number } | null = null;
  private sidebarClosedForSplit = false;
  private reader: PageReader | null = null;
  private readerView: EditorView | null = null;
  private readonly status: ReadingStatusBar;
  private readonly readingItems: HTMLElement;
  private readonly pageSwitch: HTMLButtonElement;
  private shownDocId: string | null = null;
  private guardInstalled = false;

  constructor(private readonly app: PhoneApp, private readonly extras: PhoneExtras, doc: Document = document) {
    this.doc = doc;
    this.win = doc.defaultView ?? window;
    const members = () => app as unknown as AppMembers;
    this.notes = new PhoneNotes({
      document: doc,
      container: () => app.layout?.body ?? doc.body,
      workspace: () => app.workspace,
      workspaceById: (id) => app.docs.workspaces.get(id) ?? null,
      workspaceName: (workspace) => app.workspaces.registry.displayName(workspace),
      switchWorkspace: (id) => app.switchWorkspace(id),
      activePath: () => this.activePath(),
      hasDocument: () => app.doc !== null,
      openFile: (workspaceId, path) => app.workbench.openWorkspaceFile(workspaceId, path),
      openSidebar: () => {
        members().setSidebar?.(true, false);
        app.sidebar?.showFiles();
      },
      closeSidebar: () => {
        if (members().sidebarOpen?.()) members().setSidebar?.(false, false);
      },
      showInSidebar: (tab, dir) => this.showInSidebar(tab, dir),
      tagPaths: (tag) => members().tagPaths?.(tag) ?? this.tagPaths(tag),
      recent: () => (members().recent?.items ?? []).filter((item) => item.kind !== 'folder').map(placed),
      favorites: () => (members().favorites?.items ?? []).filter((item) => item.kind !== 'folder' && item.isFolder !== true).map(placed),
      renamePath: async (id, path, isFolder) => members().renamePath?.(id, path, isFolder),
      movePaths: async (id, items) => members().movePathsTo?.(id, items),
      deletePaths: async (id, items) => members().deletePaths?.(id, items),
      newFolderIn: async (id, folder) => members().newFolderIn?.(id, folder),
      uniquePath: (workspace, folder, name) => app.docs.uniquePath(workspace, folder, name),
      openDailyNote: async () => members().openDailyNote?.(),
      isDailyFolder: (folder) => members().isDailyFolder?.(folder) === true,
      focusOutlineStart: () => this.focusOutlineStart(),
      refreshIndexes: () => {
        this.win.dispatchEvent(new Event('velk:refresh-indexes'));
        app.sidebar?.refresh();
      },
      toast: (message, options) => app.toast(message, options),
      sheet: (items, options) => app.sheet(items, options),
      storage: storage(),
      reducedMotion: () => this.reducedMotion(),
      objectUrl: (blob) => URL.createObjectURL(blob),
      revokeUrl: (url) => URL.revokeObjectURL(url),
    });
    this.back = new BackGuard({
      state: () => ({
        phone: app.platform.isMobileUA,
        unfolded: this.notes.unfolded,
        sidebarOpen: members().sidebarOpen?.() === true,
        rightPanelOpen: members().rightPanel?.visible() === true,
        windowWidth: this.win.innerWidth,
        overlayOpen: this.topOverlay() !== null,
        toolbarPanelOpen: this.doc.querySelector('.toolbar-panel:not([hidden])') !== null,
        pluginViewOpen: extras.pluginViewShown(),
        selecting: this.notes.selection !== null,
        editorShown: !this.notes.mobileNotesOpen,
      }),
      close: (step) => this.closeStep(step),
      persist: () => {
        app.workbench.stash();
        void app.flushSession().catch((error) => console.warn('[phone] persist', error));
      },
      notice: (text, timeout) => void app.toast(text, { kind: 'info', timeout }),
      exit: () => this.exitMobileApp(),
      browserBack: () => this.win.history.back(),
    });
    this.pageSwitch = doc.createElement('button');
    this.pageSwitch.type = 'button';
    this.pageSwitch.className = 'statusbar-page-turn';
    this.pageSwitch.addEventListener('click', () => this.flipPageTurn());
    this.status = new ReadingStatusBar(() => this.readingBox(), () => this.app.prefs.mobileReaderPageTurn && this.reader !== null, (fn) => this.win.requestAnimationFrame(fn), doc);
    this.readingItems = doc.createElement('div');
    this.readingItems.className = 'statusbar-mobile-reading';
    this.readingItems.hidden = true;
    const notesList = doc.createElement('button');
    notesList.type = 'button';
    notesList.className = 'statusbar-notes-list';
    notesList.textContent = pairText(PAGE_TURN_TEXTS.notesList);
    notesList.addEventListener('click', () => void app.run('view.sidebar'));
    const exitReading = doc.createElement('button');
    exitReading.type = 'button';
    exitReading.className = 'statusbar-exit-reading';
    exitReading.textContent = pairText(PAGE_TURN_TEXTS.exitReading);
    exitReading.addEventListener('click', () => void app.run('view.readingMode'));
    this.readingItems.append(notesList, exitReading, this.status.indicator, this.pageSwitch);
  }

  /** Installs everything and opens the list at the workspace's remembered folder (or unfolds). */
  install(): void {
    const app = this.app;
    app.layout?.statusbar.prepend(this.status.bar);
    app.layout?.statusLeft.append(this.readingItems);
    const after = app.workbench.afterUpdate;
    app.workbench.afterUpdate = () => {
      after?.();
      this.afterUpdate();
    };
    const rerender = () => this.notes.scheduleRerender();
    app.metadata.on('changed', rerender);
    for (const type of ['velk:refresh-indexes', 'velk:workspace-fs-change']) this.win.addEventListener(type, rerender);
    new MutationObserver(() => this.syncReading()).observe(this.doc.documentElement, { attributes: true, attributeFilter: ['class'] });
    this.win.addEventListener('resize', () => {
      this.status.request();
      this.applySplitRule();
    });
    this.setupBackGuard();
    this.unfoldWatcher = new UnfoldWatcher({
      matches: (query) => this.win.matchMedia(query).matches,
      keyboardOpen: () => keyboardOpen(this.win),
      onChange: (listener) => {
        const query = this.win.matchMedia(UNFOLD_MEDIA_QUERY);
        query.addEventListener('change', listener);
        this.win.addEventListener('resize', listener);
        return () => {
          query.removeEventListener('change', listener);
          this.win.removeEventListener('resize', listener);
        };
      },
    }, (on) => this.setUnfolded(on));
    // The session's document may still be on its way: its activation keeps the list open.
    this.shownDocId = app.docs.active?.id ?? app.doc?.id ?? null;
    const id = app.workspace?.id;
    const dir = id ? this.notes.list.storedFolder(id) : '';
    if (this.win.matchMedia(UNFOLD_MEDIA_QUERY).matches && !keyboardOpen(this.win)) {
      this.notes.list.lastFolder = dir;
      this.unfoldWatcher.checkNow();
    } else void this.notes.showMobileNotes({ source: 'folder', dir, history: 'none' });
    this.syncReading();
  }

  /** The members `velkApp` carries for the phone layout. */
  appMembers() {
    const notes = this.notes;
    return {
      showMobileNotes: (options: Parameters<PhoneNotes['showMobileNotes']>[0]) => notes.showMobileNotes(options),
      hideMobileNotes: () => notes.hideMobileNotes(),
      renderMobileNotes: () => notes.renderMobileNotes(),
      beginMobileSearch: (query?: string) => notes.beginMobileSearch(query ?? ''),
      showMobileNewMenu: () => notes.showMobileNewMenu(),
      createMobileNoteIn: (folder: string) => notes.createMobileNoteIn(folder),
      createMobileOutlineNote: () => notes.createMobileOutlineNote(),
      openMobileDocumentInfo: (tab?: InfoTab) => this.openMobileDocumentInfo(tab),
      setupBackGuard: () => this.setupBackGuard(),
      closeTopOverlay: () => this.back.press(),
      exitMobileApp: () => this.exitMobileApp(),
      rememberMobileFileList: (workspaceId: string, dir: string) => notes.rememberMobileFileList(workspaceId, dir),
      setUnfolded: (on: boolean) => this.setUnfolded(on),
      enterUnfolded: () => this.enterUnfolded(),
      leaveUnfolded: () => this.leaveUnfolded(),
      newNoteFromShortcut: () => this.newNoteFromShortcut(),
      openMobileSearch: () => this.openMobileSearch(),
    };
  }

  private activePath(): string | null {
    const location = this.app.doc?.location;
    return location?.kind === 'workspace' && location.workspaceId === this.app.workspace?.id ? location.path : null;
  }

  private reducedMotion(): boolean {
    return this.win.matchMedia('(prefers-reduced-motion: reduce)').matches;
  }

  /** Activating a document closes the list; the reader follows the editor shown. */
  private afterUpdate(): void {
    const id = this.app.doc?.id ?? null;
    if (id !== this.shownDocId) {
      this.shownDocId = id;
      if (id !== null && !this.notes.unfolded) {
        this.notes.hideMobileNotes();
        // A note chosen in the sidebar shows at once: the sidebar lies over the editor on phones.
        const members = this.app as unknown as AppMembers;
        if (members.sidebarOpen?.()) members.setSidebar?.(false, false);
      }
    }
    this.syncReading();
    this.applySplitRule();
  }

  // ---- back ---------------------------------------------------------------------------------

  /** Keeps a guard entry in the history: the system back button comes here as `popstate`. */
  setupBackGuard(): void {
    if (this.guardInstalled) return;
    this.guardInstalled = true;
    const history = this.win.history;
    if (!(history.state as typeof GUARD_STATE | null)?.velkBackGuard) {
      history.replaceState({ velkBackBase: true }, '');
      history.pushState(GUARD_STATE, '');
    }
    this.win.addEventListener('popstate', (event) => {
      if ((event.state as typeof GUARD_STATE | null)?.velkBackGuard) return;
      const step = this.back.press();
      if (step !== 'exit' && step !== 'browser-back') history.pushState(GUARD_STATE, '');
    });
    // The Android shell's back button callback (repeats within 350 ms are ignored).
    (this.win as Window & { __velkNativeBack?: () => BackStep | null }).__velkNativeBack = () => this.back.nativeBack();
  }

  private topOverlay(): HTMLElement | null {
    const open = [...this.doc.querySelectorAll<HTMLElement>(OVERLAYS)].filter((el) => !el.hidden && el.isConnected);
    return open[open.length - 1] ?? null;
  }

  private closeStep(step: Exclude<BackStep, 'exit-hint' | 'exit' | 'browser-back'>): void {
    const members = this.app as unknown as AppMembers;
    switch (step) {
      case 'sidebar':
        members.setSidebar?.(false, false);
        break;
      case 'right-panel':
        members.rightPanel?.hide();
        break;
      case 'overlay': {
        const top = this.topOverlay();
        const target = top?.querySelector<HTMLElement>('.modal, .sheet, .menu, .palette') ?? top;
        target?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
        break;
      }
      case 'toolbar-panel':
        this.doc.querySelector<HTMLElement>('.toolbar-panel:not([hidden])')?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        break;
      case 'plugin-view':
        this.extras.closePluginView?.();
        break;
      case 'selection':
        this.notes.exitSelection();
        break;
      case 'editor':
        void this.notes.returnToList();
        break;
    }
  }

  /** Leaves the app: the native bridge's exit, else history back, else closing the window. */
  exitMobileApp(): void {
    this.app.workbench.guard.clear();
    const bridge = (this.win as Window & { VelkAndroid?: { exitApp?(): void } }).VelkAndroid;
    if (typeof bridge?.exitApp === 'function') {
      bridge.exitApp();
      // The shell may only send the app to the background: the back button must work on return.
      this.win.history.pushState(GUARD_STATE, '');
      return;
    }
    if (this.win.history.length > 1) this.win.history.go(-2);
    else this.win.close();
  }

  // ---- unfolded layout ----------------------------------------------------------------------

  setUnfolded(on: boolean): void {
    if (on) this.enterUnfolded();
    else this.leaveUnfolded();
  }

  enterUnfolded(): void {
    if (this.notes.unfolded) return;
    this.unfoldReturn = { list: this.notes.mobileNotesOpen, scrollTop: this.notes.snapshot().scrollTop };
    this.notes.hideMobileNotes();
    this.notes.unfolded = true;
    this.app.workbench.host.isPhone = false;
    this.doc.documentElement.classList.add('is-unfolded');
    const sidebar = this.app.sidebar;
    (this.app as unknown as AppMembers).setSidebar?.(true, false);
    sidebar?.setSplitMode(true);
    sidebar?.applySidebarWidth(unfoldedSidebarWidth(this.win.innerWidth));
    sidebar?.setTab('files');
    sidebar?.showFiles();
    sidebar?.selectListDir(this.notes.list.lastFolder);
    if (!this.app.doc) this.app.workbench.showBlank();
    this.syncReading();
  }

  leaveUnfolded(): void {
    if (!this.notes.unfolded) return;
    const split = this.app.workbench.split;
    if (split?.enabled) split.merge?.();
    this.notes.unfolded = false;
    this.app.workbench.host.isPhone = true;
    this.doc.documentElement.classList.remove('is-unfolded');
    this.sidebarClosedForSplit = false;
    this.app.sidebar?.syncLayoutForViewport();
    (this.app as unknown as AppMembers).setSidebar?.(false, false);
    const back = this.unfoldReturn;
    this.unfoldReturn = null;
    if (!back || back.list || !this.app.doc) {
      const state = this.notes.list.current;
      void this.notes.showListState(state, back?.scrollTop ?? state.scrollTop);
    }
    this.syncReading();
  }

  /** In the unfolded layout list requests go to the sidebar's tabs. */
  private showInSidebar(tab: 'files' | 'tags' | 'recent', dir: string): void {
    const members = this.app as unknown as AppMembers;
    members.setSidebar?.(true, false);
    this.app.sidebar?.setTab(tab);
    if (tab === 'files') this.app.sidebar?.selectListDir(dir);
  }

  /** While split in the unfolded layout, the sidebar gives the editor 728 px and comes back after. */
  private applySplitRule(): void {
    if (!this.notes.unfolded) return;
    const members = this.app as unknown as AppMembers;
    const split = this.app.workbench.split?.enabled === true;
    const sidebar = this.app.sidebar;
    if (split && members.sidebarOpen?.() && sidebar) {
      const width = sidebar.element.getBoundingClientRect().width;
      if (!sidebarFitsBesideSplit(this.win.innerWidth, width)) {
        this.sidebarClosedForSplit = true;
        members.setSidebar?.(false, false);
      }
    } else if (!split && this.sidebarClosedForSplit) {
      this.sidebarClosedForSplit = false;
      members.setSidebar?.(true, false);
    }
  }

  // ---- reading on phones ---------------------------------------------------------------------

  private readingBox() {
    const view = this.app.view;
    if (!view || !this.app.doc || this.notes.mobileNotesOpen) return null;
    const scroller = view.scrollDOM;
    const padding = parseFloat(this.win.getComputedStyle(view.contentDOM).paddingTop) || 0;
    return { box: { scrollTop: scroller.scrollTop, clientHeight: scroller.clientHeight, scrollHeight: scroller.scrollHeight }, contentHeight: view.contentHeight, topPadding: padding };
  }

  /** `mobile-reading` on the root while reading on a phone outside the unfolded layout, with the reader. */
  private syncReading(): void {
    const root = this.doc.documentElement;
    const reading = root.classList.contains('reading-mode') && !this.notes.unfolded && this.app.doc !== null;
    if (root.classList.contains('mobile-reading') !== reading) root.classList.toggle('mobile-reading', reading);
    this.readingItems.hidden = !reading;
    const view = reading && this.app.prefs.mobileReaderPageTurn ? this.app.view : null;
    if (view !== this.readerView) {
      this.reader?.dispose();
      this.reader = null;
      this.readerView = view;
      if (view) {
        this.reader = new PageReader({
          view: view.dom,
          scroller: view.scrollDOM,
          enabled: () => this.app.prefs.mobileReaderPageTurn,
          reducedMotion: () => this.reducedMotion(),
          blockAt: (offset) => {
            const block = view.lineBlockAtHeight(offset);
            return { top: block.top, height: block.height };
          },
        });
      }
    }
    this.pageSwitch.title = pageTurnTitle(this.app.prefs.mobileReaderPageTurn);
    this.pageSwitch.setAttribute('aria-label', this.pageSwitch.title);
    this.pageSwitch.textContent = this.app.prefs.mobileReaderPageTurn ? '⇆' : '⇅';
    this.pageSwitch.classList.toggle('is-active', this.app.prefs.mobileReaderPageTurn);
    const statusView = this.app.view;
    if (statusView && !statusView.scrollDOM.dataset.readingStatus) {
      statusView.scrollDOM.dataset.readingStatus = '1';
      statusView.scrollDOM.addEventListener('scroll', () => this.status.request(), { passive: true });
    }
    this.status.request();
  }

  private flipPageTurn(): void {
    const prefs = this.app.prefs;
    prefs.mobileReaderPageTurn = !prefs.mobileReaderPageTurn;
    this.app.savePrefs();
    this.syncReading();
    void this.app.toast(pageTurnNotice(prefs.mobileReaderPageTurn), { kind: 'info', timeout: 1800 });
  }

  // ---- document info ------------------------------------------------------------------------

  documentInfo(): DocumentInfo | null {
    const app = this.app;
    const doc = app.doc;
    const view = app.view;
    if (!doc || !view) return null;
    const text = view.state.doc.toString();
    const meta = extractMetadata(text);
    const location = doc.location;
    const path = location.kind === 'workspace' ? location.path : null;
    const line = (n: number) => Math.max(0, n);
    const info: DocumentInfo = {
      text,
      headings: meta.headings.map((h) => ({ level: h.level, text: h.heading, pos: h.position.start.offset })),
      path,
      name: doc.name,
      frontMatter: (parseFrontMatter(text) ?? {}) as Record<string, unknown>,
      tags: [...new Set(meta.tags.map((t) => t.tag.replace(/^#/, '')))],
    };
    if (path !== null) {
      const backlinks: InfoLink[] = app.metadata.getBacklinks(path).map((entry) => ({
        path: entry.source,
        context: entry.link?.context ?? '',
        line: line(entry.link?.line ?? 0),
        missing: false,
      }));
      const outgoing: InfoLink[] = meta.links.map((link) => {
        const target = app.metadata.getFirstLinkpathDest(link.linkPath, path);
        return { path: target?.path ?? link.linkPath, label: link.displayText || undefined, context: link.context, line: 0, missing: target === null } as InfoLink;
      });
      info.links = { backlinks, outgoing };
    }
    return info;
  }

  /** Phones' replacement for the right panel. */
  openMobileDocumentInfo(tab: InfoTab = 'outline'): Promise<void> {
    const info = this.documentInfo();
    if (!info) return Promise.resolve();
    const app = this.app;
    return openDocumentInfo(info, {
      goToHeading: (heading) => {
        const view = app.view;
        if (!view) return;
        const at = Math.min(heading.pos, view.state.doc.length);
        view.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: 24 }) });
      },
      openLink: (link) => {
        const workspaceId = app.workspace?.id;
        if (!workspaceId || link.missing) return;
        void app.workbench.openWorkspaceFile(workspaceId, link.path).then(() => {
          const view = app.view;
          if (!view || !link.line) return;
          const target = view.state.doc.line(Math.min(view.state.doc.lines, link.line + 1));
          view.dispatch({ selection: { anchor: target.from }, effects: EditorView.scrollIntoView(target.from, { y: 'center' }) });
        });
      },
      openTag: (tag) => void this.notes.showMobileNotes({ source: 'tag', tag }),
    }, tab, this.doc);
  }

  // ---- entry points of the Android shell -------------------------------------------------------

  /** A new empty note: in the listed (else last, else root) folder on a phone, else an untitled document. */
  async newNoteFromShortcut(): Promise<unknown> {
    if (this.app.platform.isMobileUA && !this.notes.unfolded && this.app.workspace) {
      return this.notes.createMobileNoteIn(this.notes.targetFolder());
    }
    return (this.app as unknown as AppMembers).addSharedContent?.('');
  }

  openMobileSearch(): void {
    if (this.app.platform.isMobileUA && !this.notes.unfolded) this.notes.beginMobileSearch('');
    else this.app.run('edit.searchFiles');
  }

  // ---- helpers --------------------------------------------------------------------------------

  private tagPaths(tag: string): string[] {
    const cache = this.app.metadata as unknown as { cache?: Map<string, NoteMetadata> | Record<string, NoteMetadata> };
    const entries = cache.cache instanceof Map ? [...cache.cache.entries()] : Object.entries(cache.cache ?? {});
    const wanted = tag.replace(/^#/, '').toLowerCase();
    return entries.filter(([, meta]) => meta.tags?.some((t) => {
      const name = t.tag.replace(/^#/, '').toLowerCase();
      return name === wanted || name.startsWith(`${wanted}/`);
    })).map(([path]) => path);
  }

  private focusOutlineStart(): void {
    const view = this.app.view;
    if (!view) return;
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
    view.focus();
  }
}

/** Two columns need room: about two fifths of the window, 380 to 460 px. */
function unfoldedSidebarWidth(windowWidth: number): number {
  return Math.round(Math.min(460, Math.max(380, windowWidth * 0.42)));
}

function placed(item: { workspaceId: string; path: string }): PlacedItem {
  return { workspaceId: item.workspaceId, path: item.path };
}

/** The phone layout's state on the application object, read from the notes screen. */
const PHONE_FIELDS = [
  'mobileNotesOpen', 'mobileListSource', 'mobileListDir', 'mobileListTag', 'mobileListQuery', 'mobileLastFolder',
  'mobileHistory', 'mobileReturn', 'mobileSearching', 'mobileSearchQuery', 'mobileSearchScope', 'unfolded',
] as const satisfies readonly (keyof PhoneNotes)[];

/** The phone layout's members of the application object: its operations, and its state as fields read from the notes screen. */
export type PhoneMembers = ReturnType<PhoneLayout['appMembers']> & Pick<PhoneNotes, (typeof PHONE_FIELDS)[number]> & { readonly phoneLayout: PhoneLayout };

/**
 * Builds the phone layout and starts it once its members are on the application object
 * (`publish` puts them there, through the shell's member table).
 */
export function installPhoneLayout(app: PhoneApp, extras: PhoneExtras, publish: (members: PhoneMembers) => void, doc: Document = document): PhoneLayout {
  const layout = new PhoneLayout(app, extras, doc);
  const notes = layout.notes;
  const members = { ...layout.appMembers(), phoneLayout: layout } as PhoneMembers;
  for (const name of PHONE_FIELDS) Object.defineProperty(members, name, { get: () => notes[name], configurable: true, enumerable: true });
  publish(members);
  layout.install();
  return layout;
}
