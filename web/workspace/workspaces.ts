// The registry of workspaces: the built-in library, the desktop folders the user opened and
// the folders of other platforms. Exactly one is current; the file tree, new files and the
// index follow it while tabs of other workspaces stay open. This module keeps the list,
// makes folders into workspaces (asking when one overlaps another), switches between them
// with their scenes, removes them from the list, and writes the vault manifest.
import type { DocumentManager, OpenDocument } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import type { KeyValueStore } from './host';
import { VAULT_IDENTITY_EVENT, type VaultIdentityResult } from './vault-identity';
import { readVaultManifest, VAULT_MANIFEST_NAME, writeVaultManifest, type ManifestWriter } from './manifest';
import { checkDatabase, databaseNotice } from './storage-check';
import { askWorkspaceOverlap, type OverlapDialogs } from './overlap';
import { desktopEntryOf, RegistryStore, type DesktopEntry, type SafEntry } from './registry';
import { applyScene, captureScene, type SceneSurface } from './scenes';
import { desktopWorkspaceId, LIBRARY_ID, normalizeAbsPath } from './paths';
import { tabDetail, type TabDetail } from './tab-detail';
import type { Workspace } from './types';

export const REFRESH_INDEXES_EVENT = 'velk:refresh-indexes';
export const REFRESH_FILETABLE_EVENT = 'velk:refresh-filetable';
export const INDEX_FORGET_EVENT = 'velk:index-forget';

/** A desktop folder workspace as the registry handles it (`DesktopWorkspace`). */
export interface DesktopFolder extends Workspace {
  readonly root: string;
  lazy: boolean;
  ephemeral: boolean;
  fullTreeWanted: boolean;
  vaultId: string | undefined;
  setLazy(on: boolean): void;
  setEphemeral(on: boolean): void;
  startWatching(): Promise<void>;
  resolveVaultIdentity(): Promise<VaultIdentityResult>;
  dispose(): void;
}

export function isDesktopFolder(workspace: Workspace | null | undefined): workspace is DesktopFolder {
  return !!workspace && typeof workspace.root === 'string' && typeof (workspace as Partial<DesktopFolder>).setEphemeral === 'function';
}

export interface WorkspaceNoticeOptions {
  kind?: 'info' | 'success' | 'warning' | 'error';
  timeout?: number;
  action?: { label: string; run(): void };
}

/** What opening and activating documents looks like from here (the document flow). */
export interface DocumentFlow {
  /** Shows the document in the editor. */
  activate(doc: OpenDocument): Promise<void>;
  /** Stashes and deactivates the active document; its tab stays and the blank page shows. */
  park(): void;
  showBlank(): void;
  /** A document is being activated right now. */
  busy?(): boolean;
  /** Keeps the split layout of the workspace being left. */
  saveSplit?(workspaceId: string): void;
  /** Applies the stored split layout of the workspace now current. */
  restoreSplit?(workspaceId: string): Promise<void>;
}

export interface WorkspaceHost {
  docs: DocumentManager;
  store: KeyValueStore;
  /** The page's window: events are sent here. */
  events: EventTarget;
  platform: { desktopApp: boolean; android: boolean; phone: boolean; windowsPaths: boolean };
  prefs(): { mcpManifest: boolean; inboxWorkspaceId: string };
  /** Sets the capture workspace (the empty id: back to the library). */
  setInboxWorkspace(workspace: Workspace | null): void;
  notice(message: string, options?: WorkspaceNoticeOptions): void;
  dialogs: OverlapDialogs;
  flow: DocumentFlow;
  surface: SceneSurface;
  makeDesktopWorkspace(root: string, options: { lazy: boolean; ephemeral: boolean }): DesktopFolder;
  /** The manifest's folder and file writes (desktop app). */
  manifest?: ManifestWriter;
  /** Local storage, where the database's stamp has its second copy (see storage-check.ts). */
  localStore?: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** The folder picker of the platform; null when cancelled. */
  pickFolder?(): Promise<string | null>;
  /** Why a folder cannot be opened as a workspace (missing, not a folder, a link loop), or null. */
  folderProblem?(root: string): Promise<string | null>;
  /** The native `default_vault_dir`. */
  defaultVaultDir?(): Promise<{ path: string; base: string }>;
  revealInFileManager?(path: string): Promise<void>;
  /** The file tree: shows a tab, follows the current workspace, reveals a folder. */
  sidebar?: {
    showFiles?(): void;
    open?(): void;
    switchTo?(workspace: Workspace): Promise<void> | void;
    reveal?(path: string): void;
    refresh?(): void;
  };
  /** The recent list (records an opened folder). */
  recordRecentFolder?(root: string, name: string): void;
  /** Index parsing follows whether the current workspace is a temporary view. */
  setIndexSuspended?(suspended: boolean): void;
  /** Plugin listeners of the current workspace. */
  workspaceChanged?(info: { id: string; name: string; kind: string }): void;
  /** A workspace became current (the document flow's notion of the workspace). */
  currentChanged?(workspace: Workspace): void;
  /** Whether a browser folder may still be read; absent: always. */
  checkAccess?(workspace: Workspace): Promise<'ok' | 'denied' | 'needAgain'>;
  forgetFolderHandle?(id: string): Promise<void> | void;
  log?(message: string, detail?: unknown): void;
}

const belongsTo = (doc: OpenDocument | null | undefined, workspaceId: string): boolean =>
  !!doc && (doc.location.kind === 'workspace' || doc.location.kind === 'attachment') && doc.location.workspaceId === workspaceId;

const hasSafBridge = (): boolean => !!(globalThis as { VelkSaf?: unknown }).VelkSaf;

export const LIBRARY_NAME = () => pairText('使用指南', 'Guides');

export class WorkspaceRegistry {
  readonly stored: RegistryStore;
  /** Counts `setWorkspace` calls, so that start-up can tell a folder opened meanwhile. */
  changes = 0;
  /** The workspace `setWorkspace` made current last. */
  lastSet: Workspace | null = null;
  private safEntries: SafEntry[] = [];
  private readonly identities = new Map<string, Promise<string | null>>();

  constructor(readonly host: WorkspaceHost) {
    this.stored = new RegistryStore(host.store, host.platform.android, (message, detail) => this.log(message, detail));
  }

  private log(message: string, detail?: unknown): void {
    (this.host.log ?? ((m: string, d?: unknown) => console.warn(m, d ?? '')))(message, detail);
  }

  private emit(name: string, detail?: unknown): void {
    this.host.events.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
  }

  get docs(): DocumentManager {
    return this.host.docs;
  }

  get current(): Workspace | null {
    const id = this.docs.currentWorkspaceId;
    return id ? (this.docs.workspaces.get(id) ?? null) : null;
  }

  get library(): Workspace {
    return this.docs.workspaces.get(LIBRARY_ID)!;
  }

  private idOf(root: string): string {
    return desktopWorkspaceId(normalizeAbsPath(root), this.host.platform.windowsPaths);
  }

  desktopWorkspaces(): DesktopFolder[] {
    return [...this.docs.workspaces.values()].filter(isDesktopFolder);
  }

  /** The desktop workspaces that are not temporary folder views. */
  formalDesktopWorkspaces(): DesktopFolder[] {
    return this.desktopWorkspaces().filter((workspace) => !workspace.ephemeral);
  }

  displayName(workspace: Workspace): string {
    return workspace.id === LIBRARY_ID ? LIBRARY_NAME() : workspace.name;
  }

  // ---- the stored list ----------------------------------------------------------------

  /** Registers the remembered folders (before the session, whose tabs need them). */
  async restoreDesktopWorkspaces(): Promise<void> {
    const database = await checkDatabase(this.host.store, this.host.localStore ?? null);
    const notice = databaseNotice(database);
    if (notice) {
      this.log(`[workspace] browser database ${database.kind}`);
      this.host.notice(notice, { kind: 'error', timeout: 0 });
    }
    let entries = await this.stored.readDesktop();
    // The manifest file is the list's copy on disk: when the database lost the list (reset or
    // unreadable), the folders it names come back from there.
    if (!entries.length && this.host.manifest && (database.kind !== 'ok' || this.stored.readFailed)) {
      const vaults = await readVaultManifest(this.host.manifest);
      if (vaults.length) this.log(`[workspace] restored ${vaults.length} workspace folders from ${VAULT_MANIFEST_NAME}`);
      entries = vaults.map((vault) => ({ root: vault.root, lazy: false, ephemeral: false }));
    }
    for (const entry of entries) this.registerEntry(entry);
    this.safEntries = await this.stored.readSaf();
    if (this.host.platform.android && hasSafBridge()) {
      for (const entry of this.safEntries) {
        await this.registerSafWorkspace(entry.uri, entry.name).catch((error) => this.log('[saf] could not register a remembered tree', error));
      }
    }
  }

  private async registerSafWorkspace(uri: string, name: string): Promise<Workspace> {
    const id = `saf:${uri}`;
    const known = this.docs.workspaces.get(id);
    if (known) {
      if (name) known.name = name;
      return known;
    }
    const { StorageAccessWorkspace, defaultSafRuntime } = await import('./saf-workspace');
    const runtime = await defaultSafRuntime();
    if (!runtime.hasBridge() && !(await runtime.isAvailable())) throw new Error('SAF unavailable');
    const workspace = new StorageAccessWorkspace({
      uri,
      name,
      runtime,
      store: this.host.store,
      events: this.host.events,
      log: (message, detail) => this.log(message, detail),
    });
    this.docs.workspaces.set(workspace.id, workspace);
    return workspace;
  }

  /** The workspace of an Android storage tree, registered and remembered; throws when it cannot be. */
  async ensureSafWorkspace(uri: string, name: string): Promise<Workspace> {
    if (typeof uri !== 'string' || !uri) throw new Error('SAF unavailable');
    const workspace = await this.registerSafWorkspace(uri, name);
    this.safEntries = [...this.safEntries.filter((entry) => entry.uri !== uri), { uri, name: workspace.name }];
    await this.persistDesktopWorkspaces();
    return workspace;
  }

  private registerEntry(entry: DesktopEntry): void {
    const id = this.idOf(entry.root);
    if (this.docs.workspaces.has(id)) return;
    try {
      const workspace = this.host.makeDesktopWorkspace(entry.root, { lazy: entry.lazy, ephemeral: entry.ephemeral });
      if (entry.vaultId) workspace.vaultId = entry.vaultId;
      this.docs.workspaces.set(workspace.id, workspace);
    } catch (error) {
      this.log('[workspace] could not register a remembered folder', error);
    }
  }

  /** The entries written: formal folders, the current one and those with an open document. */
  desktopEntries(): DesktopEntry[] {
    const current = this.docs.currentWorkspaceId;
    const withDocs = new Set(this.docs.docs.flatMap((doc) => ('workspaceId' in doc.location ? [doc.location.workspaceId] : [])));
    return this.desktopWorkspaces()
      .filter((workspace) => !workspace.ephemeral || workspace.id === current || withDocs.has(workspace.id))
      .map((workspace) => desktopEntryOf(workspace));
  }

  /** Writes the lists (not after a failed read) and the manifest. */
  async persistDesktopWorkspaces(): Promise<void> {
    try {
      await this.stored.write(this.desktopEntries(), this.safEntries);
    } catch (error) {
      this.log('[workspace] could not save the workspace list', error);
    }
    await this.syncVaultManifest();
  }

  async syncVaultManifest(): Promise<void> {
    if (!this.host.manifest || !this.host.platform.desktopApp) return;
    await writeVaultManifest(
      this.host.manifest,
      {
        enabled: this.host.prefs().mcpManifest === true,
        currentId: this.docs.currentWorkspaceId,
        vaults: this.formalDesktopWorkspaces().map((workspace) => ({ id: workspace.id, root: workspace.root, name: workspace.name })),
        now: Date.now(),
      },
      (message, error) => this.log(message, error),
    );
  }

  // ---- folders becoming workspaces ----------------------------------------------------

  /** The workspace of a folder, made formal and fully scanned; created when missing. */
  ensureDesktopWorkspace(root: string): DesktopFolder {
    const id = this.idOf(root);
    let workspace = this.docs.workspaces.get(id);
    if (isDesktopFolder(workspace)) {
      if (workspace.ephemeral || workspace.lazy) {
        workspace.setEphemeral(false);
        workspace.setLazy(false);
        workspace.invalidate?.();
      }
    } else {
      workspace = this.host.makeDesktopWorkspace(root, { lazy: false, ephemeral: false });
      this.docs.workspaces.set(workspace.id, workspace);
    }
    const folder = workspace as DesktopFolder;
    folder.startWatching().catch((error) => this.log('[workspace] watch', error));
    void this.persistDesktopWorkspaces();
    void this.adoptVaultIdentity(folder);
    return folder;
  }

  /**
   * Makes a desktop folder current, asking first (with `askOverlap`) when it overlaps a
   * workspace. Answers the workspace that became current, or null when cancelled.
   */
  async openDesktopWorkspace(root: string, options: { askOverlap?: boolean } = {}): Promise<Workspace | null> {
    if (options.askOverlap) {
      const decision = await askWorkspaceOverlap(root, this.formalDesktopWorkspaces(), this.host.dialogs, this.host.platform.windowsPaths);
      if (decision.action === 'cancel') return null;
      if (decision.action === 'parent') {
        const parent = decision.workspace;
        await this.switchWorkspace(parent.id);
        this.host.sidebar?.showFiles?.();
        const inside = normalizeAbsPath(root).slice(normalizeAbsPath(parent.root).replace(/\/+$/, '').length + 1);
        this.host.sidebar?.reveal?.(inside);
        this.host.notice(
          pairText(
            `已用父工作区「${parent.name}」打开；需要独立工作区可在管理工作区里添加。`,
            `Opened the parent workspace “${parent.name}”. Add a separate workspace from Manage Workspaces if needed.`,
          ),
          { timeout: 6000 },
        );
        return parent;
      }
    }
    const problem = await this.host.folderProblem?.(root);
    if (problem) {
      this.host.notice(pairText(`无法打开「${root}」：${problem}`, `“${root}” cannot be opened: ${problem}`), { kind: 'error', timeout: 8000 });
      return null;
    }
    const workspace = this.ensureDesktopWorkspace(root);
    await this.switchWorkspace(workspace.id);
    this.host.sidebar?.showFiles?.();
    this.host.recordRecentFolder?.(workspace.root, workspace.name);
    await this.syncVaultManifest();
    return workspace;
  }

  /** "Open Folder…": the folder picker, then the folder with the overlap question. */
  async openFolder(): Promise<Workspace | null> {
    const picked = await this.host.pickFolder?.();
    if (!picked) return null;
    return this.openDesktopWorkspace(picked, { askOverlap: true });
  }

  /** A temporary folder view becomes a formal, fully scanned workspace. */
  async promoteWorkspace(workspace: Workspace): Promise<void> {
    if (!isDesktopFolder(workspace)) return;
    workspace.setEphemeral(false);
    workspace.setLazy(false);
    workspace.invalidate?.();
    await this.persistDesktopWorkspaces();
    if (this.docs.currentWorkspaceId !== workspace.id) await this.setWorkspace(workspace, true, { awaitSidebar: false });
    else this.emit(REFRESH_INDEXES_EVENT);
    void this.adoptVaultIdentity(workspace);
    this.host.notice(uiText('workspace.promoted', 'Opened as a workspace'), { kind: 'success' });
  }

  /** The deepest registered desktop workspace whose folder holds the path. */
  findDesktopWorkspaceFor(path: string, options: { formalOnly?: boolean; maxDepth?: number } = {}): DesktopFolder | null {
    const fold = (p: string) => (this.host.platform.windowsPaths ? p.toLowerCase() : p);
    const target = fold(normalizeAbsPath(path));
    let best: DesktopFolder | null = null;
    for (const workspace of options.formalOnly ? this.formalDesktopWorkspaces() : this.desktopWorkspaces()) {
      const root = fold(normalizeAbsPath(workspace.root)).replace(/\/+$/, '');
      if (target !== root && !target.startsWith(`${root}/`)) continue;
      if (options.maxDepth !== undefined) {
        const depth = target === root ? 0 : target.slice(root.length + 1).split('/').length - 1;
        if (depth > options.maxDepth) continue;
      }
      if (!best || root.length > best.root.length) best = workspace;
    }
    return best;
  }

  /** A temporary view's note promotes it; a desktop note opens the folder that holds it. */
  async openContainingFolderAsWorkspace(doc: OpenDocument): Promise<Workspace | null> {
    if (doc.location.kind === 'workspace') {
      const workspace = this.docs.workspaces.get(doc.location.workspaceId);
      if (isDesktopFolder(workspace) && workspace.ephemeral) {
        await this.promoteWorkspace(workspace);
        return workspace;
      }
      return null;
    }
    if (doc.location.kind !== 'desktop') return null;
    const path = normalizeAbsPath(doc.location.path);
    const folder = path.slice(0, path.lastIndexOf('/')) || '/';
    const holder = this.findDesktopWorkspaceFor(folder, { formalOnly: true });
    if (holder) {
      await this.switchWorkspace(holder.id);
      return holder;
    }
    return this.openDesktopWorkspace(folder, { askOverlap: true });
  }

  // ---- vault identity -----------------------------------------------------------------

  /** Resolves and records the vault id of a formal desktop workspace that has none. */
  adoptVaultIdentity(workspace: DesktopFolder): Promise<string | null> {
    if (workspace.ephemeral) return Promise.resolve(null);
    if (workspace.vaultId) return Promise.resolve(workspace.vaultId);
    const pending = this.identities.get(workspace.id);
    if (pending) return pending;
    const run = (async () => {
      let result: VaultIdentityResult;
      try {
        result = await workspace.resolveVaultIdentity();
      } catch (error) {
        this.log('[workspace] vault identity', error);
        return null;
      }
      if (this.docs.workspaces.get(workspace.id) !== workspace) return null;
      if (result.ambiguous) this.log(`[workspace] ambiguous vault identity for ${workspace.root}; a new id is used for this session`, result.candidates);
      workspace.vaultId = result.vaultId;
      this.emit(VAULT_IDENTITY_EVENT, { workspaceId: workspace.id, vaultId: result.vaultId });
      const scenes = this.docs.session.scenes;
      const legacy = scenes.get(result.legacyKey);
      if (legacy && !scenes.has(result.vaultId)) scenes.set(result.vaultId, { ...legacy });
      await this.persistDesktopWorkspaces();
      return result.vaultId;
    })();
    this.identities.set(workspace.id, run);
    void run.finally(() => this.identities.delete(workspace.id));
    return run;
  }

  /** The current workspace's vault id, waiting at most `ms` for its resolution. */
  async awaitVaultIdentity(ms: number): Promise<string | null> {
    const workspace = this.current;
    if (!isDesktopFolder(workspace)) return null;
    if (workspace.vaultId) return workspace.vaultId;
    const pending = this.identities.get(workspace.id) ?? this.adoptVaultIdentity(workspace);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), ms)));
    try {
      return await Promise.race([pending, timeout]);
    } finally {
      clearTimeout(timer);
    }
  }

  // ---- current workspace and switching ------------------------------------------------

  /** Makes the workspace current: watched, recorded, the other workspace's note parked. */
  async setWorkspace(workspace: Workspace, openSidebar = true, options: { awaitSidebar?: boolean } = {}): Promise<void> {
    const host = this.host;
    this.changes++;
    this.lastSet = workspace;
    if (isDesktopFolder(workspace)) workspace.startWatching().catch((error) => this.log('[workspace] watch', error));
    this.docs.currentWorkspaceId = workspace.id;
    this.docs.schedulePersist();
    if (!workspace.ephemeral) this.stored.setLastWorkspace(workspace.id).catch((error) => this.log('[workspace] last workspace', error));
    host.currentChanged?.(workspace);
    const active = this.docs.active;
    if (active && ('workspaceId' in active.location) && !belongsTo(active, workspace.id)) host.flow.park();
    const switched = host.sidebar?.switchTo?.(workspace);
    if (options.awaitSidebar !== false) await switched;
    else void Promise.resolve(switched).catch((error) => this.log('[workspace] file tree', error));
    host.workspaceChanged?.({ id: workspace.id, name: this.displayName(workspace), kind: workspace.kind });
    if (openSidebar) host.sidebar?.open?.();
    if (!this.docs.active && !host.flow.busy?.()) host.flow.showBlank();
    host.setIndexSuspended?.(workspace.ephemeral === true);
    this.emit(workspace.ephemeral ? REFRESH_FILETABLE_EVENT : REFRESH_INDEXES_EVENT);
  }

  /** Switches with the scenes: the old one is taken, the new one put back. */
  async switchWorkspace(id: string): Promise<void> {
    const workspace = this.docs.workspaces.get(id);
    if (!workspace) return;
    const access = (await this.host.checkAccess?.(workspace)) ?? 'ok';
    if (access === 'denied') return void this.host.notice(uiText('perm.denied', 'Permission to open the folder was denied.'), { kind: 'warning' });
    if (access === 'needAgain') {
      return void this.host.notice(uiText('perm.needAgain', 'Velk needs permission again to open the files in this folder.'), { kind: 'warning' });
    }
    const previousId = this.docs.currentWorkspaceId;
    if (previousId === id) return this.setWorkspace(workspace);
    if (previousId) {
      this.host.flow.saveSplit?.(previousId);
      const scenes = this.docs.session.scenes;
      const belongs = (docId: string) => belongsTo(this.docs.docs.find((doc) => doc.id === docId), previousId);
      scenes.set(previousId, captureScene(scenes.get(previousId), this.docs.activeId, belongs, this.host.surface));
      this.docs.schedulePersist();
    }
    await this.setWorkspace(workspace);
    const scene = this.docs.session.scenes.get(id);
    if (scene) {
      const docId = applyScene(scene, this.host.surface, (docId) => belongsTo(this.docs.docs.find((doc) => doc.id === docId), id));
      const doc = docId ? this.docs.docs.find((open) => open.id === docId) : undefined;
      if (doc && this.docs.activeId !== doc.id) await this.host.flow.activate(doc);
    }
    await this.host.flow.restoreSplit?.(id);
  }

  /** Takes a workspace off the list; its files stay where they are. */
  async forgetWorkspace(id: string): Promise<void> {
    const workspace = this.docs.workspaces.get(id);
    if (!workspace || id === LIBRARY_ID) return;
    if (belongsTo(this.docs.active, id)) this.host.flow.park();
    workspace.dispose?.();
    this.emit(INDEX_FORGET_EVENT, { id });
    await this.host.forgetFolderHandle?.(id);
    this.docs.workspaces.delete(id);
    if (this.docs.currentWorkspaceId === id) await this.setWorkspace(this.library, true, { awaitSidebar: false });
    if (this.host.prefs().inboxWorkspaceId.trim() === id) {
      this.host.setInboxWorkspace(null);
      this.host.notice(pairText('收集箱已回退到使用指南，可在设置里重新选择。', 'Inbox fell back to Guides; choose another in Settings.'), { timeout: 6000 });
    }
    this.host.sidebar?.refresh?.();
    await this.persistDesktopWorkspaces();
  }

  // ---- default folder and tabs ---------------------------------------------------------

  /** The default folder (Documents/Velk, else ~/Velk) as a workspace; null on failure. */
  async createDefaultVault(): Promise<DesktopFolder | null> {
    if (!this.host.defaultVaultDir) return null;
    try {
      const { path } = await this.host.defaultVaultDir();
      return this.ensureDesktopWorkspace(path);
    } catch (error) {
      this.log('[workspace] could not create the default folder; using the library', error);
      return null;
    }
  }

  /** The folder label of a tab of another workspace, or null. */
  tabDetail(doc: OpenDocument): TabDetail | null {
    return tabDetail(doc.location, this.docs.currentWorkspaceId, (id) => {
      const workspace = this.docs.workspaces.get(id);
      return workspace ? this.displayName(workspace) : null;
    });
  }
}
