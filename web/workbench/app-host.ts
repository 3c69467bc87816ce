// The workbench's host as the application object builds it: notices and dialogs of the
// shell, and inside the desktop program the native file dialogs, folder workspaces and
// folder watches.
import type { EditorPane } from './pane';
import type { DocumentManager } from '../documents';
import { dialog } from '../platform';
import type { Preferences } from '../prefs';
import { choice, confirm, prompt } from '../ui/modal';
import type { ToastOptions } from '../ui/toast';
import { DesktopWorkspace, sharedFolderWatcher } from '../workspace';
import { desktopWorkspaceId } from '../workspace';
import type { FileHandleLike } from '../workspace';
import type { WorkbenchHost } from './host';
import type { CommandRegistry } from '../commands';
import { isUnboundAction } from '../commands';
import type { CommandAccess } from './tab-menu';
import type { DocLocation, OpenDocument } from '../documents';
import { ready } from '../platform/ready';
import { closedRecord } from './closing';
import type { ClosedTab } from './lists';
import type { SplitOrientation } from './split-layout';
import type { OpenOptions, Workbench } from './workbench';

const NOTE_FILTER = [{ name: 'Markdown', extensions: ['md', 'markdown', 'txt'] }];

export interface AppParts {
  docs: DocumentManager;
  document: Document;
  prefs(): Preferences;
  savePrefs(): void;
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  shortcut(name: string): boolean;
  /** Inside the desktop program: native dialogs, folders and watches. */
  desktop: boolean;
  isPhone: boolean;
  openMenu?: WorkbenchHost['openMenu'];
  commands?: WorkbenchHost['commands'];
  editorHost?: WorkbenchHost['editorHost'];
  editorDrops?: WorkbenchHost['editorDrops'];
  editorConfig?: WorkbenchHost['editorConfig'];
  paneCreated?(pane: EditorPane): void;
  isProtected?: WorkbenchHost['isProtected'];
  tabDetail?: WorkbenchHost['tabDetail'];
  renamePath?: WorkbenchHost['renamePath'];
  activating?: WorkbenchHost['activating'];
  readonlyReason?: WorkbenchHost['readonlyReason'];
}

type OpenFilePicker = (options: { multiple: boolean; types: { description: string; accept: Record<string, string[]> }[] }) => Promise<FileHandleLike[]>;

// The browser's file picker where the browser has one; a cancelled pick is no error.
function browserPicker(): Pick<WorkbenchHost, 'pickHandles'> {
  const picker = (globalThis as { showOpenFilePicker?: OpenFilePicker }).showOpenFilePicker;
  if (typeof picker !== 'function') return {};
  return {
    pickHandles: async () => {
      try {
        return await picker({ multiple: true, types: [{ description: 'Markdown', accept: { 'text/markdown': ['.md', '.markdown', '.txt'] } }] });
      } catch (error) {
        if (error instanceof DOMException && error.name === 'AbortError') return null;
        throw error;
      }
    },
  };
}

export function appWorkbenchHost(app: AppParts): WorkbenchHost {
  const host: WorkbenchHost = {
    docs: app.docs,
    document: app.document,
    prefs: () => app.prefs(),
    savePrefs: () => app.savePrefs(),
    notice: (message, options) => void app.toast(message, options),
    error: (error) => app.error(error),
    choice: (title, message, buttons, options) => choice(title, message, buttons, options),
    confirm: (title, message, label, danger, options) => confirm(title, message, label, danger === true, options),
    prompt: (title, label, initial, options) => prompt(title, label, initial, options),
    runShortcut: (name) => app.shortcut(name),
    isPhone: app.isPhone,
    ...(app.openMenu ? { openMenu: app.openMenu } : {}),
    ...(app.commands ? { commands: app.commands } : {}),
    editorHost: app.editorHost,
    ...(app.editorDrops ? { editorDrops: app.editorDrops } : {}),
    ...(app.editorConfig ? { editorConfig: app.editorConfig } : {}),
    paneCreated: (pane) => app.paneCreated?.(pane),
    ...(app.isProtected ? { isProtected: app.isProtected } : {}),
    ...(app.tabDetail ? { tabDetail: app.tabDetail } : {}),
    ...(app.renamePath ? { renamePath: app.renamePath } : {}),
    ...(app.activating ? { activating: app.activating } : {}),
    ...(app.readonlyReason ? { readonlyReason: app.readonlyReason } : {}),
  };
  if (!app.desktop) return { ...host, ...browserPicker() };
  const watcher = () => sharedFolderWatcher();
  return {
    ...host,
    desktopWorkspace: (folder) => new DesktopWorkspace(desktopWorkspaceId(folder), folder),
    watchWorkspace: (root) => void watcher().ensureWorkspaceWatch(root).catch((error) => console.warn('[workbench] watch', error)),
    watchNoteFolder: (path) => void watcher().watchDocumentFolder(path).catch((error) => console.warn('[workbench] watch', error)),
    pickNotes: async () => {
      const picked = await dialog.open({ multiple: true, filters: NOTE_FILTER });
      if (picked === null) return null;
      return Array.isArray(picked) ? picked : [picked];
    },
    pickSavePath: (name) => dialog.save({ defaultPath: name, filters: NOTE_FILTER }),
  };
}

/** The registry as menus and the blank page use it: a command still to come counts as missing. */
export function commandAccess(registry: CommandRegistry, label: (key: string) => string): CommandAccess {
  const real = (id: string) => {
    const record = registry.get(id);
    return record && !isUnboundAction(record.run) ? record : undefined;
  };
  return {
    has: (id) => real(id) !== undefined,
    enabled: (id) => {
      const record = real(id);
      return record !== undefined && record.enabled?.() !== false;
    },
    run: (id) => registry.run(id),
    keyLabel: (id) => {
      const key = real(id)?.key;
      return key ? label(key) : '';
    },
  };
}

// ---- the application object's members ------------------------------------------------

/** The document the id names among the open ones; an error names an id that is not open. */
function openDoc(bench: Workbench, id: string): OpenDocument {
  const doc = bench.docs.docs.find((d) => d.id === id);
  if (!doc) throw new Error(`no open document has the id ${id}`);
  return doc;
}

function paneIndex(pane: number): 0 | 1 {
  if (pane !== 0 && pane !== 1) throw new Error(`pane ${pane} does not exist (0 or 1)`);
  return pane;
}

/** Opening, activating and closing documents, their positions, tabs and history. */
export function documentFlowMembers(bench: Workbench, parts: { remote(): { remoteEditPath: string | null; remoteLockedPath: string | null } | null }) {
  return {
    isPinnedDoc: (doc: OpenDocument) => bench.isPinned(doc),
    get shownId() { return bench.shownId; },
    get switching() { return bench.switching; },
    get activationSeq() { return bench.activationSeq; },
    get navigatingHistory() { return bench.navigatingHistory; },
    get closedTabs() { return bench.closedTabs.entries; },
    get lastClosedTab() { return bench.closedTabs.last; },
    get history() { return bench.history.entries; },
    get historyIndex() { return bench.history.index; },
    get innerHistory() { return bench.inner.positions; },
    get innerIndex() { return bench.inner.index; },
    /** The note the jumps inside a document belong to (they start anew on each activation). */
    get innerPath() {
      const location = bench.doc?.location;
      return location && 'path' in location ? location.path : null;
    },
    get remoteEditPath() { return parts.remote()?.remoteEditPath ?? null; },
    get remoteLockedPath() { return parts.remote()?.remoteLockedPath ?? null; },
    openWorkspaceFile: (workspaceId: string, path: string, options?: OpenOptions) => bench.openWorkspaceFile(workspaceId, path, options),
    openSourceNote: (path: string, workspaceId: string) => bench.openSourceNote(path, workspaceId),
    openVaultPath: (path: string, options?: OpenOptions) => bench.openVaultPath(path, options),
    openPathAtLine: (path: string, line: number, options?: OpenOptions) => bench.openPathAtLine(path, line, options),
    closeDocument: (doc: OpenDocument, pane?: number) => (pane === undefined ? bench.closeDocument(doc) : focusThen(bench, pane, () => bench.closeDocument(doc))),
    closeDocList: (docs: OpenDocument[], pane?: number) => (pane === undefined ? bench.closeDocList(docs) : focusThen(bench, pane, () => bench.closeDocList(docs))),
    closeOtherTabs: (doc: OpenDocument, pane?: number) => (pane === undefined ? bench.closeOtherTabs(doc) : focusThen(bench, pane, () => bench.closeOtherTabs(doc))),
    closeTabsToRight: (doc: OpenDocument, pane?: number) => (pane === undefined ? bench.closeTabsToRight(doc) : focusThen(bench, pane, () => bench.closeTabsToRight(doc))),
    rememberClosedTab: (doc: OpenDocument) => {
      if (!doc.transient) bench.closedTabs.record(closedRecord(bench, doc));
    },
    undoCloseDocument: () => bench.reopenClosedTab(),
    reopenClosedTab: (record?: ClosedTab | null) => bench.reopenClosedTab(record),
    setPinned: (doc: OpenDocument, pinned: boolean) => bench.setPinned(doc, pinned),
    togglePinnedTab: (doc: OpenDocument) => bench.togglePinnedTab(doc),
    pinnedPaths: (workspaceId: string) => bench.pinnedPaths(workspaceId),
    /** A visit to a document (untitled ones and history navigation are not recorded). */
    recordVisit: (location: DocLocation) => {
      if (bench.navigatingHistory || location.kind === 'untitled') return;
      bench.history.record({ kind: 'doc', location });
    },
    recordViewVisit: (id: string) => {
      if (!bench.navigatingHistory) bench.history.record({ kind: 'view', id });
    },
    goHistory: (step: number) => bench.goHistory(step),
    jumpTo: (pos: number) => bench.jumpTo(pos),
    /** Records a jump from the cursor to `pos` inside the active document. */
    recordInnerJump: (pos: number) => {
      const view = bench.activeView();
      if (view) bench.inner.record(view.state.selection.main.head, pos);
    },
    openHistoryMenu: (anchor: HTMLElement, pane = 0) => bench.openHistoryMenu(anchor, pane),
    capturePosition: (doc: OpenDocument) => bench.capturePosition(doc),
    schedulePositionSave: () => bench.schedulePositionSave(),
    /** Brings back the stored cursor and scroll of the document the active pane shows. */
    restoreViewPosition: async (doc: OpenDocument) => {
      const pane = bench.activeEditorPane();
      return pane && bench.shownId === doc.id ? pane.restore(doc) : false;
    },
    newDocument: () => bench.newDocument(),
    newFromTemplate: (text: string) => bench.newDocument(text),
    updateTitle: () => bench.chrome.update(),
    renderSaveState: () => bench.chrome.update(),
  };
}

async function focusThen<T>(bench: Workbench, pane: number, run: () => Promise<T>): Promise<T> {
  bench.split?.focusPane(paneIndex(pane));
  return run();
}

/** The two panes, their tabs and the blank page. */
export function paneMembers(bench: Workbench) {
  const split = (member: string) => ready(bench.split, member, 'the work area');
  return {
    splitWithDoc: (doc: OpenDocument, orientation: SplitOrientation, options: { duplicate?: boolean } = {}) =>
      split('splitWithDoc').splitWithDoc(doc, orientation, { duplicate: options.duplicate === true }),
    splitFromToolbar: (orientation: SplitOrientation) => split('splitFromToolbar').splitFromToolbar(orientation),
    mergePanes: (options: { persist?: boolean } = {}) => split('mergePanes').merge(options),
    moveDocToPane: async (doc: OpenDocument, pane: number, options: { activate?: boolean } = {}) => {
      const moved = await split('moveDocToPane').moveDocToPane(doc, paneIndex(pane));
      if (moved && options.activate === false) bench.update();
      return moved;
    },
    reorderTab: (id: string, index: number) => bench.reorderTabInPane(0, openDoc(bench, id), index),
    reorderTabInPane: (pane: number, id: string, index: number) => bench.reorderTabInPane(paneIndex(pane), openDoc(bench, id), index),
    focusPane: (pane: number, _options: { activatePending?: boolean } = {}) => split('focusPane').focusPane(paneIndex(pane)),
    activateFromTab: (doc: OpenDocument, pane: number) =>
      (paneIndex(pane) === 0 ? bench.activateInFirst(doc) : split('activateFromTab').activateInSecond(doc)),
    /** A new tab: in a split an untitled note in that pane, else the blank page. */
    newTabInPane: async (pane: number) => {
      const panes = bench.split;
      if (!panes?.enabled) {
        bench.showBlank();
        return null;
      }
      panes.focusPane(paneIndex(pane));
      return bench.newDocument();
    },
    setSplitOrientation: (orientation: SplitOrientation) => split('setSplitOrientation').setOrientation(orientation),
    saveSplitLayout: () => split('saveSplitLayout').save(),
    restoreSplitLayout: (workspaceId: string) => split('restoreSplitLayout').restore(workspaceId),
    openWorkspaceFileInSplit: (workspaceId: string, path: string, options?: { orientation?: SplitOrientation }) => bench.openWorkspaceFileInSplit(workspaceId, path, options),
    /** Opens a note of the current workspace in a pane (the second one splits), focused unless told not to. */
    openInEditorPane: async (pane: number, path: string, options: { focus?: boolean } = {}) => {
      const workspace = bench.workspace;
      if (!workspace) throw new Error('no workspace is open');
      const opened = paneIndex(pane) === 1
        ? await bench.openWorkspaceFileInSplit(workspace.id, path)
        : (await bench.openWorkspaceFile(workspace.id, path)) !== null;
      if (opened && options.focus !== false) bench.focusEditor();
      return opened;
    },
    /** The panes as plugins see them. */
    editorLayout: () => {
      const panes = bench.split;
      return {
        split: panes?.enabled === true,
        orientation: panes?.orientation ?? 'horizontal',
        ratio: panes?.ratio ?? 0.5,
        activePane: panes?.enabled ? panes.activePane : 0,
      };
    },
    showBlankPage: () => bench.showBlank(),
    showEmptyState: () => bench.showBlank(),
  };
}
