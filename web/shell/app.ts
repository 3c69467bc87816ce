// The application object: the shell's services every subsystem uses, the live
// preferences, the command registry and the start of the shell. Later subsystems
// register their handlers (`handlers`) instead of filling members left empty here.
import { invoke as platformInvoke, isNativeShell } from '../platform';
import { PreferenceStore } from '../prefs';
import type { ApplyHost } from '../prefs';
import { callNative, type Invoke } from '../platform/commands';
import { appDataDir, dialog, openUrl } from '../platform/facilities';
import { AppLinks } from '../editor';
import { downloadRemoteImagesCommand, hasRemoteImages, httpFetchImage } from '../editor';
import { installClipboard } from '../editor';
import { installLinkExtensions } from '../editor';
import { groupImagesIntoGallery, insertEmptyGallery, pasteFilesIntoGallery } from '../editor';
import { browserClipboard, copyHtmlCommand, copyLineCommand, copyMarkdownCommand, pasteCommand } from '../editor';
import { windowOperations } from '../platform/window';
import { ready } from '../platform/ready';
import { needsLanguageChoice, pairText, shortcutLabel, uiText } from '../i18n/texts';
import { statusBarMenuItems } from './status-menu';
import { setDiagramAppearance } from '../editor';
import { keyFromEvent } from '../prefs';
import { loadPreferences, type Preferences } from '../prefs';
import { PreferencesLoader, themePanelHost } from '../prefs-dialog';
import {
  commandMenuItem,
  CommandRegistry,
  editingAction,
  installCommands,
  isUnboundAction,
  menuItems,
  type CommandAction,
  type CommandOptions,
  type CommandRecord,
  type IconChooser,
  type InstalledCommands,
  type KeymapHostHooks,
  type MenuItem as CommandMenuItem,
  type MenuSpec,
  type RegistryHost,
} from '../commands';
import { DocumentManager, installSavingCommands, NoteTooLargeError, REFRESH_INDEXES_EVENT, wireDocuments, type DocLocation, type HistoryReason, type OpenDocument } from '../documents';
import { nativeFiles } from '../platform/files';
import type { EditorState } from '@codemirror/state';
import { blockKindAt, cursorOnTask, inOrderedList } from '../editor';
import { installEditingCommands } from '../editor';
import { bindExportCommands, ExportActions } from '../export';
import { exportMembers } from '../export';
import { wordDocuments, type WordDocuments } from '../export';
import { androidExportBridge, pdfRouteFor } from '../export';
import { installPalette, type PaletteApi } from '../editor';
import { installSlashMenu, SLASH_PLUGIN_ID } from '../editor';
import { earlyBuiltinEnabled } from '../prefs';
import { insertEmoji } from '../editor';
import { measureNaturalWidth } from '../editor';
import { installHighlightTrigger, installInsertCommands } from '../editor';
import { EditorSlotSet } from '../editor';
import { experimentalFlags } from '../editor';
import type { EditorConfig } from '../editor';
import { installOutlineCommands, OutlineStatus } from '../editor';
import { outlineExtension } from '../editor';
import { linesOffOutline } from '../editor';
import type { BuiltinPluginHost } from '../plugins';
import type { BuiltinStart, SurfaceRegistry } from '../plugins';
import type { PluginManager } from '../plugins';
import type { AppPluginPlatform } from '../plugins';
import { appPluginMarket, folderCardMembers, networkSetting, pluginViewMembers } from '../plugins';
import { publishMembers, type MembersOf } from './members';
import { shellServiceMembers } from './services';
import { insertCallout } from '../editor';
import { bindEditorContextMenus } from '../editor';
import { EDITING_TOOLBAR_PLUGIN, ToolbarHost, toolbarCommands } from '../editor';
import { ScrollScrubber } from '../editor';
import type { EditorPane } from '../workbench';
import type { ReadingModePane } from '../editor';
import { chooseFiles, openExternalUrl, saveFile } from '../ui/files';
import { icon } from '../ui/icons';
import { buildLayout, type ShellLayout } from './layout';
import { CaretBlink } from './caret';
import { installStats } from '../stats';
import { showPropertiesOverview } from '../stats';
import { installRightPanel, type RightPanelHost } from '../right-panel';
import { installTags, type TagMembers } from '../tags';
import { PropertyIndex, type OverviewRow, type PropertySuggestion, type SuggestRequest } from '../index';
import { OPERATION_MISSING } from '../sidebar';
import { SidebarShell, isSidebarTab } from '../sidebar';
import { installSidebarShell, setSidebarOpen, sidebarMembers, sidebarShellHost, type SidebarMembers } from '../sidebar';
import { TREE_ORDER_FILE, TREE_ORDER_KV_KEY, TreeOrderStore, type TreeOrderBackend } from '../sidebar';
import { MenuService, sheet, type MenuAnchor, type MenuItem, type MenuOptions, type SheetOptions } from '../ui/menu';
import { HandlerTable } from './handlers';
import { chooseLanguageAndReload } from './language-chooser';
import { choice, confirm, modal, prompt } from '../ui/modal';
import { ActivityTracker, isLightMode, type PlatformFlags } from '../platform/flags';
import { isStorageUnavailable, storagePhaseNow } from '../workspace';
import { ToastHost, type ToastHandle, type ToastOptions } from '../ui/toast';
import { ThemeController } from '../themes';
import { appThemeLibrary, THEME_FILE_TYPES, themeMembers } from '../themes';
import { canFullscreen, installViewCommands, viewCommandChecked, type ViewCommandHost } from './view-commands';
import type { ThemeLibrary } from '../themes';
import { uiLanguage } from '../i18n/texts';
import { installWindowHooks, installWorkbenchCommands, Workbench, workbenchState, type ActivateOptions, type OpenOptions } from '../workbench';
import { appWorkbenchHost, commandAccess, documentFlowMembers, paneMembers } from '../workbench';
import { AppWorkspaces } from '../workspace';
import type { Workspace } from '../workspace';
import { FolderHandleWorkspace, ensureHandlePermission } from '../workspace';
import type { EditorView } from '@codemirror/view';
import { installTableCommands } from '../editor';
import { PropertyHost } from '../editor';
import { kv } from '../workspace';
import { LinkAwareRename, MetadataCache } from '../index';
import { WorkspaceIndexer } from '../index';
import { installFileOperations, type FileOpsMembers } from '../fileops';
import type { PhoneMembers } from '../phone';
import type { FileOperations } from '../fileops';
import type { AppLock } from '../lock';
import { connectDiagnostics, installDiagnosticsCommands } from '../diagnostics';
import type { DiagnosticsUi } from '../diagnostics';
import { noteCommand } from '../diagnostics';
import { markStartupReady, recordStartupStage } from '../diagnostics';
import { isRemoteMode } from '../lan-client/config';
import { RemoteEditing, remoteEditingHooks } from '../lan-client/app-mode';
import { createUpdates, installUpdateCommands, UPDATE_SOURCES } from '../updates';
import type { UpdateManager } from '../updates';
import type { UpdateUi } from '../updates';
import { AppUsage } from '../usage';
import { configureDiagnostics } from '../diagnostics';
import { openAppFeedback } from '../usage';
import { STARTUP_DOC_SETTLED_EVENT } from '../workspace';
import { SearchIndex, termSinkFor } from '../search';
import { installSearchPanel, type SearchPanel } from '../search';
import { editHost, findHost, isBulkEditing } from '../search';
import {
  ReplaceBridgeSlot, applyWorkspaceEdits, findInFiles,
  type FileScanHit, type Prefilter, type ScanOptions, type SearchReplaceBridge, type WorkspaceEditRequest, type WorkspaceEditResult,
} from '../search';
import { installImages, type ImageOperations } from '../attachments';
import { installDailyNotes, type DailyOperations } from '../daily';
import type { InboxTarget } from '../daily';
import { installUriLinks } from '../uri';
import { installDilmoAuth } from '../auth';
import { installCapture } from '../capture';
import { installFiles, mimeOf, type FilesOperations } from '../attachments';
import type { EditorCallbacks } from '../editor';
import { installAttachmentViewer, ownImageFolders } from '../attachments';
import { AboutDialogs, aboutRoutes, createHelpCenter } from '../help';
import { BUILT_IN_VERSION } from '../updates';
import type { HelpCenter } from '../help';
import type { SkipTest } from '../help';

declare const __VELK_BUILD_TIME__: string | undefined;
import { copyText } from '../platform/copy-text';


/** The file:// address of an absolute path, each segment percent-encoded. */
const fileUrl = (path: string) => `file://${path.split('/').map(encodeURIComponent).join('/')}`;

export const SHELL_PAINTED_EVENT = 'velk:shell-painted';
export { STARTUP_DOC_SETTLED_EVENT } from '../workspace';
/** A performance measure of a start-up task, where the page supports measures with a start. */
function markTask(name: string, began: number): void {
  try {
    performance.measure(`velk:task ${name}`, { start: began, end: performance.now() });
  } catch {
    // an engine without User Timing's measure options keeps no record
  }
}

/** Background work of the start waits for the first note on screen at most this long. */
export const STARTUP_SETTLE_CAP_MS = 3000;

/** A mark at the end of one step of the shell's build, for the start-up timeline. */
function markShellStep(name: string): void {
  performance.mark(`velk:shell-${name}`);
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

function twoFrames(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      setTimeout(resolve, 32);
      return;
    }
    requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
  });
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

export interface VelkAppOptions {
  flags: PlatformFlags;
  invoke?: Invoke;
  doc?: Document;
  prefs?: Preferences;
  /** How long background work of the start waits for the first note at most (ms). */
  startupSettleCapMs?: number;
}

/** The subsystems' contributions from the start: subsystem → its members. */
type ConstructedTable = {
  documents: ReturnType<typeof documentFlowMembers>;
  panes: ReturnType<typeof paneMembers>;
  themes: ReturnType<typeof themeMembers>;
  exports: ReturnType<typeof exportMembers>;
  pluginViews: ReturnType<typeof pluginViewMembers>;
  folderCards: ReturnType<typeof folderCardMembers>;
  shell: ReturnType<typeof shellServiceMembers>;
};

/** The members the subsystems contribute, published on the application object by its constructor. */
export type ConstructedMembers = MembersOf<ConstructedTable>;

/**
 * The subsystems that contribute their members later: when the commands are mounted (in
 * `start`), and the phone layout once it loaded (phones only).
 */
type MountedTable = {
  fileOps: FileOpsMembers;
  sidebarShell: SidebarMembers;
  phone: PhoneMembers;
  auth: ReturnType<typeof installDilmoAuth>;
  images: Omit<ImageOperations, 'uploaders'> & { imageUploaders: ImageOperations['uploaders'] };
  daily: Omit<DailyOperations, 'daily' | 'resolveInboxWorkspace' | 'hasInboxTarget' | 'ensureInboxNote' | 'appendImageToTarget'> & { dailyPlugin: DailyOperations['daily'] };
  uri: ReturnType<typeof installUriLinks>;
  capture: Omit<ReturnType<typeof installCapture>, 'appendCaptureToTarget'> & { createDefaultCaptureWorkspace(): Promise<boolean> };
  files: FilesOperations;
  attachmentViewer: Pick<ReturnType<typeof installAttachmentViewer>, 'showAttachment'>;
  stats: Pick<ReturnType<typeof installStats>, 'updateStats' | 'showStats'>;
  rightPanel: RightPanelHost;
  tags: TagMembers;
};

/** The members the subsystems contribute after the constructor: absent until their subsystem is installed. */
export type MountedMembers = MembersOf<MountedTable>;

// The class states the shell's own members; the subsystems' members come from the tables.
export interface VelkApp extends ConstructedMembers, Partial<MountedMembers> {}

export class VelkApp {
  readonly platform: PlatformFlags;
  /** Present only inside the desktop shell. */
  readonly invoke: Invoke | undefined;
  readonly toasts: ToastHost;
  readonly menus: MenuService;
  readonly activity: ActivityTracker;
  readonly preferences: PreferenceStore;
  /** The theme and appearance in use. */
  readonly themes: ThemeController;
  /** The editors' caret blink: the theme's period and the desktop's setting. */
  readonly caret: CaretBlink;
  /** The theme folder and the operations of the theme lists. */
  readonly themeLibrary: ThemeLibrary;
  /** Open documents, the session record and version history. */
  readonly docs: DocumentManager = new DocumentManager();
  /** The document flow: opening, activating, closing, the editor pane and its chrome. */
  readonly workbench: Workbench;
  /** The command registry: id → record, in registration order. */
  readonly commands: Map<string, CommandRecord>;
  /** Handlers the subsystems register as they land (opening paths, links, captures…). */
  readonly handlers = new HandlerTable();
  /** The Preferences dialog, loaded when first needed. */
  readonly prefsDialog: PreferencesLoader;
  /** Developer hooks (factories other subsystems register for inspection and tests). */
  readonly debug: Record<string, unknown> = {};
  /** The extension slots of the panes' editors (the editor modules fill them as they mount). */
  readonly editorSlots = new EditorSlotSet();
  /** Export methods: context, HTML and Markdown files, PDF, Word, long images, the site, the backup. */
  readonly exports: ExportActions;
  /** Word documents: import (command, drops, attachments), attachment preview, system app. */
  readonly word: WordDocuments;
  /** Every member the subsystems contribute: name → the subsystem that answers it. */
  readonly members = new Map<string, string>();
  /** The window's regions; null while the first-start language chooser stands in for the shell. */
  layout: ShellLayout | null = null;
  /** A paired browser's edit locks of shared notes; null outside LAN-client mode, where there are none. */
  remoteEditing: RemoteEditing | null = null;
  /** The left sidebar with the file tree; null while the first-start language chooser stands in for the shell. */
  sidebar: SidebarShell | null = null;
  /** The update client (`velkApp.updates`) and its title-bar button, dialogs and notes tabs. */
  readonly updates: UpdateManager;
  readonly updateUi: UpdateUi;
  /** Usage counters, the daily report and the feedback service's identity. */
  readonly usage: AppUsage;
  /** The diagnostics recorder's commands, recording button and start-up card. */
  readonly diagnostics: DiagnosticsUi;
  /** The built-in guides, the help commands and the help centre. */
  readonly help: HelpCenter;
  /** The About dialog and page, the experimental features and the open-source notices. */
  readonly aboutDialogs: AboutDialogs;
  /** The app lock (set by the page start-up); null in the LAN client, which has none. */
  lock: AppLock | null = null;
  systemDark = false;
  errorCount = 0;
  private readonly dom: Document;
  /** Display modes and declared types of the properties card. */
  readonly propertyHost = new PropertyHost({
    prefs: () => this.prefs,
    savePrefs: () => this.savePrefs(),
    workspaceId: () => this.workspace?.id ?? null,
    noteName: () => this.doc?.name.replace(/\.[^.]*$/, '') ?? '',
    notify: (message, kind) => void this.toast(message, { kind }),
    views: () => (this.view ? [this.view] : []),
    storage: typeof indexedDB === 'undefined' ? null : kv,
  });
  private readonly registry: CommandRegistry;
  private readonly registryHost: RegistryHost;
  private installed: InstalledCommands | null = null;
  private shellPainted = false;
  private shellRevealed = false;
  private revealShell: () => void = () => {};
  private readonly shellRevealedOnce = new Promise<void>((resolve) => (this.revealShell = resolve));
  private launchFilesSettle: () => void = () => {};
  /** Settles once the desktop shell took the files handed over at launch (at once elsewhere). */
  private readonly launchFilesTaken = new Promise<void>((resolve) => (this.launchFilesSettle = resolve));
  /** The workspace registry and the start-up sequence. */
  readonly workspaces: AppWorkspaces;
  /** Link opening and image addresses for the editors. */
  readonly links: AppLinks;
  /** Every note's links, tags and headings, kept current for the open workspace. */
  readonly metadata = new MetadataCache();
  /** Writes the most-used tags for the capture window; set once quick capture is installed. */
  private captureTags: (() => void) | null = null;
  /** Front-matter keys and values across the workspace, for suggestions and the overview. */
  readonly properties = new PropertyIndex({
    notes: () => this.metadata.cache,
    currentPath: () => {
      const location = this.doc?.location;
      return location?.kind === 'workspace' && location.workspaceId === this.workspace?.id ? location.path : null;
    },
  });
  /** Indexes the current workspace in the background; null outside the desktop program, which has no indexer. */
  indexer: WorkspaceIndexer | null = null;
  /** The full-text index of the current workspace's notes. */
  readonly searchIndex = new SearchIndex();
  /** The replace engine a plugin installs; without one the search tab offers no replace. */
  readonly replaceBridge = new ReplaceBridgeSlot(typeof window === 'undefined' ? null : window);
  private readonly backgroundTasks = new Map<string, Promise<unknown>>();
  /** Set by `start`: settles once the first screen shows its note (restored, handed over or none). */
  private startupSettled: Promise<void> | null = null;
  private readonly startupSettleCapMs: number;
  /** Installed plugins, their registry and the watchdog (loaded after the first paint). */
  pluginPlatform: AppPluginPlatform | null = null;
  /** Storing and inserting images (after `mountCommands`). */
  images: ImageOperations | null = null;
  /** The subsystems the commands install (the search tab: the sidebar); null until then. */
  private readonly mounted: {
    palette: PaletteApi | null;
    fileOps: FileOperations | null;
    dailyNotes: DailyOperations | null;
    attachments: FilesOperations | null;
    searchPanel: SearchPanel | null;
  } = { palette: null, fileOps: null, dailyNotes: null, attachments: null, searchPanel: null };
  /** The palette, command palette, quick open and quick picks; not ready before `mountCommands`. */
  get palette(): PaletteApi {
    return ready(this.mounted.palette, 'palette', 'the command set');
  }
  /** Rename, move, copy, delete and the trash, recent files and favourites; not ready before `mountCommands`. */
  get fileOps(): FileOperations {
    return ready(this.mounted.fileOps, 'fileOps', 'the command set');
  }
  /** Daily notes and shared content; not ready before `mountCommands`. */
  get dailyNotes(): DailyOperations {
    return ready(this.mounted.dailyNotes, 'dailyNotes', 'the command set');
  }
  /** Attachments, drops and imports; not ready before `mountCommands`. */
  get attachments(): FilesOperations {
    return ready(this.mounted.attachments, 'attachments', 'the command set');
  }
  /** The sidebar's search tab; not ready before the sidebar is built. */
  get searchPanel(): SearchPanel {
    return ready(this.mounted.searchPanel, 'searchPanel', 'the sidebar');
  }

  constructor(options: VelkAppOptions) {
    this.platform = options.flags;
    this.startupSettleCapMs = options.startupSettleCapMs ?? STARTUP_SETTLE_CAP_MS;
    this.invoke = options.invoke ?? (isNativeShell() ? platformInvoke : undefined);
    this.dom = options.doc ?? document;
    this.toasts = new ToastHost(this.dom);
    this.menus = new MenuService(this.dom);
    this.activity = new ActivityTracker();
    this.preferences = this.createPreferences(options.prefs);
    this.caret = new CaretBlink({ body: this.dom.body, win: this.dom.defaultView, setBlinkRate: (ms) => this.workbench?.setCaretBlink(ms) });
    this.themes = this.createThemes();
    this.themeLibrary = this.createThemeLibrary();
    this.systemDark = this.themes.systemDark;
    // Desktop documents need the native file commands before the session is restored.
    if (this.invoke && this.platform.isDesktopShell) this.docs.desktopFS = nativeFiles(this.invoke);
    if (isRemoteMode()) {
      this.remoteEditing = new RemoteEditing({
        workspace: (id) => this.docs.workspaces.get(id),
        notice: (message, options) => void this.toast(message, options),
      });
    }
    this.workbench = this.createWorkbench();
    this.workbench.setCaretBlink(this.caret.rate());
    installClipboard(this.editorSlots);
    installLinkExtensions(this.editorSlots);
    this.links = this.createLinks();
    this.handlers.register('openDesktopFile', (path) => this.openDesktopFile(path));
    this.prefsDialog = this.createPrefsDialog();
    this.handlers.register('prefetchPreferences', () => this.prefsDialog.preloadWhenIdle());
    this.registryHost = this.commandHost();
    this.registry = new CommandRegistry(this.registryHost);
    this.commands = this.registry.map;
    this.workspaces = this.createWorkspaces();
    this.help = this.createHelp();
    this.aboutDialogs = this.createAboutDialogs();
    this.handlers.register('openDesktopWorkspace', (path) => this.openDesktopWorkspace(path));
    this.diagnostics = this.createDiagnostics();
    const updates = this.createUpdateClient();
    this.updates = updates.manager;
    this.updateUi = updates.ui;
    this.docs.closeListeners.add((doc) => updates.ui.tabClosed(doc));
    this.usage = this.createUsage();
    configureDiagnostics({ telemetry: () => this.usage.store.snapshot() });
    if (typeof indexedDB !== 'undefined') this.usage.start();
    this.handlers.register('pendingUpdate', () => this.updates);
    this.exports = this.createExports();
    this.word = this.createWord();
    publishMembers(this, this.constructedMembers(), this.members);
  }

  /** The theme controller: the theme and appearance in use. */
  private createThemes(): ThemeController {
    return new ThemeController(this.dom, {
      invoke: this.platform.isDesktopApp ? this.invoke : undefined,
      prefs: this.preferences.prefs,
      savePrefs: () => this.savePrefs(),
      english: () => uiLanguage() !== 'zh',
      confirm: (title, body, label) => this.confirm(title, body, label),
      // Once the shell is on view, ahead of the first note: its editor then styles once.
      afterPaint: (work) => void this.runBackgroundTask('theme adaptation', async () => work(), 'shell'),
      extraThemes: () => this.themeLibrary.loadExtraThemes(),
      setDiagramMode: (dark) => void setDiagramAppearance(dark ? 'dark' : 'light'),
      setCaretBlink: (ms) => this.caret.setTheme(ms),
    });
  }

  /** The theme folder and the operations of the theme lists. */
  private createThemeLibrary(): ThemeLibrary {
    return appThemeLibrary(
      {
        prefs: this.preferences.prefs,
        savePrefs: () => this.savePrefs(),
        events: this.dom.defaultView ?? new EventTarget(),
        reloadThemes: () => this.themes.loadThemes(),
        themes: () => this.themes.themes,
        selectTheme: (id) => this.selectTheme(id),
        english: () => uiLanguage() !== 'zh',
        confirm: (title, body, label, danger) => this.confirm(title, body, label, danger === true),
        toast: (message, options) => void this.toast(message, options),
      },
      this.platform.isDesktopShell ? this.invoke : undefined,
    );
  }

  /** The document flow over the shell's notices, menus, commands and editor hosts. */
  private createWorkbench(): Workbench {
    return new Workbench(
      appWorkbenchHost({
        docs: this.docs,
        document: this.dom,
        prefs: () => this.prefs,
        savePrefs: () => this.savePrefs(),
        toast: (message, options) => this.toast(message, options),
        error: (error) => this.error(error),
        shortcut: (name) => this.shortcut(name),
        desktop: this.invoke !== undefined && this.platform.isDesktopShell,
        isPhone: this.platform.isPhone,
        openMenu: (items, anchor) => void this.menus.open(items, anchor),
        commands: () => (this.registry ? commandAccess(this.registry, (key) => this.shortcutLabel(key)) : null),
        editorHost: (pane) => ({
          ...this.propertyHost.editorHost(),
          ...this.links.editorHost(pane),
          propertySuggest: (request) => this.propertySuggest(request),
          imageWidthHabit: () => (this.prefs.imageCustomWidth > 0 ? this.prefs.imageCustomWidth : null),
          rememberImageWidth: (width) => {
            this.prefs.imageCustomWidth = width;
            this.savePrefs();
          },
          openMenu: (items, anchor) => void this.menus.open(items, anchor),
          pickImage: async (options) => (this.images ? this.images.pickWorkspaceImage(options.currentSrc ?? '', options.multiple === true, options.gallery === true) : null),
          pickExternalImage: async () => {
            const [file] = this.images ? await this.images.pickLocalImageFiles() : [];
            return file && this.images ? this.images.storeImage(file, file.name) : null;
          },
        }),
        editorDrops: () => this.editorDrops(),
        editorConfig: () => this.editorConfig(),
        paneCreated: (pane) => this.paneCreated(pane),
        tabDetail: (doc) => this.workspaces.tabDetail(doc),
        renamePath: (workspaceId, path, name) => this.fileOps.renamePathTo(workspaceId, path, name, false),
        ...(this.remoteEditing ? remoteEditingHooks(this.remoteEditing) : {}),
      }),
    );
  }

  /** Link opening and image addresses for the editors. */
  private createLinks(): AppLinks {
    return new AppLinks({
      bench: this.workbench,
      metadata: this.metadata,
      indexedWorkspace: () => this.indexer?.workspace ?? null,
      desktopFS: () => this.docs.desktopFS,
      desktop: this.invoke !== undefined && this.platform.isDesktopShell,
      openExternalFile: async (path) => void (this.invoke && (await callNative(this.invoke, 'open_external_file', { path }))),
      openExternal: (url) => openExternalUrl(url, this.dom.defaultView ?? window),
      openOther: async (url) => {
        if (!isNativeShell()) return false;
        await openUrl(url);
        return true;
      },
      runActionLink: (url) => this.runActionLink(url),
      notify: (message, kind) => void this.toast(message, { kind }),
      linkFormat: () => (this.prefs.linkFormat === 'wikilink' ? 'wikilink' : 'markdown'),
      views: () => [this.workbench.pane?.view, this.workbench.split?.pane?.view].filter((v): v is EditorView => v !== undefined),
      searchHits: (query, limit) => this.searchIndex.search(query, limit).hits.map((hit) => hit.path),
    });
  }

  /** The Preferences dialog and the hosts of its pages. */
  private createPrefsDialog(): PreferencesLoader {
    return new PreferencesLoader({
      document: this.dom,
      views: () => this.pluginPlatform?.views ?? null,
      platform: this.platform,
      invoke: this.invoke,
      prefs: () => this.prefs,
      savePrefs: () => this.savePrefs(),
      applyPreferences: () => this.applyPreferences(),
      toast: (message, options) => void this.toast(message, options),
      confirm: (title, body, label, danger) => this.confirm(title, body, label, danger),
      prompt: (title, label, initial, options) => this.prompt(title, label, initial, options),
      setAppearance: (mode) => this.setAppearance(mode),
      applyKeymap: () => void this.applyKeymap(),
      openWorkspace: () => this.workspace,
      extend: (host) => {
        if (this.lock) host.lock = this.lock;
        host.closePreferences = () => void this.prefsDialog.current().then((opener) => opener.close());
        host.resetUsageBaseline = () => void this.usage.resetBaseline();
        host.aboutPage = () => this.aboutDialogs.buildPage({ settings: true });
        host.themes = themePanelHost(this.themes, this.themeLibrary, this.dom, (accept, multiple) => chooseFiles(accept, multiple, undefined, this.dom));
        host.plugins = () => import('../plugins/market/app-market').then((m) => m.buildPluginsPage(this, host));
        host.themeMarket = () => void import('../themes/market/app-theme-market').then((m) => m.openThemeMarket(this, host.document));
        host.runCommand = (id) => this.pluginPlatform?.registry.executeCommandById(id) ?? false;
        host.captureWorkspace = () => this.mounted.dailyNotes?.resolveInboxWorkspace() ?? null;
        host.chooseCaptureDestination = () => this.handlers.call('chooseCaptureWorkspace', 'the capture destination row');
        host.createCaptureDestination = () => (this as VelkApp).createDefaultCaptureWorkspace?.() ?? Promise.resolve(false);
        host.hotkeys = {
          commands: () => [...this.registry.commands()].map((r) => ({ id: r.id, title: uiText(r.id, r.label), defaultKey: r.defaultKey, altKeys: r.altKeys ?? [] })),
        };
        host.builtinPlugins = () => this.builtinHost ?? null;
      },
    });
  }

  /** The workspace registry and the start-up sequence over the document flow. */
  private createWorkspaces(): AppWorkspaces {
    return new AppWorkspaces({
      docs: this.docs,
      document: this.dom,
      ...(this.invoke ? { invoke: this.invoke } : {}),
      flags: this.platform,
      prefs: () => this.prefs,
      savePrefs: () => this.savePrefs(),
      toast: (message, options) => this.toast(message, options),
      error: (error) => this.error(error),
      flow: {
        activate: (doc) => this.workbench.activate(doc),
        park: () => {
          this.workbench.stash();
          this.workbench.showBlank();
        },
        showBlank: () => this.workbench.showBlank(),
        busy: () => this.workbench.switching,
        saveSplit: (workspaceId) => this.workbench.split?.save(workspaceId),
        restoreSplit: async (workspaceId) => this.workbench.split?.restore(workspaceId),
      },
      loadNote: (workspace, path) => this.docs.openLocation({ kind: 'workspace', workspaceId: workspace.id, path }),
      whenShellRevealed: () => this.shellRevealedOnce,
      launchFilesTaken: () => this.launchFilesTaken,
      mayRestore: (doc) => this.workbench.mayRestore(doc),
      clearOpeningGuard: () => this.workbench.guard.clear(),
      currentChanged: (workspace) => {
        this.workbench.workspace = workspace;
        this.sidebar?.setWorkspace(workspace);
        this.mounted.searchPanel?.tab.setWorkspace(workspace.id);
        this.workbench.update();
        this.indexWorkspace(workspace);
        if (workspace.kind === 'folder' && !workspace.ephemeral) this.mounted.fileOps?.host.recent.addFolder(workspace.id, workspace.name);
      },
      sidebar: {
        showFiles: () => this.sidebar?.showFiles(),
        reveal: (path) => void this.sidebar?.revealFolder(path),
        refresh: () => this.sidebar?.refresh(),
      },
      workArea: () => this.layout?.workArea ?? null,
      reload: () => this.dom.defaultView?.location.reload(),
      guides: { install: () => this.help.startupInstall(), prepareFirstRun: () => this.help.prepareFirstRun() },
    });
  }

  /** The built-in guides and the help centre. */
  private createHelp(): HelpCenter {
    return createHelpCenter({
      document: this.dom,
      docs: this.docs,
      workbench: this.workbench,
      markers: { get: (key) => kv.get(key), set: (key, value) => kv.set(key, value) },
      library: () => this.workspaces.registry.library,
      confirm: (title, message, label) => this.confirm(title, message, label),
      success: (message) => void this.toast(message, { kind: 'success' }),
      error: (error) => this.error(error),
      openExternal: (address) => void openExternalUrl(address, this.dom.defaultView ?? window),
    });
  }

  /** The About dialog and page. */
  private createAboutDialogs(): AboutDialogs {
    return new AboutDialogs({
      document: this.dom,
      flags: this.platform,
      version: () => this.updates.state.current || BUILT_IN_VERSION,
      buildTime: typeof __VELK_BUILD_TIME__ === 'string' ? __VELK_BUILD_TIME__ : null,
      run: (id) => void this.registry.run(id),
      prefs: () => this.prefs,
      savePrefs: () => this.savePrefs(),
      openExternal: (address) => void openExternalUrl(address, this.dom.defaultView ?? window),
      openFeedback: () => void this.openFeedback(),
      modal: (options) => modal(options, this.dom),
      // The plugin market's download sources: loopback stand-ins in test builds.
      routes: aboutRoutes(async () => (await appPluginMarket(this, this.dom.defaultView ?? window)).deps.sources, () => networkSetting(this.prefs)),
    });
  }

  /** The diagnostics recorder's commands, recording button and start-up card. */
  private createDiagnostics(): DiagnosticsUi {
    return connectDiagnostics({
      document: this.dom,
      invoke: this.invoke,
      nativeShell: this.platform.isDesktopShell,
      doc: () => this.doc,
      view: () => this.view,
      workspace: () => this.workspace,
      prefs: () => this.prefs,
      theme: () => this.themes.currentTheme().id,
      statusBar: () => this.layout?.statusRight ?? null,
      toast: (content, options) => this.toast(content, options),
      openMenu: (items, anchor) => void this.menus.open(items, anchor),
      prompt: (title, label, initial, options) => this.prompt(title, label, initial, options),
      onIndexProgress: (listener) => void this.metadata.on('index-progress', listener),
      indexedFiles: () => this.indexer?.noteCount() ?? null,
    });
  }

  /** Usage counters and the feedback service's identity. */
  private createUsage(): AppUsage {
    return new AppUsage({
      document: this.dom,
      flags: this.platform,
      invoke: this.invoke,
      kv: { get: (key) => kv.get(key), set: (key, value) => kv.set(key, value), delete: (key) => kv.delete(key) },
      usageEnabled: () => this.prefs.privacyUsageStats !== false,
      version: () => this.updates.state.current,
    });
  }

  /** The export actions over the active note, the themes and the platform's save and print routes. */
  private createExports(): ExportActions {
    return new ExportActions({
      doc: () => this.doc,
      stash: () => this.stash(),
      workspace: () => this.workspace,
      workspaceById: (id) => this.docs.workspaces.get(id) ?? null,
      prefs: () => this.prefs,
      themes: () => this.themes.themes,
      preferredMode: () => this.themes.preferredMode(),
      pluginViewShown: () => this.registryHost.state?.pluginViewShown?.() ?? false,
      toast: (message, options) => this.toast(message, options),
      document: this.dom,
      preferShare: this.platform.isIOS,
      savePrefs: () => this.savePrefs(),
      resolveLink: (target, sourcePath) => this.metadata.getFirstLinkpathDest(target, sourcePath)?.path ?? null,
      pdfRoute: pdfRouteFor(this.platform, androidExportBridge()),
      android: androidExportBridge(),
      invoke: this.platform.isDesktopApp ? this.invoke : undefined,
      chooseSavePath: (defaultPath) => dialog.save({ defaultPath, filters: [{ name: 'PDF', extensions: ['pdf'] }] }),
      handheld: this.platform.isPhone || this.platform.isTablet,
    });
  }

  /** Word documents: import, preview and the system app. */
  private createWord(): WordDocuments {
    return wordDocuments({
      workspace: () => this.workspace,
      selectedFolder: () => this.sidebar?.selectedDirectory() ?? '',
      prefs: () => this.prefs,
      toast: (message, options) => void this.toast(message, options),
      uniquePath: (workspace, folder, name) => this.docs.uniquePath(workspace, folder, name),
      openNote: (path) => this.workspace && this.workbench.openWorkspaceFile(this.workspace.id, path),
      refreshSidebar: () => void this.sidebar?.refresh(),
      document: this.dom,
      openExternal: (url) => openExternalUrl(url),
      invoke: this.platform.isDesktopApp && this.invoke ? this.invoke : undefined,
    }, (accept, multiple) => chooseFiles(accept, multiple, undefined, this.dom));
  }

  /** The update client with its title-bar button, dialogs and release-notes tabs. */
  private createUpdateClient(): ReturnType<typeof createUpdates> {
    return createUpdates({
      document: this.dom,
      flags: this.platform,
      invoke: this.invoke,
      prefs: () => this.prefs,
      savePrefs: () => this.savePrefs(),
      toast: (content, options) => this.toast(content, options),
      modal: (options, doc) => modal(options, doc ?? this.dom),
      titlebar: () => this.layout?.titlebar ?? null,
      openExternal: (address) => void openExternalUrl(address),
      openNotesTab: (title, body, activate) => {
        const doc = this.docs.createUntitled(body, title, { transient: true });
        if (activate) void this.workbench.activate(doc);
        else this.workbench.update();
        return doc;
      },
      openReleasesHelp: () => void this.openDocPage('releases').catch(() => openExternalUrl(UPDATE_SOURCES.releasesPage)),
      flushSession: () => this.flushSession(),
      hasUnsavedContent: () => this.docs.docs.some((d) => d.loaded && !d.transient && d.text !== d.savedText),
      kv: { get: (key) => kv.get(key), set: (key, value) => kv.set(key, value), delete: (key) => kv.delete(key) },
    });
  }

  /** The live preferences and the page-wide steps that apply them. */
  private createPreferences(stored: Preferences | undefined): PreferenceStore {
    const host: ApplyHost = {
      invoke: this.platform.isDesktopApp ? this.invoke : undefined,
      document: this.dom,
      isPhoneLayout: () => this.platform.isPhone,
      placeStatusBar: (fullWidth) => this.layout?.statusbar.classList.toggle('is-full-width', fullWidth),
      applyTheme: () => this.themes.applyThemePreference(),
      setPerfWatchdog: (on) => this.pluginPlatform?.watchdog.setEnabled(on),
      showSidebar: (visible) => {
        if (this.sidebar && this.sidebar.element.hidden === visible) setSidebarOpen(this, this.sidebar, visible, false);
      },
      selectSidebarTab: (tab) => {
        if (this.sidebar && isSidebarTab(tab) && this.sidebar.tab !== tab) this.sidebar.setTab(tab, { skipRefresh: this.sidebar.element.hidden });
      },
    };
    const prefs = stored ?? loadPreferences({ hasNativeBridge: this.invoke !== undefined });
    return new PreferenceStore(host, {}, prefs);
  }

  /** Publishes members a subsystem contributes when the commands are mounted. */
  private publish(table: Partial<MountedTable>): void {
    publishMembers(this, table, this.members);
  }

  /** The members the subsystems contribute from the start (the table of `ConstructedMembers`). */
  private constructedMembers(): ConstructedTable {
    return {
      documents: documentFlowMembers(this.workbench, { remote: () => this.remoteEditing }),
      panes: paneMembers(this.workbench),
      themes: themeMembers(this.themes, this.themeLibrary, {
        chooseFiles: (accept, multiple) => chooseFiles(accept, multiple, undefined, this.dom),
        openPreferences: (page) => this.openPreferences(page),
      }),
      exports: exportMembers(this.exports, this.word, {
        prefs: () => this.prefs,
        editorState: () => this.view?.state ?? null,
        noteName: () => (this.doc && this.doc.location.kind !== 'untitled' ? this.doc.name : null),
        run: (id) => this.run(id),
        openPathInSystemApp: (workspaceId, path, options) => {
          return ready(this.mounted.attachments, 'openAttachmentInSystemApp', 'the command set').openPathInSystemApp(workspaceId, path, options);
        },
      }),
      pluginViews: pluginViewMembers({
        views: () => this.pluginPlatform?.views ?? null,
        sdkHost: () => this.pluginPlatform?.registry.sdkHost ?? null,
        doc: () => this.doc,
      }),
      folderCards: folderCardMembers({
        folderCards: () => this.pluginPlatform?.folderCards ?? null,
        folderClickOpensCards: () => this.pluginPlatform?.folderClickOpensCards() ?? false,
      }),
      shell: shellServiceMembers({
        workbench: this.workbench,
        metadata: this.metadata,
        handlers: this.handlers,
        invoke: this.platform.isDesktopShell ? this.invoke : undefined,
        recent: () => this.mounted.fileOps?.host.recent.items ?? [],
        downloadFailed: (message) => this.updateUi.downloadFailed(message),
        resetUsageBaseline: () => this.usage.resetBaseline(),
      }),
    };
  }

  /** The feedback dialog (`help.feedback`). */
  openFeedback(): Promise<void> {
    return openAppFeedback({
      document: this.dom,
      invoke: this.platform.isDesktopShell ? this.invoke : undefined,
      usage: this.usage,
      storage: localStorageOrNull(),
      toast: (content, options) => this.toast(content, options),
      chooseImages: () => chooseFiles('image/*', true, undefined, this.dom),
      version: this.updates.state.current,
    });
  }

  // The built-in guides (the help centre's, on the application object).
  installGuides = (workspace: Workspace, skip?: SkipTest) => this.help.installGuides(workspace, skip);
  installGuideAssets = (workspace: Workspace) => this.help.installGuideAssets(workspace);
  resetGuides = (workspace: Workspace) => this.help.resetGuides(workspace);
  resetBuiltinDocs = () => this.help.resetBuiltinDocs();
  openHelpCenter = () => this.help.openHelpCenter();
  openDocPage = (topic: string, newTab?: boolean) => this.help.openDocPage(topic, newTab);
  openDocPath = (path: string, newTab?: boolean) => this.help.openDocPath(path, newTab);
  refreshSeededDocs = (workspace: Workspace) => this.help.refreshSeededDocs(workspace);
  openGuide = (name: string, text: string, folder?: string) => this.help.openGuide(name, text, folder);
  firstRun = () => this.workspaces.startup.firstRun(null);
  about = () => this.aboutDialogs.about();
  toggleExperimentalMode = () => this.aboutDialogs.toggleExperimentalMode();
  docTopicPath = (topic: string) => this.help.docTopicPath(topic);
  pluginGuidePath = (pluginId: string) => this.help.pluginGuidePath(pluginId);

  /** Starts the update client and brings back release notes (once, after the reveal). */
  startUpdates(): void {
    this.usage.scheduleReport();
    void this.runBackgroundTask('updates', async () => {
      await this.updates.init();
      await this.updateUi.restoreUpdateNotes();
      await this.updateUi.showUpgradeNotesOnce(localStorageOrNull());
    });
  }

  private commandHost(): RegistryHost {
    const f = this.platform;
    return {
      platform: {
        nativeShell: f.isDesktopShell,
        desktopApp: f.isDesktopApp,
        linux: f.isLinux,
        apple: f.isApple,
        mobile: f.isMobileUA,
        iOS: f.isIOS,
        standalone: f.isStandalone,
      },
      toast: (message, options) => void this.toast(message, options),
      invoke: this.invoke,
      // Plugin commands in the palette and menus; a key is shown only when it is a key text.
      pluginCommands: () => this.pluginCommands().map(({ hotkey, ...command }) => (typeof hotkey === 'string' ? { ...command, hotkey } : command)),
      keymap: () => this.prefs.keymap,
      state: {
        editorViewShown: () => this.activeEditorPane() != null,
        editorEditable: () => this.activeEditorPane()?.editor.view.state.readOnly === false,
        tableWidgetShown: () => this.activeEditorPane()?.editor.view.dom.querySelector('.md-table-wrap') != null,
        ...workbenchState(this.workbench),
        blockAtCursor: () => this.withActiveState(blockKindAt) ?? null,
        cursorOnTask: () => this.withActiveState(cursorOnTask) ?? false,
        inOrderedList: () => this.withActiveState(inOrderedList) ?? false,
        hasRemoteImages: () => this.withActiveState((state) => hasRemoteImages(state.doc.toString())) ?? false,
        isOutlineNote: () => this.activeEditorPane()?.editor.outlineRequested ?? false,
        outlineHasStrayItems: () => (this.activeEditorPane()?.editor.outlineRequested ?? false) && (this.withActiveState(linesOffOutline) ?? 0) > 0,
        pluginEnabled: (id) => id === EDITING_TOOLBAR_PLUGIN && this.builtinEnabled(id, true),
        toolbarRowShown: (row) => this.toolbars?.rowShown(row) ?? false,
        canLock: () => this.lock?.canLock() ?? false,
        isLocked: () => this.lock?.locked() ?? false,
        canFullscreen: () => canFullscreen(this.dom),
        preference: (key) => (this.prefs as unknown as Record<string, unknown>)[key],
        hasImportedTheme: () => this.themeLibrary.imported.length > 0 || this.themeLibrary.folderThemes.length > 0,
        viewChecked: (id) => viewCommandChecked(this.viewCommandHost(), id) ?? false,
      },
      cycleTab: (step) => void this.workbench.cycle(step),
      jumpToTab: (n) => void this.workbench.jump(n - 1),
      closePopupMenu: () => this.menus.close(),
      openPreferences: (tab) => void this.openPreferences(tab),
      editorReadOnly: () => this.activeEditorPane()?.editor.view.state.readOnly ?? false,
      focusEditor: () => this.activeEditorPane()?.editor.focus(),
      persistSession: () => this.flushSession(),
      closeWindow: () => (this.invoke ? windowOperations(this.invoke).close() : undefined),
      noteCommand: (entry) => void noteCommand(entry.command, entry.ms),
      noteUsage: (event, fields) => this.usage.store.record(event, fields),
      document: this.dom,
    };
  }

  /** The active pane's editor and whether its document is read-only; null before a document is shown. */
  activeEditorPane(): ReadingModePane | null {
    const pane = this.workbench.activeEditorPane();
    if (!pane) return null;
    const doc = this.workbench.doc;
    return { editor: pane.editor, locked: doc !== null && this.workbench.isReadonly(doc) };
  }

  /** Image files and tree items dropped or pasted onto an editor: stored and linked for its note. */
  /** What every editor of the application is built with: its extension slots and the page's experimental flags. */
  editorConfig(): EditorConfig {
    return { slots: this.editorSlots, experimental: experimentalFlags() };
  }

  private editorDrops(): Pick<EditorCallbacks, 'onFiles' | 'onItemDrop'> {
    return {
      onFiles: (view, files, position, kind) => {
        const pictures = files.filter((f) => f.type.startsWith('image/') || mimeOf(f.name) !== '');
        const images = this.images;
        const intoGallery = kind === 'paste' && pictures.length && images
          ? pasteFilesIntoGallery(view, pictures, { store: (file) => images.storeImage(file, file.name), confirm: (title, body, label) => this.confirm(title, body, label) })
          : null;
        if (intoGallery) {
          void intoGallery.catch((error) => this.error(error));
          return true;
        }
        const files_ = this.mounted.attachments;
        if (!files_ || !files.some((f) => /\.(md|markdown|mdown|mkd|txt)$/i.test(f.name) || f.type.startsWith('image/') || mimeOf(f.name) !== '')) return false;
        void files_.insertFiles(view, files, position).catch((error) => this.error(error));
        return true;
      },
      onItemDrop: (view, item, position) => this.mounted.attachments?.insertTreeItemLink(view, item, position) ?? false,
    };
  }

  /** Downloads the active note's remote images into its image folder and points the note at them. */
  private downloadRemoteImages(): Promise<boolean> {
    const invoke = this.platform.isDesktopShell ? this.invoke : undefined;
    return downloadRemoteImagesCommand({
      hasDocument: () => this.doc !== null,
      view: () => this.activeEditorPane()?.editor.view ?? null,
      target: () => {
        const doc = this.doc;
        const location = doc?.location;
        if (!doc || location?.kind !== 'workspace') return null;
        const workspace = this.docs.workspaces.get(location.workspaceId);
        if (!workspace) return 'missing';
        const key = this.prefs.imageFrontMatterKey.trim() || 'typora-copy-images-to';
        const value = this.metadata.getFileCache(location.path)?.frontmatter?.[key];
        const copyTo = typeof value === 'string' && value.trim() ? value.trim() : undefined;
        return { workspace, docPath: location.path, docName: doc.name, ...(copyTo ? { copyTo } : {}) };
      },
      fetch: (url) => (invoke ? callNative(invoke, 'fetch_remote_image', { url }) : httpFetchImage(url)),
      store: (file, target) => {
        if (!this.images) throw new Error('images are not ready');
        return this.images.storeImageFor(file, { ...target, sourceName: file.name, allowRoot: true, localOnly: true });
      },
      save: () => this.workbench.save(),
      refresh: () => {
        this.dom.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
        this.sidebar?.refresh();
      },
      notify: (message, kind, timeout) => void this.toast(message, { kind, ...(timeout ? { timeout } : {}) }),
    });
  }

  private withActiveState<T>(read: (state: EditorState) => T): T | undefined {
    const view = this.activeEditorPane()?.editor.view;
    return view ? read(view.state) : undefined;
  }

  get prefs(): Preferences {
    return this.preferences.prefs;
  }

  savePrefs(): void {
    this.preferences.savePrefs();
  }

  applyPreferences(): void {
    this.preferences.applyPreferences();
    this.workbench.preferencesChanged();
  }

  /** Registers every application command and binds the keyboard routing (once). */
  mountCommands(): InstalledCommands {
    if (this.installed) return this.installed;
    const installed = installCommands(this.registryHost, this.registry);
    this.installed = installed;
    this.workspaces.installCommands(installed.registry);
    const app = this;
    installEditingCommands(installed.registry, {
      activePane: () => this.activeEditorPane(),
      get prefs() {
        return app.prefs;
      },
      savePrefs: () => this.savePrefs(),
      root: this.dom.documentElement,
    }, (id, run) => editingAction(installed.registry, this.registryHost, id, run));
    const inserts = installInsertCommands(installed.registry, {
      activeView: () => this.activeEditorPane()?.editor.view ?? null,
      prefs: () => this.prefs,
      toast: (message, options) => this.toast(message, options),
      menu: (items, anchor) => this.menus.open(items, anchor),
      closeMenu: () => this.menus.close(),
      measureImage: measureNaturalWidth,
      document: this.dom,
    }, (id, run) => editingAction(installed.registry, this.registryHost, id, run));
    this.registryHost.tableSizeFlyout = inserts.tableSizeFlyout;
    installHighlightTrigger(this.editorSlots, (items, anchor) => this.menus.open(items, anchor));
    wireDocuments(
      this.docs,
      {
        toast: (message, options) => void this.toast(message, options),
        confirm: (o) => this.confirm(o.title, o.body, o.confirmLabel, o.danger === true),
        prompt: (o) => this.prompt(o.title, o.label, o.value ?? '', { placeholder: o.placeholder, confirmLabel: o.confirmLabel }),
        editor: () => this.workbench.editorAccess(),
        workspace: () => null,
      },
      {
        commands: {
          add: (id, title, run, options) => void installed.registry.add(id, title, run, options),
          setAction: (id, run) => installed.registry.setAction(id, run),
        },
      },
    );
    installWorkbenchCommands(installed.registry, this.workbench);
    const fileOps = installFileOperations(this, { setAction: (id, run) => installed.registry.setAction(id, run), state: this.registryHost.state!, host: this.registryHost });
    this.mounted.fileOps = fileOps.operations;
    this.publish({ fileOps: fileOps.members });
    this.installLinkAwareRename(fileOps.operations);
    this.mountNotesExtras(installed);
    installed.registry.setAction('app.preferences', () => void this.openPreferences());
    installed.registry.setAction('app.lockNow', () => this.lock?.lockNow());
    installViewCommands(installed.registry, this.viewCommandHost());
    // For the test build's command sweep: ids whose owner never set an action.
    this.debug.unboundCommands = () => [...this.registry.map].filter(([, record]) => isUnboundAction(record.run)).map(([id]) => id);
    installDiagnosticsCommands(installed.registry, this.diagnostics);
    installUpdateCommands(installed.registry, this.updateUi);
    installed.registry.setAction('help.feedback', () => void this.openFeedback());
    this.publish({ auth: installDilmoAuth(this, installed.registry, this.dom) });
    this.help.installCommands(installed.registry);
    installed.registry.setAction('help.about', () => void this.about());
    installed.registry.setAction('view.focusFiles', () => this.sidebar?.focusTree());
    installed.registry.setAction('edit.searchFiles', () => this.mounted.searchPanel?.show(true));
    installed.registry.setAction('view.search', () => this.mounted.searchPanel?.show(false));
    if (this.sidebar) {
      this.publish({ sidebarShell: sidebarMembers(this, this.sidebar) });
      installSidebarShell(this, this.sidebar, installed.registry, this.registryHost.state!, { showSearch: () => this.mounted.searchPanel?.show(false) });
    }
    installed.registry.setAction('file.nextFile', () => void this.sidebar?.openAdjacentFile(1));
    installed.registry.setAction('file.prevFile', () => void this.sidebar?.openAdjacentFile(-1));
    this.mountOutlineNotes(installed);
    this.mountLinksAndStats(installed);
    installSavingCommands(installed.registry, this.workbench.saving);
    bindExportCommands(installed.registry, this.exports);
    installed.registry.setAction('file.importDocx', () => this.word.importDocxPick());
    this.mounted.palette = installPalette(installed.registry, {
      mobile: this.platform.isMobileUA,
      apple: this.platform.isApple,
      themes: () => ({ list: this.themes.themes, current: this.themes.currentTheme().id }),
      setTheme: (id) => this.setTheme(id),
      documents: () => this.docs.docs,
      activeDocument: () => this.doc,
      activate: (doc) => this.workbench.activate(doc),
      workspace: () => this.workspace,
      openWorkspaceFile: (workspaceId, path) => this.workbench.openWorkspaceFile(workspaceId, path),
      recentFiles: () => this.registryHost.recentFiles?.() ?? [],
    });
    installSlashMenu(this.editorSlots, {
      registry: installed.registry,
      prefs: () => this.prefs,
      outline: () => this.activeEditorPane()?.editor.outlineRequested ?? false,
      apple: this.platform.isApple,
      enabled: () => this.builtinEnabled(SLASH_PLUGIN_ID, false),
    });
    installed.registry.setAction('edit.emoji', editingAction(installed.registry, this.registryHost, 'edit.emoji', () => insertEmoji(() => this.view, this.dom)));
    const clipboardHost = {
      clipboard: browserClipboard(),
      notify: (message: string, kind: 'info' | 'success' | 'error') => void this.toast(message, { kind }),
      keyLabel: (id: string) => this.shortcutLabel(id === 'edit.pastePlain' ? 'Mod-Shift-v' : 'Mod-v'),
      storeFiles: (view: EditorView, files: File[]) => this.editorDrops().onFiles?.(view, files, null, 'paste') ?? false,
      renderHtml: this.exports ? (markdown: string) => this.exports!.clipboardHtml(markdown) : undefined,
    };
    const onView = (run: (view: EditorView) => Promise<boolean>) => () => {
      const view = this.view;
      return view ? run(view) : undefined;
    };
    installed.registry.setAction('edit.paste', editingAction(installed.registry, this.registryHost, 'edit.paste', onView((view) => pasteCommand(view, clipboardHost, false))));
    installed.registry.setAction('edit.pastePlain', editingAction(installed.registry, this.registryHost, 'edit.pastePlain', onView((view) => pasteCommand(view, clipboardHost, true))));
    installed.registry.setAction('edit.copyMarkdown', onView((view) => copyMarkdownCommand(view, clipboardHost)));
    installed.registry.setAction('export.copyHtml', onView((view) => copyHtmlCommand(view, clipboardHost)));
    installed.registry.setAction('edit.copyLine', onView((view) => copyLineCommand(view, clipboardHost)));
    installed.registry.setAction('gallery.combine', editingAction(installed.registry, this.registryHost, 'gallery.combine', onView(async (view) => {
      if (groupImagesIntoGallery(view)) return true;
      this.toast(pairText('光标所在处没有连续的两张以上图片。', 'Put the cursor on one of two or more images in a row.'), { kind: 'info' });
      return false;
    })));
    installed.registry.setAction('gallery.insert', editingAction(installed.registry, this.registryHost, 'gallery.insert', onView(async (view) => insertEmptyGallery(view))));
    installTableCommands(installed.registry, {
      activeView: () => this.activeEditorPane()?.editor.view ?? null,
      get prefs() {
        return app.prefs;
      },
      savePrefs: () => this.savePrefs(),
      root: this.dom.body ?? this.dom.documentElement,
      toast: (message, options) => void this.toast(message, options),
      openMenu: (items, at) => void this.menus.open(items, at),
    });
    this.bindEditorMenus(installed.registry);
    this.mountToolbars(installed.registry);
    return installed;
  }

  /** Images and daily notes, and their operations on the application object under their names. */
  private mountNotesExtras(installed: InstalledCommands): void {
    const images = installImages(this, { setAction: (id, run) => installed.registry.setAction(id, run) }, this.dom);
    const daily = installDailyNotes(this, images, this.dom);
    this.images = images;
    this.mounted.dailyNotes = daily;
    const { uploaders, ...imageMethods } = images;
    this.publish({ images: { ...imageMethods, imageUploaders: uploaders } });
    // The capture destination's members are the capture intake's (below); appending to a
    // target goes through the daily notes' form, which the intake routes through its queue.
    const { daily: plugin, resolveInboxWorkspace: _resolve, hasInboxTarget: _has, ensureInboxNote: _ensure, appendImageToTarget: _image, appendCaptureToTarget: _append, ...dailyMethods } = daily;
    this.publish({
      daily: {
        ...dailyMethods,
        dailyPlugin: plugin,
        appendCaptureToTarget: (target: InboxTarget, heading: string, lines: readonly string[]) => daily.appendCaptureToTarget(target, heading, lines),
      },
    });
    this.handlers.register('addSharedContent', (text) => daily.addSharedContent(text));
    this.publish({ uri: installUriLinks(this as this & typeof dailyMethods, this.dom) });
    const capture = installCapture(this as this & typeof dailyMethods, images, daily, { setAction: (id, run) => installed.registry.setAction(id, run) }, this.dom);
    this.captureTags = capture.publishCaptureTags;
    const { appendCaptureToTarget: _intakeAppend, ...captureMethods } = capture;
    this.publish({
      capture: {
        ...captureMethods,
        /** Makes the default notes folder and sends captures there; false when it could not be made. */
        createDefaultCaptureWorkspace: async () => {
          const workspace = await this.createDefaultVault();
          if (!workspace) return false;
          capture.setInboxWorkspace(workspace);
          return true;
        },
      },
    });
    const files = installFiles(this, images, { setAction: (id, run) => installed.registry.setAction(id, run) }, this.dom);
    this.mounted.attachments = files;
    this.publish({ files });
    this.handlers.register('openDroppedPaths', (items, point) => files.openDroppedPaths(items, point));
    this.handlers.register('dropTreeItemAt', (item, point) => files.dropTreeItemAt(item, point));
    installed.registry.setAction('image.downloadRemote', () => this.downloadRemoteImages().catch((error) => this.error(error)));
    const viewer = installAttachmentViewer(this, files, this.dom);
    this.publish({ attachmentViewer: { showAttachment: viewer.showAttachment } });
  }

  /** The word count and document properties, the right panel with its links, broken links and tags. */
  private mountLinksAndStats(installed: InstalledCommands): void {
    if (!this.layout) return;
    this.metadata.on('changed', () => this.properties.invalidate());
    this.metadata.on('resolved', () => this.properties.invalidate());
    const stats = installStats(this, this.layout.statusRight, {
      lightMode: () => isLightMode(this.dom.documentElement),
      modal: (options) => modal(options, this.dom),
    });
    this.publish({ stats: { updateStats: stats.updateStats, showStats: stats.showStats } });
    installed.registry.setAction('file.properties', () => void stats.showStats());
    installed.registry.setAction('file.propertiesOverview', () => showPropertiesOverview({
      document: this.dom,
      rows: () => this.propertyOverview(),
      userTypes: () => this.propertyHost.propertyTypes(),
      open: (path) => void (this.workspace && this.workbench.openWorkspaceFile(this.workspace.id, path)),
      modal: (options) => modal(options, this.dom),
    }));
    const right = installRightPanel(this, this.layout.rightColumn, this.layout.statusLeft, installed.registry, this.registryHost.state!, (options) => modal(options, this.dom));
    this.publish({ rightPanel: right, tags: installTags(this) });
    const after = this.workbench.afterUpdate;
    this.workbench.afterUpdate = () => {
      after?.();
      stats.updateStats();
    };
  }

  /** Key or value suggestions for the properties editor. */
  propertySuggest(request: SuggestRequest): PropertySuggestion[] {
    return this.properties.suggest(request);
  }

  /** Every front-matter key with its count, samples and inferred type. */
  propertyOverview(limit?: number): OverviewRow[] {
    return this.properties.overview(limit);
  }

  /** Outline notes: their editor layer (reporting to a status-bar notice) and their commands. */
  private mountOutlineNotes(installed: InstalledCommands): void {
    const status = new OutlineStatus(this.dom, (id) => void this.registry.run(id));
    this.layout?.statusLeft.append(status.element);
    this.editorSlots.fill({ outline: () => outlineExtension({ onStatus: (count) => status.show(count) }) });
    this.followShownDocuments();
    installOutlineCommands(installed.registry, {
      activeEditor: () => this.activeEditorPane()?.editor ?? null,
      newDocument: (text) => this.workbench.newDocument(text),
      toast: (message, options) => void this.toast(message, options),
      storage: localStorage,
      doc: this.dom,
    });
  }

  /** The built-in plugins' host, their surfaces and the override rescan, once the plugin platform started them. */
  private builtins: Pick<BuiltinStart, 'host' | 'surfaces' | 'rescanOverrides'> | null = null;
  /** The built-in plugins' host; null until they started (the plugin page and start-up checks wait for it). */
  get builtinHost(): BuiltinPluginHost | null {
    return this.builtins?.host ?? null;
  }
  /** The built-in plugins' surfaces; not ready before the built-in plugins started. */
  get pluginSurfaces(): SurfaceRegistry {
    return ready(this.builtins?.surfaces, 'pluginSurfaces', 'the built-in plugins');
  }
  /** Applies the plugin folder's overrides of built-in plugins again (nothing before they started). */
  rescanBuiltinOverrides(): Promise<void> {
    return this.builtins?.rescanOverrides() ?? Promise.resolve();
  }

  /** Whether a built-in plugin is on: the host's state, else the early copy in local storage. */
  builtinEnabled(id: string, defaultOn: boolean): boolean {
    return this.builtinHost ? this.builtinHost.isEnabled(id) : earlyBuiltinEnabled(id, defaultOn, localStorageOrNull());
  }

  /** An application command for a built-in plugin's surface; the function removes it again. */
  addSurfaceCommand(id: string, title: string, run: () => unknown): () => void {
    this.registry.add(id, title, run);
    return () => void this.registry.delete(id);
  }

  /** A newly shown note redraws the toolbar states (a new editor state brings no selection change). */
  private followShownDocuments(): void {
    this.workbench.host.documentShown = () => {
      requestAnimationFrame(() => this.toolbars?.update());
    };
  }

  private toolbars: ToolbarHost | null = null;
  private readonly panesAwaitingToolbars: EditorPane[] = [];

  private paneCreated(pane: EditorPane): void {
    if (this.toolbars) this.mountPaneToolbar(pane);
    else this.panesAwaitingToolbars.push(pane);
  }

  private mountPaneToolbar(pane: EditorPane): void {
    const toolbars = this.toolbars!;
    const view = pane.editor.view;
    toolbars.mountTop({ element: pane.element, view, setBottomInset: (px) => pane.editor.setBottomInset(px) });
    new ScrollScrubber(view.scrollDOM, pane.element);
    let frame = 0;
    const refresh = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => toolbars.update());
    };
    for (const type of ['keyup', 'mouseup', 'focusin', 'focusout', 'input']) view.dom.addEventListener(type, refresh);
    this.dom.defaultView?.addEventListener('resize', refresh);
  }

  /** The editing toolbars of the work area, drawn from the toolbar profile in effect. */
  private mountToolbars(registry: InstalledCommands['registry']): void {
    const phone = this.platform.isPhone;
    const profile = () => {
      const outline = this.activeEditorPane()?.editor.outlineRequested ?? false;
      if (outline) return phone ? this.prefs.toolbarOutlineMobile : this.prefs.toolbarOutline;
      return phone ? this.prefs.toolbarMobile : this.prefs.toolbar;
    };
    this.toolbars = new ToolbarHost({
      commands: toolbarCommands({
        registry,
        view: () => this.view,
        readOnly: () => this.activeEditorPane()?.locked === true || this.view?.state.readOnly === true,
        mobile: this.platform.isMobileUA,
        openMenu: (items, anchor, options) => void this.menu(items, anchor, options),
        toast: (message, options) => void this.toast(message, options),
      }),
      profile,
      saveProfile: () => this.savePrefs(),
      enabled: () => this.builtinEnabled(EDITING_TOOLBAR_PLUGIN, true),
      editorShown: () => this.workbench.pane !== null && !this.workbench.pane.element.hidden,
      formatBarSetting: () => this.prefs.showFormatBar,
      touch: this.platform.isMobileUA,
    });
    const toolbars = this.toolbars;
    (this.dom.defaultView as (Window & { __editingToolbarHooks?: unknown }) | null)!.__editingToolbarHooks = {
      toggleTop: () => toolbars.toggleRow('top'),
      toggleFollowing: () => toolbars.toggleRow('following'),
      reload: () => toolbars.reload(),
    };
    for (const [id, row] of [['view.toolbarTop', 'top'], ['view.toolbarFixed', 'fixed'], ['view.toolbarFollowing', 'following']] as const) {
      registry.setAction(id, () => toolbars.toggleRow(row));
    }
    for (const pane of this.panesAwaitingToolbars.splice(0)) this.mountPaneToolbar(pane);
  }

  /** Right-clicks in the work area open the editor's context menus. */
  private bindEditorMenus(registry: InstalledCommands['registry']): void {
    const app = this;
    bindEditorContextMenus(this.dom.documentElement, {
      items: (specs) => this.menuItems(specs),
      openMenu: (items, at, options) => void this.menu(items, at, options),
      insertCallout: (view, kind) => void insertCallout(kind)(view),
      get prefs() {
        return app.prefs;
      },
      setLineWidth: (width) => {
        this.prefs.lineWidth = width;
        this.savePrefs();
        this.applyPreferences();
      },
      toggleLineNumbers: () => {
        this.prefs.showLineNumbers = !this.prefs.showLineNumbers;
        this.savePrefs();
        this.applyPreferences();
      },
      run: (id) => void registry.run(id),
      canGoBack: () => this.workbench.canGo(-1),
      goBack: () => void this.workbench.goHistory(-1),
      noteFileName: () => this.doc?.name ?? null,
      shareSelectionImage: (view) => void this.exports?.images.copySelectionImage(view.state, this.doc && this.doc.location.kind !== 'untitled' ? this.doc.name : null),
      writeClipboard: (text) => copyText(text, this.dom),
      toast: (message, options) => void this.toast(message, options),
      openLink: (url) => void openExternalUrl(url, this.dom.defaultView ?? window),
      coarseOnly: () => this.platform.isMobileUA && !matchMedia('(any-pointer: fine)').matches,
      pluginItems: (hasSelection) => sdkMenuItems(this.dom.defaultView, hasSelection),
    });
  }

  // ---- Documents ----------------------------------------------------------------------

  /** The active document, or null. */
  get doc(): OpenDocument | null {
    return this.workbench.doc;
  }

  /** The editor view of the active pane, once a document was shown. */
  get view(): EditorView | null {
    return this.workbench.activeView();
  }

  /** Opens a file by absolute path in a new tab; failures are shown, never thrown. */
  openDesktopFile(path: string): Promise<void> {
    return this.workbench.openDesktopFile(path);
  }

  /** Opens (or activates) a location in the active pane; throws when it cannot be read. */
  openLocation(location: DocLocation, options?: OpenOptions): Promise<OpenDocument> {
    return this.workbench.openLocation(location, options);
  }

  activate(doc: OpenDocument, force?: boolean, options?: ActivateOptions): Promise<void> {
    return this.workbench.activate(doc, force, options);
  }

  /** Writes the active editor's state back into its document. */
  stash(): void {
    this.workbench.stash();
  }

  // ---- Saving -------------------------------------------------------------------------

  save(doc?: OpenDocument | null): Promise<boolean> {
    return this.workbench.saving.save(doc);
  }

  saveAs(doc?: OpenDocument | null): Promise<boolean> {
    return this.workbench.saving.saveAs(doc);
  }

  autoSave(doc: OpenDocument): Promise<void> {
    return this.workbench.saving.autoSave(doc);
  }

  checkExternalChange(): Promise<void> {
    return this.workbench.saving.checkExternalChange();
  }

  checkExternalChangeForPaths(root: string): Promise<void> {
    return this.workbench.saving.checkExternalChangeForPaths(root);
  }

  syncExternalChangesOnResume(): Promise<void> {
    return this.workbench.saving.syncExternalChangesOnResume();
  }

  reload(doc: OpenDocument): Promise<void> {
    return this.workbench.saving.reload(doc);
  }

  reloadFromDisk(): Promise<void> {
    return this.workbench.saving.reloadFromDisk();
  }

  snapshotActive(reason: HistoryReason): Promise<boolean> {
    return this.workbench.saving.snapshotActive(reason);
  }

  startActiveDocWatch(): void {
    this.workbench.saving.startActiveDocWatch();
  }

  // ---- Services ---------------------------------------------------------------------

  toast(content: string | Node, options: ToastOptions = {}): ToastHandle {
    return this.toasts.show(content, options);
  }

  /** Shows the error's message as an error notice and logs it. */
  error(error: unknown): void {
    this.errorCount += 1;
    console.error('[velk]', error);
    if (error instanceof NoteTooLargeError) {
      const path = error.absolutePath;
      const action = path && isNativeShell()
        ? { label: pairText('用系统应用打开', 'Open with system app'), run: () => void openUrl(fileUrl(path)).catch((failure: unknown) => this.error(failure)) }
        : undefined;
      this.toast(error.text, { kind: 'error', timeout: 12000, key: 'note-too-large', ...(action ? { action } : {}) });
      return;
    }
    this.toast(errorMessage(error), { kind: 'error', timeout: 6000 });
  }

  readonly modal = modal;
  readonly choice = choice;
  readonly confirm = confirm;
  readonly prompt = prompt;
  readonly icon = icon;
  readonly chooseFiles = chooseFiles;
  readonly saveFile = saveFile;
  readonly openExternalUrl = openExternalUrl;

  menu(items: MenuItem[], anchor: MenuAnchor, options: MenuOptions = {}) {
    return this.menus.open(items, anchor, options);
  }

  sheet(items: MenuItem[], options: SheetOptions = {}) {
    return sheet(items, options, this.dom);
  }

  /** The installed-plugin manager (`velkApp.pluginManager`), once the plugin platform loaded. */
  get pluginManager(): PluginManager | null {
    return this.pluginPlatform?.manager ?? null;
  }

  /** Redraws the editing toolbars after their settings changed. */
  reloadToolbars(): void {
    this.toolbars?.reload();
  }

  /** The commands registered by loaded plugins. */
  pluginCommands(): { id: string; name: string; hotkey: unknown; callback: () => unknown }[] {
    return this.pluginPlatform?.commands() ?? [];
  }

  /**
   * Runs a start-up task beside the shell; a failure is logged, never thrown. During the
   * start it waits for the first note on screen (`after` 'note'), or only for the shell ('shell').
   */
  runBackgroundTask<T>(name: string, task: Promise<T> | (() => Promise<T>), after: 'note' | 'shell' = 'note'): Promise<T | undefined> {
    const run = (async () => {
      await nextTask(); // never ahead of the first paint
      // During the start, not ahead of the first note either: it is what the user waits for.
      const settled = this.startupSettled;
      if (settled) await (after === 'shell' ? Promise.race([this.shellRevealedOnce, settled]) : settled);
      // The benchmarks read when each task ran (`velk:task <name>`, from its start to its end).
      const began = performance.now();
      try {
        return await (typeof task === 'function' ? task() : task);
      } finally {
        markTask(name, began);
      }
    })();
    const settled = run.then(
      (value) => value,
      (error) => {
        console.error(`[startup] ${name} failed`, error);
        return undefined;
      },
    );
    this.backgroundTasks.set(name, settled);
    void settled.finally(() => {
      if (this.backgroundTasks.get(name) === settled) this.backgroundTasks.delete(name);
    });
    return settled;
  }

  get isLightMode(): boolean {
    return isLightMode(this.dom.documentElement);
  }

  /** Follows the system's light or dark theme; a change re-applies the theme. */
  setSystemDark(dark: boolean): void {
    this.systemDark = dark;
    this.dom.documentElement.dataset.systemTheme = dark ? 'dark' : 'light';
    this.themes.setSystemDark(dark);
  }

  /** Opens Preferences as a tab of the editor area, on a tab when one is named. */
  openPreferencesInTab(tab?: string): Promise<void> {
    return this.prefsDialog.openInTab(tab);
  }

  /** What the view, appearance, theme-folder and plugin commands work on. */
  private viewCommandHost(): ViewCommandHost {
    return {
      document: this.dom,
      prefs: () => this.prefs,
      savePrefs: () => this.savePrefs(),
      applyPreferences: () => this.applyPreferences(),
      setAppearance: (mode) => this.themes.setAppearance(mode),
      themeLibrary: this.themeLibrary,
      chooseThemeFiles: () => chooseFiles(THEME_FILE_TYPES, true, undefined, this.dom),
      openPreferences: (tab) => this.openPreferences(tab),
      run: (id) => this.run(id),
      toast: (message, options) => void this.toast(message, options),
      editorMode: () => this.activeEditorPane()?.editor.modeName() === 'source' ? 'source' : this.activeEditorPane() ? 'live' : null,
    };
  }

  /** Opens the Preferences dialog, on a tab when one is named. */
  openPreferences(tab?: string): Promise<void> {
    return this.prefsDialog.open(tab);
  }

  // ---- Commands -----------------------------------------------------------------------

  /** Registers a command; an id added again replaces the record in place. */
  add(id: string, title: string, action: CommandAction, options?: CommandOptions): void {
    this.registry.add(id, title, action, options);
  }

  /** Runs an application command or plugin command; false when nothing ran. */
  run(id: string): boolean {
    return this.registry.run(id);
  }

  /** `run` for toolbar buttons: on phones the toolbar may keep the focus. */
  runFromToolbar(id: string): boolean {
    return this.registry.runFromToolbar(id);
  }

  /** All effective keys of a command (the user's keymap, else the default key). */
  effectiveKeys(id: string, defaultKey: string): string[] {
    return this.registry.effectiveKeys(id, defaultKey);
  }

  effectiveKey(id: string, defaultKey: string): string {
    return this.registry.effectiveKey(id, defaultKey);
  }

  /** New keys everywhere after a keymap change. */
  applyKeymap(hooks?: KeymapHostHooks): Promise<void> {
    return this.registry.applyKeymap(hooks);
  }

  /** Sends every command's first key to the native menu (desktop only). */
  syncNativeMenu(): Promise<void> {
    return this.registry.syncNativeMenu();
  }

  customCommandFor(key: string): CommandRecord | undefined {
    return this.registry.customCommandFor(key);
  }

  suppressesDefault(key: string): boolean {
    return this.registry.suppressesDefault(key);
  }

  /** Whether a key is taken; a plugin's own hotkeys do not count for it. */
  matchesShortcut(keyOrEvent: string | KeyboardEvent, pluginId?: string): boolean {
    return this.registry.matchesShortcut(keyOrEvent, pluginId);
  }

  commandMenuItem(id: string, icon?: IconChooser, labelKey?: string, labelFallback?: string): CommandMenuItem | undefined {
    return commandMenuItem(this.registry, this.registryHost, id, icon, labelKey, labelFallback);
  }

  menuItems(specs: readonly MenuSpec[], icon?: IconChooser): CommandMenuItem[] {
    return menuItems(this.registry, this.registryHost, specs, icon);
  }

  syncPanelCommands(panels: readonly { id: string; name: string; open: () => unknown }[]): void {
    this.registry.syncPanelCommands(panels);
  }

  /** Runs a `velk-action:` link; false when the target is no such link. */
  runActionLink(target: string): boolean {
    return this.registry.runActionLink(target);
  }

  keyFromEvent(event: KeyboardEvent): string {
    return keyFromEvent(event, this.platform.isApple);
  }

  shortcutLabel(key: string): string {
    return shortcutLabel(key, this.platform.isApple);
  }

  /** An editor shortcut name (`save`, `cycleList`, …); false lets the key pass. */
  shortcut(name: string): boolean {
    return this.registry.shortcut(name);
  }

  // ---- Start-up -----------------------------------------------------------------------

  /**
   * Builds the shell, applies the preferences, lets the shell paint and says so with
   * `velk:shell-painted`, then restores the previous workspaces and documents.
   */
  /** The desktop shell took the files handed over at launch (and opened them). */
  markLaunchFilesTaken(): void {
    this.launchFilesSettle();
  }

  async start(root: HTMLElement): Promise<void> {
    if (!this.platform.isDesktopShell) this.markLaunchFilesTaken();
    let settleStartup: () => void = () => {};
    this.startupSettled = new Promise<void>((resolve) => (settleStartup = resolve));
    const cap = setTimeout(settleStartup, this.startupSettleCapMs);
    const chooseLanguage = needsLanguageChoice();
    if (!chooseLanguage) void this.docs.prefetchSession();
    const layoutStarted = performance.now();
    this.layout = buildLayout(root, { desktopApp: this.platform.isDesktopApp });
    markShellStep('layout');
    const { workArea, titleText, statusLeft, statusRight, tabStrip } = this.layout;
    this.workbench.mount({ workArea, titleText, statusLeft, statusRight, tabStrip });
    markShellStep('workbench');
    this.mountSidebar(this.layout.sidebarColumn);
    markShellStep('sidebar');
    this.layout.statusbar.addEventListener('contextmenu', (event) => {
      // An element of the bar with a menu of its own has handled the press already.
      if (event.defaultPrevented) return;
      event.preventDefault();
      this.menu(statusBarMenuItems({
        items: () => this.pluginPlatform?.statusItems.list() ?? [],
        visibility: () => this.prefs.pluginStatusItems ?? {},
        setVisibility: (next) => {
          this.prefs.pluginStatusItems = next;
          this.savePrefs();
        },
        openInterfaceSettings: () => void this.openPreferences('General'),
      }), { x: event.clientX, y: event.clientY });
    });
    recordStartupStage('layout', performance.now() - layoutStarted);
    if (!chooseLanguage) this.mountCommands();
    markShellStep('commands');
    this.applyPreferences();
    markShellStep('preferences');
    // The page is laid out before the window is shown, at width 0: apply the width rules
    // (the sidebar, the status bar) again once the window has its real size.
    const view = this.dom.defaultView;
    if (view && view.innerWidth === 0) {
      const sized = () => {
        if (view.innerWidth === 0) return;
        view.removeEventListener('resize', sized);
        this.applyPreferences();
      };
      view.addEventListener('resize', sized);
    }
    await (this.platform.isDesktopApp ? nextTask() : twoFrames());
    this.sendShellPainted();
    if (chooseLanguage) {
      // Only the window and the chooser: the choice is stored and the page reloads in that language.
      settleStartup();
      void chooseLanguageAndReload({ doc: this.dom });
      return;
    }
    installWindowHooks(this.workbench, this.dom);
    void this.runBackgroundTask('theme folder', () => this.themeLibrary.reload());
    void this.runBackgroundTask('plugin platform', async () => {
      this.pluginPlatform = (await import('../plugins/manager/app-plugins')).startAppPlugins(this, (start) => (this.builtins = start));
    });
    this.workbench.saving.install();
    if (this.platform.isDesktopApp) this.workbench.saving.startActiveDocWatch();
    // The workspace and the open documents come back; the active text once the shell is shown.
    const sessionStarted = performance.now();
    const restored = this.workspaces.startup.restoreSession()
      .catch((error) => console.warn('[startup] restore', error))
      .finally(() => recordStartupStage('session', performance.now() - sessionStarted));
    void Promise.all([restored.then(() => this.startupDocSettled()), this.launchFilesTaken]).then(() => {
      clearTimeout(cap);
      settleStartup();
    });
    void restored
      .then(() => {
        // The session's workspace may come back without a switch: index it too.
        const current = this.workspace;
        if (current && this.indexer?.workspace !== current) this.indexWorkspace(current);
        const topic = new URL(this.dom.defaultView?.location.href ?? 'app://localhost/').searchParams.get('docs');
        if (topic) void this.openDocPage(topic, true).catch((error) => this.error(error));
        if (this.platform.isMobileUA) void this.runBackgroundTask('phone layout', () => this.installPhoneLayout());
      });
  }

  /** Settles once the restored note the start deferred is on view (at once when none is pending). */
  private startupDocSettled(): Promise<void> {
    const win = this.dom.defaultView;
    if (!win || !this.workspaces.startup.loading) return Promise.resolve();
    return new Promise((resolve) => win.addEventListener(STARTUP_DOC_SETTLED_EVENT, () => resolve(), { once: true }));
  }

  /** The phone layout (mobile systems only, loaded on demand so the desktop never loads it). */
  private async installPhoneLayout(): Promise<void> {
    const { installPhoneLayout } = await import('../phone/install');
    installPhoneLayout(this, { pluginViewShown: () => this.registryHost.state?.pluginViewShown?.() ?? false }, (members) => this.publish({ phone: members }), this.dom);
  }

  private mountSidebar(column: HTMLElement): void {
    const sidebar = new SidebarShell({
      ...sidebarShellHost(this, () => this.sidebar),
      document: this.dom,
      prefs: () => this.prefs,
      workspace: () => this.workspace,
      activePath: () => {
        const location = this.doc?.location;
        return location?.kind === 'workspace' && location.workspaceId === this.workspace?.id ? location.path : null;
      },
      openFile: (workspaceId, path, options) => this.workbench.openWorkspaceFile(workspaceId, path, options.newTab ? { newTab: true } : {}),
      storage: localStorageOrNull(),
      savePrefs: () => this.savePrefs(),
      toast: (message, options) => void this.toast(message, options),
      treeOrder: new TreeOrderStore(this.treeOrderBackend()),
      openMenu: (items, at) => void this.menus.open(items, at),
      dropOutside: (item, at) => void this.handlers.call('dropTreeItemAt', 'a tree item dropped outside the tree', item, at),
      commands: { has: (id) => this.commands.has(id), run: (id) => this.run(id) },
      openInSplit: (path) => {
        const workspaceId = this.workspace?.id;
        return workspaceId ? this.workbench.openWorkspaceFileInSplit(workspaceId, path) : false;
      },
      absolutePath: (path) => {
        const root = (this.workspace as { root?: string } | null)?.root;
        return root ? `${root.replace(/\/+$/, '')}/${path}` : null;
      },
      focusEditor: () => this.workbench.focusEditor(),
      requestAccess: (workspace) => (workspace instanceof FolderHandleWorkspace ? ensureHandlePermission(workspace.handle, true) : undefined),
      noteNames: (path) => {
        const front = this.metadata.getFileCache(path).frontmatter as Record<string, unknown> | undefined;
        if (!front) return null;
        const field = this.prefs.nameFields.split(/[,，\s]+/).find((name) => typeof front[name] === 'string');
        const raw = front.aliases ?? front.alias;
        const aliases = (Array.isArray(raw) ? raw : typeof raw === 'string' ? raw.split(/[,，]/) : []).filter((a): a is string => typeof a === 'string').map((a) => a.trim());
        return { ...(field ? { title: front[field] as string } : {}), aliases };
      },
      itemState: (path) => {
        const workspaceId = this.workspace?.id;
        const doc = workspaceId ? this.docs.findOpen({ kind: 'workspace', workspaceId, path }) : null;
        const favoriteHas = (this as unknown as { favoriteHas?: (id: string, path: string) => unknown }).favoriteHas;
        return {
          protected: doc ? this.workbench.isProtected(doc) : false,
          locked: doc ? this.workbench.isUserLocked(doc) : false,
          dirty: doc ? this.workbench.isDirty(doc) : false,
          favorite: workspaceId && typeof favoriteHas === 'function' ? favoriteHas.call(this, workspaceId, path) === true : false,
        };
      },
      runOperation: (name, args) => {
        const operation = (this as unknown as Record<string, unknown>)[name];
        return typeof operation === 'function' ? (operation as (...a: unknown[]) => unknown).apply(this, args) : OPERATION_MISSING;
      },
    });
    column.replaceChildren(sidebar.element);
    this.sidebar = sidebar;
    this.mounted.searchPanel = installSearchPanel(this, sidebar, this.dom, localStorageOrNull());
    this.workbench.afterUpdate = () => sidebar.markActive();
    if (this.workspace) sidebar.setWorkspace(this.workspace);
  }

  /** The manual folder order: the key-value store, plus a file in the data folder in the desktop app. */
  private treeOrderBackend(): TreeOrderBackend {
    const invoke = this.platform.isDesktopApp ? this.invoke : undefined;
    const file = async (): Promise<string> => `${(await appDataDir()).replace(/\/+$/, '')}/${TREE_ORDER_FILE}`;
    return {
      readKv: () => (typeof indexedDB === 'undefined' ? Promise.resolve(undefined) : kv.get(TREE_ORDER_KV_KEY)),
      writeKv: (text) => (typeof indexedDB === 'undefined' ? Promise.resolve() : kv.set(TREE_ORDER_KV_KEY, text)),
      ...(invoke
        ? {
            readFile: async () => callNative(invoke, 'read_text_file', { path: await file() }),
            writeFile: async (text: string) => void (await callNative(invoke, 'write_text_file', { path: await file(), text })),
          }
        : {}),
    };
  }

  private sendShellPainted(): void {
    if (this.shellPainted) return;
    this.shellPainted = true;
    globalThis.performance?.mark?.(SHELL_PAINTED_EVENT);
    this.dom.defaultView?.dispatchEvent(new Event(SHELL_PAINTED_EVENT));
  }

  /** The shell is on view: a start-up document that waited for it may load now. */
  markShellRevealed(): void {
    if (!this.shellRevealed) markStartupReady();
    this.shellRevealed = true;
    this.revealShell();
  }

  get isShellRevealed(): boolean {
    return this.shellRevealed;
  }

  isStartupDocLoading(): boolean {
    return this.workspaces.startup.loading;
  }

  // ---- Find and replace across notes ---------------------------------------------------

  /** The files among `paths` the pattern matches: the native scan on desktop folders, else the page. */
  findInFiles(paths: string[], prefilter: Prefilter, options: ScanOptions = {}): Promise<{ files: FileScanHit[]; engine: 'native' | 'js' }> {
    const invoke = this.platform.isDesktopShell ? this.invoke : undefined;
    const scan = invoke ? (root: string, list: string[], source: string) => nativeFiles(invoke).scanText(root, list, source) : undefined;
    return findInFiles(findHost(this, scan), paths, prefilter, options);
  }

  // The rename of the file operations that also mends links, while the index lists the workspace.
  private installLinkAwareRename(fileOps: FileOperations): void {
    const escape = (word: string) => word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const renamer = new LinkAwareRename({
      workspace: (id) => this.docs.workspaces.get(id) ?? null,
      ownFolders: (_id, from, to) => ownImageFolders(this.prefs, from, to),
      files: (id) => (this.indexer && this.workspace?.id === id ? this.metadata.filePaths() : null),
      containing: async (workspaceId, paths, words) => {
        const source = words.map(escape).join('|');
        const found = await this.findInFiles(paths, { js: new RegExp(source, 'iu'), native: `(?i)${source}` }, { workspaceId });
        return found.files.map((file) => file.path);
      },
      edit: (request) => this.applyWorkspaceEdits(request),
      pathRenamed: (workspaceId, from, to, isFolder) => fileOps.handlePathRenamed(workspaceId, from, to, isFolder),
      changed: () => {
        this.sidebar?.refresh();
        this.dom.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
        this.workbench.update();
      },
      toast: (message, options) => this.toast(message, options),
      error: (error) => this.error(error),
    });
    this.handlers.register('renameWithLinks', async (workspaceId, from, to, isFolder) => void (await renamer.rename(workspaceId, from, to, isFolder)));
  }

  /** Applies planned edits to many notes; open editors, history and the indexes follow. */
  applyWorkspaceEdits(request: WorkspaceEditRequest): Promise<WorkspaceEditResult> {
    return applyWorkspaceEdits(editHost(this, this.dom.defaultView), request);
  }

  /** Installs (or clears) the replace bridge; the answer clears it while `owner` still holds it. */
  setSearchReplaceBridge(bridge: SearchReplaceBridge | null, owner: string): () => void {
    return this.replaceBridge.set(bridge, owner);
  }

  // ---- Workspaces ---------------------------------------------------------------------

  private indexWorkspace(workspace: Workspace): void {
    if (!this.platform.isDesktopShell || isRemoteMode()) return;
    const win = this.dom.defaultView;
    if (!win) return;
    if (!this.indexer) {
      const indicator = this.dom.createElement('span');
      indicator.className = 'statusbar-index';
      indicator.hidden = true;
      this.layout?.statusRight.prepend(indicator);
      this.indexer = new WorkspaceIndexer(this.metadata, {
        storage: win.localStorage,
        events: win,
        indicator,
        notice: (message, action) => this.toast(message, { kind: 'info', timeout: 0, action }),
        vaultKey: async (workspace, ms) => workspace === this.workspace
          ? this.workspaces.registry.awaitVaultIdentity(ms)
          : ((workspace as { vaultId?: string }).vaultId ?? null),
        quota: async () => (await win.navigator.storage?.estimate?.())?.quota,
        log: (message) => console.info(message),
        lightMode: () => isLightMode(this.dom.documentElement),
        refreshSidebar: () => this.sidebar?.refresh(),
        markTreeStale: (listed) => this.sidebar?.markTreeStale(listed),
        activePath: () => {
          const location = this.doc?.location;
          return location?.kind === 'workspace' && location.workspaceId === this.workspace?.id ? location.path : null;
        },
        terms: termSinkFor(this.searchIndex),
        bulkEditing: isBulkEditing,
        publishCaptureTags: () => this.captureTags?.(),
      });
      const indexer = this.indexer;
      win.addEventListener('pagehide', () => void indexer.persist());
      this.dom.addEventListener('visibilitychange', () => { if (this.dom.hidden) void indexer.persist(); });
    }
    void this.indexer.open(workspace);
  }

  /** The current workspace. */
  get workspace(): Workspace | null {
    return this.workspaces.registry.current;
  }

  ensureDesktopWorkspace(root: string): Workspace {
    return this.workspaces.registry.ensureDesktopWorkspace(root);
  }

  /** The workspace of an Android storage tree (inside the Android shell only). */
  ensureSafWorkspace(uri: string, name: string): Promise<Workspace> {
    return this.workspaces.registry.ensureSafWorkspace(uri, name);
  }

  /** Makes a desktop folder current; with `askOverlap` asks first when it overlaps a workspace. */
  openDesktopWorkspace(root: string, options: { askOverlap?: boolean } = {}): Promise<Workspace | null> {
    return this.workspaces.registry.openDesktopWorkspace(root, options);
  }

  openFolder(): Promise<Workspace | null> {
    return this.workspaces.openFolder();
  }

  switchWorkspace(id: string): Promise<void> {
    return this.workspaces.registry.switchWorkspace(id);
  }

  setWorkspace(workspace: Workspace, openSidebar = true, options: { awaitSidebar?: boolean } = {}): Promise<void> {
    return this.workspaces.registry.setWorkspace(workspace, openSidebar, options);
  }

  forgetWorkspace(id: string): Promise<void> {
    return this.workspaces.registry.forgetWorkspace(id);
  }

  promoteWorkspace(workspace: Workspace): Promise<void> {
    return this.workspaces.registry.promoteWorkspace(workspace);
  }

  manageWorkspaces(): Promise<unknown> {
    return this.workspaces.manage();
  }

  createDefaultVault(): Promise<Workspace | null> {
    return this.workspaces.registry.createDefaultVault();
  }

  /** The folder label of a tab whose note belongs to another workspace, or null. */
  tabDetail(doc: OpenDocument) {
    return this.workspaces.tabDetail(doc);
  }

  /** The start-up sequence (runs once from `start`). */
  restoreSession() {
    return this.workspaces.startup.restoreSession();
  }

  readonly isStorageUnavailable = isStorageUnavailable;
  readonly storagePhaseNow = storagePhaseNow;

  /** Persists the open documents and the session record. */
  async flushSession(): Promise<void> {
    await this.workbench.flushSession();
  }
}

/** The editor menu items plugins registered (published by the plugin context). */
function sdkMenuItems(win: Window | null, hasSelection: boolean): { label: string; icon?: string; run: () => void }[] {
  const list = (win as { __sdkMenuItems?: (selection: boolean) => { label: string; icon?: string; run: () => unknown }[] } | null)?.__sdkMenuItems?.(hasSelection) ?? [];
  const run = (item: { run: () => unknown }) => {
    try {
      void Promise.resolve(item.run()).catch((error) => console.error('[sdk] menu', error));
    } catch (error) {
      console.error('[sdk] menu', error);
    }
  };
  return list.map((item) => ({ label: item.label, ...(item.icon ? { icon: item.icon } : {}), run: () => run(item) }));
}

function localStorageOrNull(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
