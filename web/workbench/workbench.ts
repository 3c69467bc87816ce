// The document flow of the window: opening a location (reusing the current tab when that is
// safe), making a document the one the editor pane shows, keeping the reader's place across
// switches, closing tabs with the save question, reopening closed tabs, and walking back and
// forward through the documents shown.
import { REFRESH_INDEXES_EVENT, SaveFlow, savingTexts, type DocLocation, type DocumentManager, type EditorAccess, type OpenDocument } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import { baseName, isAttachmentPath, isNotePath, normalizeAbsPath } from '../workspace';
import type { Workspace } from '../workspace';
import { WorkbenchChrome } from './chrome';
import type { WorkbenchHost, WorkbenchSlots } from './host';
import { ClosedTabs, InnerJumps, NavHistory, type ClosedTab, type ListStorage } from './lists';
import { OpeningGuard } from './opening-guard';
import { closeDocList, closeDocument, closeOtherTabs, closeTabsToRight, reopenClosedTab } from './closing';
import { inlineTitleFor, renameNote } from './inline-title';
import { openPathAtLine, openVaultPath } from './links';
import { EditorPane, type InlineTitle } from './pane';
import { editorSettingsFromPreferences } from '../editor';
import { isReadonlyMarked, reusesTab } from './rules';
import { notMarkdownText, vanishedText } from './titles';
import { workbenchSaveHost } from './save-host';
import { createPaneTabBar, paneDocs, reorderInPane } from './pane-tabs';
import { orderTabs, type TabBar } from './tabbar';
import { BlankPage } from './blank-page';
import { historyHost, recentFromClosed } from './pane-tabs';
import { openHistoryPopover } from './history-popover';
import { SplitPanes } from './split';
import type { EditorView, ViewUpdate } from '@codemirror/view';
import { isOutlineDocument } from '../markdown/outline';

export const OPEN_VIEW_NOTE_EVENT = 'velk:open-view-note';
const POSITION_SAVE_MS = 400;
const GUARD_SETTLE_MS = 1500;
const SKIPPED_NOTICE_MS = 12_000;
const JUMP_MARGIN_PX = 64;
const FRAME_FALLBACK_MS = 50;

export interface OpenOptions {
  newTab?: boolean;
  keepView?: boolean;
  reveal?: boolean;
}

export interface ActivateOptions {
  keepView?: boolean;
  /** Shows the document in source mode with its editor states dropped ("Open safely"). */
  source?: boolean;
  reveal?: boolean;
}

// Animation frames, each given up after 50 ms: a hidden window never runs them.
function frames(win: Window | null, n: number): Promise<void> {
  const one = () =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, FRAME_FALLBACK_MS);
      win?.requestAnimationFrame?.(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  return Array.from({ length: n }).reduce<Promise<void>>((done) => done.then(one), Promise.resolve());
}

export interface WorkbenchOptions {
  storage?: (ListStorage & Pick<Storage, 'removeItem'>) | null;
}

export class Workbench {
  readonly docs: DocumentManager;
  readonly closedTabs: ClosedTabs;
  readonly history: NavHistory;
  readonly inner = new InnerJumps();
  readonly guard: OpeningGuard;
  readonly chrome: WorkbenchChrome;
  /** Saving, automatic saving and the checks for files changed by other programs. */
  readonly saving: SaveFlow;
  /** The desktop folder opened as the workspace, or null. */
  workspace: Workspace | null = null;
  pane: EditorPane | null = null;
  /** The caret blink period (ms) every pane's editor uses; null keeps the editor's own. */
  caretBlinkMs: number | null = null;
  /** Id of the document the pane's editor shows. */
  shownId: string | null = null;
  /** The attachment the first pane shows in the viewer in its editor's place. */
  attachmentShownId: string | null = null;
  private noteShownMarked = false;
  /** An activation is in progress. */
  switching = false;
  /** One counter per pane: a later activation of the pane cancels an earlier one. */
  readonly activationSeq: number[] = [0, 0];
  navigatingHistory = false;
  private innerDocId: string | null = null;
  private positionTimer: ReturnType<typeof setTimeout> | null = null;
  /** Documents whose editor text changed since it was last copied into them. */
  private readonly unsynced = new Set<string>();
  private slots: WorkbenchSlots | null = null;
  /** The tab bar of each pane. */
  readonly tabBars: TabBar[] = [];
  private blankPage: BlankPage | null = null;
  /** The second pane and the split around it (once mounted). */
  split: SplitPanes | null = null;
  private readonly layoutStorage: (ListStorage & Pick<Storage, 'removeItem'>) | null;

  constructor(
    readonly host: WorkbenchHost,
    options: WorkbenchOptions = {},
  ) {
    this.docs = host.docs;
    const storage = options.storage;
    this.layoutStorage = storage === undefined ? defaultLayoutStorage() : storage;
    this.closedTabs = new ClosedTabs(storage);
    // Two entries are one document when their location keys match (the manager's path rules).
    this.history = new NavHistory((a, b) => {
      const key = this.docs.keyOf(a);
      return key !== null && key === this.docs.keyOf(b);
    }, storage);
    this.guard = new OpeningGuard(storage);
    this.chrome = new WorkbenchChrome(this, host);
    this.saving = new SaveFlow(workbenchSaveHost(this, host));
  }

  /** Gives the workbench its place in the layout. */
  mount(slots: WorkbenchSlots): void {
    this.slots = slots;
    this.chrome.mount(slots);
    const split = new SplitPanes(this, slots.workArea, slots.tabStrip ?? null, this.layoutStorage);
    this.split = split;
    if (slots.tabStrip) {
      const bar = createPaneTabBar(this, 0, {
        activeId: () => this.shownId ?? this.docs.activeId,
        activate: (doc) => void this.activateInFirst(doc).catch((error) => this.host.error(error)),
        newTab: () => (split.enabled ? void this.newDocument() : this.showBlank()),
        split: () => split.menuContext(),
        openHistory: (anchor) => this.openHistoryMenu(anchor, 0),
        onDragMove: (_doc, x, y) => split.tabDragMove(0, x, y),
        onDragEnd: (doc, x, y) => split.tabDrop(doc, 0, x, y),
        onDragCancel: () => split.cancelDrag(),
      });
      this.tabBars[0] = bar;
      slots.tabStrip.append(bar.element);
    }
    this.blankPage = new BlankPage(this.host.document, {
      commands: () => this.host.commands?.() ?? null,
      workspaceName: () => {
        const id = this.workspace?.id ?? this.docs.currentWorkspaceId;
        return id ? (this.docs.workspaces.get(id)?.name ?? null) : null;
      },
      recent: () => this.host.recentEntries?.() ?? recentFromClosed(this),
      createFromTemplate: (text) => void this.newDocument(text).catch((error) => this.host.error(error)),
    });
    slots.workArea.classList.add('has-blank-page');
    slots.workArea.append(this.blankPage.element);
    this.blankPage.render();
    this.update();
  }

  // ---- queries ------------------------------------------------------------------------

  get doc(): OpenDocument | null {
    return this.docs.active;
  }

  /** Whether the document has edits not written to its file, typed ones included. */
  isDirty(doc: OpenDocument): boolean {
    if (doc.transient) return false;
    return this.unsynced.has(doc.id) || this.docs.isDirty(doc);
  }

  isPinned(doc: OpenDocument): boolean {
    return doc.location.kind === 'workspace' && this.pinnedPaths(doc.location.workspaceId).includes(doc.location.path);
  }

  isProtected(doc: OpenDocument): boolean {
    return this.host.isProtected?.(doc) === true;
  }

  readonlyReason(doc: OpenDocument): { label: string; title: string } | null {
    if (doc.binary) return { label: savingTexts.notTextLabel(), title: savingTexts.notText(doc.name) };
    return this.host.readonlyReason?.(doc) ?? null;
  }

  isUserLocked(doc: OpenDocument): boolean {
    return !this.isProtected(doc) && doc.readonlyMarked === true;
  }

  /** Built-in, locked by its front matter, or not a text file (never written). */
  isReadonly(doc: OpenDocument): boolean {
    return doc.binary === true || this.isProtected(doc) || this.isUserLocked(doc);
  }

  private shown(): OpenDocument | null {
    return this.shownId ? (this.docs.docs.find((d) => d.id === this.shownId) ?? null) : null;
  }

  // ---- the pane -----------------------------------------------------------------------

  /** Sets the caret blink period of every editor pane, present and future. */
  setCaretBlink(ms: number): void {
    this.caretBlinkMs = ms;
    for (const pane of [this.pane, this.split?.pane]) if (pane) this.applyCaretBlink(pane);
  }

  applyCaretBlink(pane: EditorPane): void {
    const ms = this.caretBlinkMs;
    if (ms !== null && pane.editor.cursorBlinkMs !== ms) pane.editor.setCursorBlinkRate(ms);
  }

  private ensurePane(): EditorPane {
    if (this.pane) return this.pane;
    const slots = this.slots;
    if (!slots) throw new Error('The work area is not built yet.');
    this.pane = new EditorPane(
      slots.workArea,
      {
        ...this.host.editorHost?.({ doc: () => this.shown(), text: () => this.pane?.editor.text() ?? null }),
        runShortcut: (name) => this.host.runShortcut?.(name) ?? false,
        moveTextAcrossViews: (text, from, to, pos) => this.split?.moveTextAcrossViews(text, from, to, pos) ?? false,
      },
      {
        onChange: (update) => this.onEditorChange(update),
        onMove: () => this.schedulePositionSave(),
        onTitle: (title) => void this.commitInlineTitle(title),
        pasteTidy: () => this.host.prefs().pasteTidy !== false,
        drops: () => this.host.editorDrops?.() ?? {},
      },
      editorSettingsFromPreferences(this.host.prefs()),
      this.host.editorConfig?.(),
    );
    if (this.host.prefs().viewMode === 'source') this.pane.editor.setMode('source');
    this.applyCaretBlink(this.pane);
    this.host.paneCreated?.(this.pane);
    return this.pane;
  }

  /** Edits belong to the document the editor shows, also while another one is being opened. */
  private onEditorChange(update?: ViewUpdate): void {
    this.split?.onChange(0, update);
    const shown = this.shownId;
    if (!shown) return;
    const wasDirty = this.unsynced.has(shown);
    this.unsynced.add(shown);
    this.schedulePositionSave();
    const doc = this.docs.docs.find((d) => d.id === shown);
    if (!wasDirty && doc) for (const bar of this.tabBars) bar.update(doc);
    if (shown !== this.docs.activeId) return;
    if (!wasDirty) this.chrome.update();
    if (doc) this.saving.noteEdit(doc);
  }

  // ---- positions ----------------------------------------------------------------------

  /** Copies the editor's state, text and position into the document it shows. */
  stash(): void {
    this.split?.stash();
    const pane = this.pane;
    const doc = this.shown();
    if (!pane || !doc || !doc.loaded || doc.location.kind === 'attachment') return;
    doc.state = pane.view.state;
    doc.states = { ...doc.states, 0: pane.view.state };
    if (this.unsynced.delete(doc.id)) doc.text = pane.editor.text();
    this.capturePosition(doc);
  }

  capturePosition(doc: OpenDocument): void {
    const pane = this.pane;
    if (!pane || this.shownId !== doc.id) return;
    const hidden = this.host.document.visibilityState === 'hidden';
    const position = pane.capture(hidden);
    doc.cursorPos = position.cursorPos;
    doc.scrollTop = position.scrollTop;
    if (position.scrollAnchor) doc.scrollAnchor = position.scrollAnchor;
  }

  /** A cursor or scroll move: the position and the session are saved 400 ms later. */
  schedulePositionSave(): void {
    if (this.positionTimer !== null) clearTimeout(this.positionTimer);
    this.positionTimer = setTimeout(() => {
      this.positionTimer = null;
      this.stash();
      this.chrome.update();
      this.docs.schedulePersist();
    }, POSITION_SAVE_MS);
  }

  /** Stashes the active document and writes the session record at once. */
  async flushSession(): Promise<void> {
    this.stash();
    await this.docs.persist();
  }

  // ---- opening ------------------------------------------------------------------------

  /** A plugin view may take a workspace note: then it is not activated. */
  claimedByView(doc: OpenDocument): boolean {
    if (doc.location.kind !== 'workspace') return false;
    const detail = { workspaceId: doc.location.workspaceId, path: doc.location.path, text: doc.text, handled: false };
    this.host.document.defaultView?.dispatchEvent(new CustomEvent(OPEN_VIEW_NOTE_EVENT, { detail }));
    return detail.handled;
  }

  /** Opens the location (or activates it when open) and answers its document. Throws when it cannot be read. */
  async openLocation(location: DocLocation, options: OpenOptions = {}): Promise<OpenDocument> {
    const open = this.docs.findOpen(location);
    if (open) {
      if (!this.claimedByView(open)) await this.activate(open, false, options);
      return open;
    }
    const current = this.doc;
    this.stash();
    const reuse = reusesTab({
      current,
      currentDirty: current ? this.isDirty(current) : false,
      currentPinned: current ? this.isPinned(current) : false,
      next: location,
      newTab: options.newTab === true,
      split: false,
    });
    const doc = await this.docs.openLocation(location);
    if (this.claimedByView(doc)) return doc;
    if (reuse && current && current !== doc && this.docs.docs.includes(current) && !this.isDirty(current)) {
      const index = this.docs.docs.indexOf(current);
      this.docs.rememberPosition(current);
      await this.docs.close(current);
      this.moveTo(doc, index);
    }
    // A note opened while the second pane has the focus opens there.
    const split = this.split;
    if (split?.enabled && split.activePane === 1) {
      doc.panes = 2;
      await split.activateInSecond(doc);
      return doc;
    }
    await this.activate(doc, false, options);
    return doc;
  }

  /** Moves a tab to an index (clamped to the tab count). */
  moveTo(doc: OpenDocument, index: number): void {
    const others = this.docs.docs.filter((d) => d !== doc);
    const at = Math.max(0, Math.min(index, others.length));
    this.docs.docs = [...others.slice(0, at), doc, ...others.slice(at)];
  }

  /** The desktop workspace that holds the absolute path, with the path inside it. */
  private workspacePathOf(path: string): { workspace: Workspace; path: string } | null {
    const workspace = this.workspace;
    const root = workspace?.root;
    if (!workspace || !root) return null;
    const prefix = root.endsWith('/') ? root : `${root}/`;
    const absolute = normalizeAbsPath(path);
    return absolute.startsWith(prefix) ? { workspace, path: absolute.slice(prefix.length) } : null;
  }

  /**
   * Opens a file given by absolute path in a new tab: as its note when it lies in the open
   * folder, else as a desktop document. A file that is not a note only gets a notice; a
   * failure goes to the error display.
   */
  async openDesktopFile(path: string): Promise<void> {
    if (!path) return;
    if (!isNotePath(path)) {
      this.host.notice(notMarkdownText(baseName(path)), { kind: 'warning' });
      return;
    }
    const inside = this.workspacePathOf(path);
    const location: DocLocation = inside
      ? { kind: 'workspace', workspaceId: inside.workspace.id, path: inside.path }
      : { kind: 'desktop', path: normalizeAbsPath(path) };
    try {
      const doc = await this.openLocation(location, { newTab: true });
      if (doc.id === this.shownId) this.focusEditor();
    } catch (error) {
      this.host.error(error);
    }
  }

  /** Makes the folder the current workspace. */
  openDesktopWorkspace(folder: string): Workspace {
    const make = this.host.desktopWorkspace;
    if (!make) throw new Error(pairText('只有桌面版可以打开文件夹。', 'Folders can be opened in the desktop app only.'));
    const workspace = make(folder);
    const previous = this.docs.workspaces.get(workspace.id);
    if (previous && previous !== workspace) workspace.dispose?.();
    const current = previous ?? workspace;
    this.docs.workspaces.set(current.id, current);
    const before = this.docs.currentWorkspaceId;
    // The split layout belongs to the workspace: kept under the old one, the new one's applied.
    if (before && before !== current.id) this.split?.save(before);
    this.docs.currentWorkspaceId = current.id;
    this.workspace = current;
    if (before !== current.id) void this.split?.restore(current.id).catch((error) => this.host.error(error));
    if (current.root) this.host.watchWorkspace?.(current.root);
    this.docs.schedulePersist();
    this.host.document.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
    this.update();
    return current;
  }

  /** Notes open as documents, previewable files as attachments, anything else gets a notice. */
  async openWorkspaceFile(workspaceId: string, path: string, options: OpenOptions = {}): Promise<OpenDocument | null> {
    if (isNotePath(path)) return this.openLocation({ kind: 'workspace', workspaceId, path }, options);
    if (isAttachmentPath(path)) return this.openLocation({ kind: 'attachment', workspaceId, path }, options);
    this.host.notice(notMarkdownText(baseName(path)), { kind: 'warning' });
    return null;
  }

  /** A note or attachment named by a link ("path#heading"); a missing note is created on request. */
  openVaultPath(target: string, options: OpenOptions = {}): Promise<OpenDocument | null> {
    return openVaultPath(this, target, options);
  }

  /** The same, then the cursor at the start of the line (0-based). */
  openPathAtLine(target: string, line: number, options: OpenOptions = {}): Promise<OpenDocument | null> {
    return openPathAtLine(this, target, line, options);
  }

  /** Activates the open document at a workspace path, else opens it. */
  openSourceNote(path: string, workspaceId: string): Promise<OpenDocument> {
    return this.openLocation({ kind: 'workspace', workspaceId, path });
  }

  // ---- pinning ------------------------------------------------------------------------

  /** Pinned workspace paths of a workspace, newest pinned first. */
  pinnedPaths(workspaceId: string): string[] {
    const list = this.host.prefs().pinnedTabs?.[workspaceId];
    return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
  }

  /** Pins or unpins a workspace note (other documents cannot be pinned). */
  setPinned(doc: OpenDocument, pinned: boolean): void {
    if (doc.location.kind !== 'workspace') return;
    const { workspaceId, path } = doc.location;
    const prefs = this.host.prefs();
    const rest = this.pinnedPaths(workspaceId).filter((p) => p !== path);
    prefs.pinnedTabs = { ...prefs.pinnedTabs, [workspaceId]: pinned ? [path, ...rest] : rest };
    this.host.savePrefs();
  }

  togglePinnedTab(doc: OpenDocument): void {
    this.setPinned(doc, !this.isPinned(doc));
  }

  // ---- activating ---------------------------------------------------------------------

  /** Makes the document the active one in the pane; a later activation cancels this one. */
  async activate(doc: OpenDocument, force = false, options: ActivateOptions = {}): Promise<void> {
    const paneIndex = 0;
    const seq = ++this.activationSeq[paneIndex]!;
    const current = () => seq === this.activationSeq[paneIndex];
    if (!force && !options.source && this.docs.activeId === doc.id && this.shownId === doc.id && doc.loaded) return;
    if (doc.id !== this.innerDocId) {
      this.inner.reset();
      this.innerDocId = doc.id;
    }
    if (!this.navigatingHistory) this.history.record({ kind: 'doc', location: doc.location });
    doc.touchedAt = Date.now();
    this.stash();
    this.switching = true;
    const guarded = doc.location.kind !== 'attachment';
    if (guarded) this.guard.begin(doc);
    let failed = true;
    try {
      if (!(await this.readForActivation(doc, current))) {
        failed = false;
        return;
      }
      if (this.host.activating) {
        await this.host.activating(doc);
        if (!current()) {
          failed = false;
          return;
        }
      }
      this.docs.activeId = doc.id;
      this.split?.firstPaneActivated();
      this.startWatch(doc);
      this.show(doc, options);
      failed = false;
    } finally {
      if (current()) this.switching = false;
      if (failed && guarded) this.guard.clear();
      this.update();
      this.docs.session.preserve = false;
      this.docs.schedulePersist();
      if (guarded && !failed && current()) void this.settleGuard(doc);
      if (!failed && current() && this.docs.activeId === doc.id) this.saving.checkAfterActivation(doc);
    }
  }

  /**
   * The document was read again: every pane that shows it takes the new text, so that no
   * editor keeps (and later saves) the text the reload replaced. The focused pane keeps the
   * focus.
   */
  async showReloaded(doc: OpenDocument): Promise<void> {
    this.unsynced.delete(doc.id);
    const split = this.split;
    const inSecond = split?.showReloaded(doc) === true;
    const active = this.docs.activeId === doc.id;
    const secondFocused = split?.enabled === true && split.activePane === 1;
    if (this.shownId === doc.id && (!active || secondFocused)) {
      // The editor's old state must not be copied back into the document.
      this.shownId = null;
      this.show(doc, {});
      this.update();
      return;
    }
    if (!active || (inSecond && this.shownId !== doc.id)) {
      this.update();
      return;
    }
    if (this.shownId === doc.id) this.shownId = null;
    await this.activate(doc, true);
  }

  // Step by step: permission, then the text. False when the activation ends here.
  private async readForActivation(doc: OpenDocument, current: () => boolean): Promise<boolean> {
    if (doc.pendingPermission) {
      await this.docs.grantPending();
      if (!current()) return false;
      if (doc.pendingPermission) {
        const text = uiText('perm.allowAccess', 'Allow access to open “{name}”').replace('{name}', doc.name);
        this.host.notice(text, { kind: 'info', action: { label: uiText('perm.allow', 'Allow'), run: () => void this.activate(doc, true) } });
        return false;
      }
    }
    if (doc.loaded) return true;
    const lazy = doc.lazy === true;
    const dirty = this.docs.isDirty(doc);
    try {
      await this.docs.ensureLoaded(doc);
    } catch (error) {
      if (lazy && !dirty && !(await this.docs.locationExists(doc.location).catch(() => true))) {
        await this.closeVanished(doc);
        return false;
      }
      throw error;
    }
    return current();
  }

  private async closeVanished(doc: OpenDocument): Promise<void> {
    const wasActive = this.docs.activeId === doc.id;
    await this.docs.close(doc);
    this.host.notice(vanishedText(doc.name), { kind: 'info' });
    const next = this.docs.active;
    if (wasActive && next) await this.activate(next);
    else if (!next) this.showBlank();
  }

  private startWatch(doc: OpenDocument): void {
    if (doc.location.kind === 'desktop') this.host.watchNoteFolder?.(doc.location.path);
    else if (doc.location.kind === 'workspace') {
      const root = this.docs.workspaces.get(doc.location.workspaceId)?.root;
      if (root) this.host.watchWorkspace?.(root);
    }
  }

  // The editor takes the document: its own state, else a new one from its text.
  private show(doc: OpenDocument, options: ActivateOptions): void {
    const pane = this.ensurePane();
    pane.setVisible(true);
    this.slots?.workArea.classList.add('has-document');
    if (doc.location.kind === 'attachment') {
      this.shownId = null;
      this.attachmentShownId = doc.id;
      pane.setVisible(false);
      return;
    }
    this.attachmentShownId = null;
    if (options.source) {
      pane.editor.setMode('source');
      delete doc.state;
      delete doc.states;
    }
    doc.readonlyMarked = isReadonlyMarked(doc.text);
    // Keys typed while this document was being read stay in the document they were typed into.
    this.stash();
    // A kept editor state is used only while it still holds the document's text (a reload or a
    // restored version may have replaced the text since).
    const kept = doc.states?.[0] as ReturnType<EditorPane['createState']> | undefined;
    const usable = kept && kept.doc.length === doc.text.length && kept.doc.toString() === doc.text;
    const state = usable ? kept : pane.createState(doc.text, doc.cursorPos);
    if (doc.scrollAnchor && doc.scrollAnchor.pos > doc.text.length) delete doc.scrollAnchor;
    // Set first: the editor resolves the note's images while it builds the new state.
    this.shownId = doc.id;
    pane.show(state);
    // The start's benchmarks time the first note on screen from here.
    if (!this.noteShownMarked) {
      this.noteShownMarked = true;
      globalThis.performance?.mark?.('velk:first-note-shown');
    }
    const outline = isOutlineDocument(doc.text);
    if (pane.editor.outlineRequested !== outline) pane.editor.setOutline(outline);
    this.host.documentShown?.(pane.editor);
    this.unsynced.delete(doc.id);
    doc.state = state;
    doc.states = { ...doc.states, 0: state };
    pane.setReadOnly(this.isReadonly(doc));
    this.split?.applyClasses(0, doc);
    if (!options.reveal) void pane.restore(doc);
  }

  private async settleGuard(doc: OpenDocument): Promise<void> {
    await frames(this.host.document.defaultView, 2);
    await new Promise((resolve) => setTimeout(resolve, GUARD_SETTLE_MS));
    if (this.docs.activeId === doc.id) this.guard.settle();
  }

  /** Nothing to show: the blank page. */
  showBlank(): void {
    this.split?.merge();
    this.shownId = null;
    this.attachmentShownId = null;
    this.split?.applyClasses(0, null);
    this.pane?.setVisible(false);
    this.slots?.workArea.classList.remove('has-document');
    this.docs.deactivate();
    this.blankPage?.render();
    this.update();
    this.docs.schedulePersist();
  }

  /** Title, indicator, status path and inline title of the active document. */
  /** The attachment a pane shows in its editor's place, with the pane's element; null when it shows a note or nothing. */
  paneAttachment(pane: 0 | 1): { doc: OpenDocument; element: HTMLElement } | null {
    const split = this.split;
    const id = pane === 0 ? this.attachmentShownId : split?.enabled ? split.secondAttachmentId : null;
    const element = pane === 0 ? this.pane?.element : split?.pane?.element;
    const doc = id ? this.docs.docs.find((d) => d.id === id) : undefined;
    return doc && element && doc.location.kind === 'attachment' ? { doc, element } : null;
  }

  /** Called after every chrome update (the file tree marks the active row). */
  afterUpdate: (() => void) | null = null;

  update(): void {
    this.chrome.update();
    for (const bar of this.tabBars) bar.render();
    this.split?.afterUpdate();
    this.pane?.setInlineTitle(this.inlineTitleFor());
    this.afterUpdate?.();
  }

  /** The title drawn above the first line, or null. */
  inlineTitleFor(): InlineTitle | null {
    return inlineTitleFor(this);
  }

  /** Renames the active note to the committed title; a refused or failed rename draws the old title again. */
  async commitInlineTitle(title: string): Promise<boolean> {
    const doc = this.doc;
    const renamed = doc ? await renameNote(this, doc, title) : false;
    if (!renamed) this.pane?.resetTitle();
    this.update();
    return renamed;
  }

  focusEditor(): void {
    this.pane?.focus();
  }

  /** Asks for notes with the system's dialog and opens each. */
  async openPicked(): Promise<void> {
    if (this.host.pickNotes) {
      for (const path of (await this.host.pickNotes()) ?? []) await this.openDesktopFile(path);
      return;
    }
    for (const handle of (await this.host.pickHandles?.()) ?? []) {
      try {
        await this.openLocation({ kind: 'handle', handle }, { newTab: true });
      } catch (error) {
        this.host.error(error);
      }
    }
  }

  /** Leaving the page should ask: a saved file has edits and automatic saving is off. */
  asksBeforeLeaving(): boolean {
    if (this.host.prefs().autoSave !== false) return false;
    this.stash();
    return this.docs.docs.some((d) => d.location.kind !== 'untitled' && this.isDirty(d));
  }

  /**
   * Brings the stored tabs back and shows the one that was active, unless another document
   * was opened meanwhile (a note from the command line).
   */
  async restoreSession(): Promise<void> {
    const before = this.activationSeq[0];
    await this.docs.restore({ deferActiveLoad: true });
    const doc = this.docs.active;
    if (!doc || this.activationSeq[0] !== before || doc.id === this.shownId) {
      this.update();
      return;
    }
    if (!this.mayRestore(doc)) {
      this.showBlank();
      return;
    }
    try {
      await this.activate(doc);
      await this.split?.restore();
    } catch (error) {
      this.host.error(error);
    }
  }

  /**
   * The start-up rule for the document about to be restored: a document that twice did not
   * finish opening is skipped, with a notice that offers to open it safely (source mode, its
   * editor states dropped).
   */
  mayRestore(doc: OpenDocument): boolean {
    if (this.host.isPhone && doc.location.kind === 'workspace') {
      this.guard.clear();
      return true;
    }
    if (!this.guard.strikeOnRestore(doc)) return true;
    const text = pairText(`“${doc.name}”连续两次没有完成打开，已跳过自动恢复。`, `“${doc.name}” failed to finish opening twice in a row, so auto-restore was skipped.`);
    this.host.notice(text, {
      kind: 'warning',
      timeout: SKIPPED_NOTICE_MS,
      action: {
        label: pairText('安全模式打开', 'Open safely'),
        run: () => {
          this.guard.settle();
          this.activate(doc, true, { source: true }).catch((error) => this.host.error(error));
        },
      },
    });
    return false;
  }

  /** The active pane's editor as the document layer uses it (history restores). */
  editorAccess(): EditorAccess | null {
    const pane = this.pane;
    if (!pane || !this.shownId || this.shownId !== this.docs.activeId) return null;
    const view = pane.view;
    return {
      text: () => view.state.doc.toString(),
      cursor: () => view.state.selection.main.head,
      scrollTop: () => view.scrollDOM.scrollTop,
      scrollAnchor: () => pane.capture(this.host.document.visibilityState === 'hidden').scrollAnchor ?? null,
      replaceAll: (text, options) =>
        view.dispatch({
          changes: { from: 0, to: view.state.doc.length, insert: text },
          selection: { anchor: Math.min(options.cursor, text.length) },
          userEvent: options.userEvent,
        }),
      focus: () => pane.focus(),
    };
  }

  // ---- new documents ------------------------------------------------------------------

  async newDocument(text = ''): Promise<OpenDocument> {
    const doc = this.docs.createUntitled(text);
    await this.activate(doc);
    this.focusEditor();
    return doc;
  }

  // ---- saving ---------------------------------------------------------------------------

  /** Writes the document (asking where for an untitled one); true when saved or nothing needed saving. */
  save(doc: OpenDocument | null = this.doc): Promise<boolean> {
    return this.saving.save(doc);
  }

  // ---- closing --------------------------------------------------------------------------

  /** Closes one tab; a dirty one asks first. False when the tab stays. */
  closeDocument(doc: OpenDocument): Promise<boolean> {
    return closeDocument(this, doc);
  }

  /** Closes several tabs with one question for the unsaved ones; false when cancelled. */
  closeDocList(list: OpenDocument[]): Promise<boolean> {
    return closeDocList(this, list);
  }

  closeOtherTabs(doc: OpenDocument): Promise<void> {
    return closeOtherTabs(this, doc);
  }

  closeTabsToRight(doc: OpenDocument): Promise<void> {
    return closeTabsToRight(this, doc);
  }

  reopenClosedTab(record?: ClosedTab | null): Promise<OpenDocument | null> {
    return reopenClosedTab(this, record);
  }

  /** Forgets edits typed into a document that is going away. */
  dropEdits(doc: OpenDocument): void {
    this.unsynced.delete(doc.id);
  }

  // ---- tabs and history ------------------------------------------------------------------

  /** Activates the next (+1) or previous (-1) tab. */
  async cycle(direction: number): Promise<void> {
    const split = this.split;
    if (split?.enabled && split.activePane === 1) {
      split.bar?.cycle(direction);
      return;
    }
    const list = orderTabs(paneDocs(this.docs.docs, 0), (d) => this.isPinned(d));
    if (list.length < 2) return;
    const index = Math.max(0, list.findIndex((d) => d.id === this.docs.activeId));
    const next = list[(index + direction + list.length) % list.length]!;
    await this.activate(next);
  }

  /** Activates the tab at the 0-based index of the pane's tab bar. */
  async jump(index: number): Promise<void> {
    const split = this.split;
    if (split?.enabled && split.activePane === 1) {
      split.bar?.jump(index);
      return;
    }
    const doc = orderTabs(paneDocs(this.docs.docs, 0), (d) => this.isPinned(d))[index];
    if (doc) await this.activate(doc);
  }

  /** A tab of the first pane was chosen: that pane gets the focus and shows it. */
  async activateInFirst(doc: OpenDocument): Promise<void> {
    this.split?.focusPane(0);
    doc.panes = (doc.panes ?? 1) | 1;
    await this.activate(doc);
    this.focusEditor();
  }

  /** Typed text not yet copied into the document (the second pane's editor tells it here). */
  noteEdited(doc: OpenDocument): void {
    const was = this.unsynced.has(doc.id);
    this.unsynced.add(doc.id);
    if (!was) this.update();
  }

  /** Opens a workspace note in a split: in the first pane when not open yet, and beside it. */
  async openWorkspaceFileInSplit(workspaceId: string, path: string, options: { orientation?: 'horizontal' | 'vertical' } = {}): Promise<boolean> {
    const doc = await this.openWorkspaceFile(workspaceId, path, { newTab: true });
    if (!doc || !this.split) return false;
    return this.split.splitWithDoc(doc, options.orientation ?? this.split.orientation, { duplicate: true });
  }

  /** The preferences were applied again. */
  preferencesChanged(): void {
    this.split?.preferencesChanged();
  }

  /** The tab bar's history popover. */
  openHistoryMenu(anchor: HTMLElement, pane: number): void {
    openHistoryPopover(anchor, historyHost(this, pane, this.layoutStorage));
  }

  /** The editor view of the focused pane. */
  activeView(): EditorView | null {
    return this.activeEditorPane()?.view ?? null;
  }

  /** The editor pane that has the focus (the second one while a split shows a document there). */
  activeEditorPane(): EditorPane | null {
    return this.split ? this.split.activeEditorPane() : this.pane;
  }

  /** Moves a tab to an index of a pane's tab list (display order) and gives it a tab there. */
  reorderTabInPane(pane: number, doc: OpenDocument, index: number): void {
    const list = orderTabs(paneDocs(this.docs.docs, pane), (d) => this.isPinned(d));
    this.docs.docs = reorderInPane(this.docs.docs, list, doc, index);
    doc.panes = (doc.panes ?? 1) | (1 << pane);
    this.docs.schedulePersist();
    this.update();
  }

  canGo(step: number): boolean {
    return this.inner.canGo(step) || this.history.target(step) !== null;
  }

  /** Back (-1) or forward (+1): jumps inside the document first, then documents. */
  async goHistory(step: number): Promise<void> {
    const pos = this.inner.go(step);
    if (pos !== null) {
      this.moveCursor(pos);
      return;
    }
    const target = this.history.target(step);
    if (target === null) return;
    const entry = this.history.entries[target]!;
    if (entry.kind !== 'doc') return;
    const previous = this.history.index;
    this.history.index = target;
    this.navigatingHistory = true;
    try {
      await this.openLocation(entry.location);
      this.history.save();
    } catch (error) {
      this.history.index = previous;
      this.host.error(error);
    } finally {
      this.navigatingHistory = false;
    }
  }

  /** Moves the cursor to a position in the active document, recording the jump. */
  jumpTo(pos: number): void {
    const view = this.pane?.view;
    if (!view) return;
    this.inner.record(view.state.selection.main.head, pos);
    this.moveCursor(pos);
  }

  private moveCursor(pos: number): void {
    const pane = this.pane;
    if (!pane) return;
    const view = pane.view;
    const at = Math.max(0, Math.min(pos, view.state.doc.length));
    view.dispatch({ selection: { anchor: at }, ...(at > 0 ? { effects: pane.scrollToTop(at, JUMP_MARGIN_PX) } : {}) });
    if (at === 0) view.scrollDOM.scrollTop = 0;
    pane.focus();
  }
}

function defaultLayoutStorage(): (ListStorage & Pick<Storage, 'removeItem'>) | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
