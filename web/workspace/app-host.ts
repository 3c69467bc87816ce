// The workspace registry and the start-up sequence as the application object builds them:
// the shell's notices and dialogs, the native commands of the desktop app (folder picker,
// default folder, manifest, file manager) and the page's own storage.
import type { DocumentManager, OpenDocument } from '../documents';
import { pairText } from '../i18n/texts';
import { appDataDir, dialog, revealItemInDir } from '../platform/facilities';
import { callNative, type Invoke } from '../platform/commands';
import { isLanClient, type PlatformFlags } from '../platform/flags';
import type { Preferences } from '../prefs';
import { choice, confirm, modal } from '../ui/modal';
import type { ToastOptions } from '../ui/toast';
import { clearCrashLoop, diagnosticsCrashLoop, installCrashLoopDetector } from '../diagnostics';
import { DesktopWorkspace } from './desktop';
import { kv } from './idb';
import { confirmRemoveWorkspace, manageWorkspaces, workspaceKind } from './manage-dialog';
import { desktopWorkspaceId } from './paths';
import { SessionStart } from './session-start';
import { showStorageHint } from './storage-hint';
import type { Workspace } from './types';
import { WorkspaceRegistry, type DocumentFlow } from './workspaces';
import { forgetFolderHandle, loadFolderHandles, supportsFolderPicker } from './folder-handle';
import { refuseOpenFolder, restoreRemoteWorkspace } from '../lan-client/app-mode';

export interface WorkspaceAppParts {
  docs: DocumentManager;
  document: Document;
  /** The native command call inside the desktop shell. */
  invoke?: Invoke;
  flags: PlatformFlags;
  prefs(): Preferences;
  savePrefs(): void;
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  flow: DocumentFlow;
  /** Reads a workspace note into a tab (not activated). */
  loadNote(workspace: Workspace, path: string): Promise<OpenDocument>;
  whenShellRevealed(): Promise<void>;
  /** Settles once the files handed over at launch were taken (and opened). */
  launchFilesTaken?(): Promise<void>;
  /** The opening guard's start-up rule and its reset (the document flow's). */
  mayRestore?(doc: OpenDocument): boolean;
  clearOpeningGuard?(): void;
  /** A workspace became current. */
  currentChanged?(workspace: Workspace): void;
  /** The file tree: shows the Files tab, reveals a folder, refreshes. */
  sidebar?: ConstructorParameters<typeof WorkspaceRegistry>[0]['sidebar'];
  /** Where hint bars go. */
  workArea(): HTMLElement | null;
  reload(): void;
  /** The built-in guides: written at every start (when their version changed) and before the first welcome. */
  guides?: { install(): Promise<void>; prepareFirstRun(): Promise<void> };
}

const GUIDES_FOLDER = 'Velk Guides/';
const NOT_SUPPORTED = ' (not supported in this browser)';
const WELCOME_NAMES = new Set(['Welcome to Velk.md', '欢迎使用 Velk.md']);

/**
 * Why a desktop folder cannot be a workspace: the system's reason when its path does not
 * resolve (missing, or a link that leads back to itself), or that it is no folder.
 */
export async function desktopFolderProblem(invoke: Invoke, root: string): Promise<string | null> {
  let real: string | null;
  try {
    real = await callNative(invoke, 'canonicalize_path', { path: root });
  } catch (error) {
    const text = String(error instanceof Error ? error.message : error);
    return text.startsWith(`${root}: `) ? text.slice(root.length + 2) : text;
  }
  const stat = real ? await callNative(invoke, 'stat_file', { path: real }).catch(() => null) : null;
  if (stat?.is_dir) return null;
  return pairText('不是文件夹', 'not a folder');
}

function localStore(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export class AppWorkspaces {
  readonly registry: WorkspaceRegistry;
  readonly startup: SessionStart;

  constructor(private readonly parts: WorkspaceAppParts) {
    const { flags, invoke } = parts;
    const desktop = flags.isDesktopShell && invoke !== undefined;
    installCrashLoopDetector({ storage: localStore() ?? memoryStorage(), android: flags.isAndroid, window: parts.document.defaultView ?? undefined });
    this.registry = new WorkspaceRegistry({
      docs: parts.docs,
      store: kv,
      events: parts.document.defaultView ?? new EventTarget(),
      platform: { desktopApp: flags.isDesktopApp, android: flags.isAndroid, phone: flags.isPhone, windowsPaths: flags.isWindows },
      prefs: () => parts.prefs(),
      setInboxWorkspace: (workspace) => this.setInboxWorkspace(workspace),
      notice: (message, options) => void parts.toast(message, options),
      dialogs: { choice: (title, message, buttons) => choice(title, message, buttons) },
      flow: parts.flow,
      surface: { root: parts.document.documentElement, storage: localStore() },
      localStore: localStore(),
      makeDesktopWorkspace: (root, options) => new DesktopWorkspace(desktopWorkspaceId(root, flags.isWindows), root, options),
      ...(desktop
        ? {
            manifest: {
              dataDir: () => appDataDir(),
              writeText: (path: string, text: string) => callNative(invoke, 'write_text_file', { path, text }),
              readText: (path: string) => callNative(invoke, 'read_text_file', { path }),
            },
            pickFolder: async () => {
              const picked = await dialog.open({ directory: true });
              return typeof picked === 'string' ? picked : null;
            },
            defaultVaultDir: () => callNative(invoke, 'default_vault_dir', {}),
            folderProblem: (root: string) => desktopFolderProblem(invoke, root),
            revealInFileManager: (path: string) => revealItemInDir(path),
          }
        : {}),
      currentChanged: (workspace) => parts.currentChanged?.(workspace),
      ...(parts.sidebar ? { sidebar: parts.sidebar } : {}),
      forgetFolderHandle: (id) => (id.startsWith('folder-') ? forgetFolderHandle(id) : undefined),
      log: (message, detail) => console.warn(message, detail ?? ''),
    });
    this.startup = new SessionStart(this.registry, {
      // `android` is the Android app: a phone's browser has no draft folder to start in.
      platform: { desktopApp: flags.isDesktopApp, android: flags.isAndroid && desktop, phone: flags.isPhone, lanClient: isLanClient() },
      prefs: () => parts.prefs(),
      ...(desktop ? { startupFlags: () => callNative(invoke, 'startup_flags', {}) } : {}),
      ...(desktop && flags.isAndroid ? { mobileNotesDir: () => callNative(invoke, 'mobile_notes_dir', {}) } : {}),
      crashLoop: () => diagnosticsCrashLoop(),
      clearCrashLoop: () => clearCrashLoop(),
      reload: () => parts.reload(),
      restoreLanWorkspace: async () => {
        await restoreRemoteWorkspace({
          workspaces: this.registry.docs.workspaces,
          setCurrent: (workspace) => void this.registry.setWorkspace(workspace, false, { awaitSidebar: false }).catch((error) => parts.error(error)),
          showFilesTab: () => parts.sidebar?.showFiles?.(),
          root: parts.document.documentElement,
          notice: (message, options) => void parts.toast(message, options),
        });
      },
      rememberedFolderHandles: async () => (desktop ? 0 : (await loadFolderHandles()).length),
      ...(parts.mayRestore ? { mayRestore: (doc: OpenDocument) => parts.mayRestore!(doc) } : {}),
      clearOpeningGuard: () => parts.clearOpeningGuard?.(),
      whenShellRevealed: () => parts.whenShellRevealed(),
      ...(parts.launchFilesTaken ? { launchFilesTaken: parts.launchFilesTaken } : {}),
      loadNote: (workspace, path) => parts.loadNote(workspace, path),
      ...(parts.guides ? { installGuides: () => parts.guides!.install(), prepareFirstRun: () => parts.guides!.prepareFirstRun() } : {}),
      showStorageHint: (hint) => {
        const parent = parts.workArea();
        if (!parent) return;
        void showStorageHint(hint, {
          document: parts.document,
          parent,
          storage: localStore(),
          openFolder: () => void this.openFolder(),
          libraryHasUserNotes: () => this.libraryHasUserNotes(),
        }).catch((error) => console.warn('[workspace] storage hint', error));
      },
    });
  }

  /** The capture workspace; null falls back to the library. */
  private setInboxWorkspace(workspace: Workspace | null): void {
    const prefs = this.parts.prefs();
    if (!workspace || workspace.kind === 'library') {
      Object.assign(prefs, { inboxWorkspaceId: '', inboxWorkspaceRef: '', inboxWorkspaceName: '', inboxWorkspaceKind: 'library' });
    } else {
      const kind = workspaceKind(workspace);
      prefs.inboxWorkspaceId = workspace.id;
      prefs.inboxWorkspaceRef = workspace.root ?? workspace.uri ?? '';
      prefs.inboxWorkspaceName = workspace.name;
      prefs.inboxWorkspaceKind = kind;
    }
    this.parts.savePrefs();
  }

  private async libraryHasUserNotes(): Promise<boolean> {
    const tree = await this.registry.library.tree();
    const walk = (nodes: typeof tree.children = []): boolean =>
      nodes.some((node) =>
        node.kind === 'directory' ? !`${node.path}/`.startsWith(GUIDES_FOLDER) && walk(node.children) : !node.path.startsWith(GUIDES_FOLDER) && !WELCOME_NAMES.has(node.path),
      );
    return walk(tree.children);
  }

  openFolder(): Promise<Workspace | null> {
    if (isLanClient()) return Promise.resolve(refuseOpenFolder((message, options) => void this.parts.toast(message, options)));
    return this.registry.openFolder().catch((error) => {
      this.parts.error(error);
      return null;
    });
  }

  /** The Manage Workspaces dialog. */
  manage(): Promise<unknown> {
    const { registry, parts } = this;
    return manageWorkspaces({
      document: parts.document,
      android: parts.flags.isAndroid,
      rows: () =>
        [...registry.docs.workspaces.values()].map((workspace) => ({
          workspace,
          name: registry.displayName(workspace),
          current: workspace.id === registry.docs.currentWorkspaceId,
          isDefault: parts.prefs().inboxWorkspaceId === workspace.id,
        })),
      switchTo: (id) => registry.switchWorkspace(id),
      setDefault: (workspace) => this.setInboxWorkspace(workspace),
      ...(registry.host.revealInFileManager ? { reveal: registry.host.revealInFileManager } : {}),
      forget: async (id) => {
        const workspace = registry.docs.workspaces.get(id);
        if (workspace && !(await confirmRemoveWorkspace(registry.displayName(workspace), confirm))) return;
        await registry.forgetWorkspace(id);
      },
      openFolder: () => this.openFolder(),
      open: ({ title, body, className, onOpen }) => modal({ title, body, className, onOpen: (_dialog, close) => onOpen(() => close(undefined)) }, parts.document),
      error: (error) => parts.error(error),
    });
  }

  /** "Open Folder…" (with the unsupported mark where no folder can be opened) and "Manage Workspaces…". */
  installCommands(commands: { setAction(id: string, run: () => unknown): boolean; map: Map<string, { label: string }> }): void {
    commands.setAction('workspace.manage', () => void this.manage());
    commands.setAction('file.openFolder', () => void this.openFolder());
    const openFolder = commands.map.get('file.openFolder');
    const desktop = this.parts.flags.isDesktopShell && this.parts.invoke !== undefined;
    if (openFolder && !desktop && !supportsFolderPicker() && !openFolder.label.endsWith(NOT_SUPPORTED)) openFolder.label += NOT_SUPPORTED;
  }

  /** The label of a tab whose note belongs to another workspace. */
  tabDetail(doc: OpenDocument) {
    return this.registry.tabDetail(doc);
  }
}

function memoryStorage(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> {
  const data = new Map<string, string>();
  return { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
}
