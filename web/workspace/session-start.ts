// Start-up: which workspace and which document the window opens with. Runs once after the
// shell has painted. Safe mode and a crash loop skip the session (the stored one is kept
// untouched); a first desktop start with nothing makes the default folder and its welcome
// note; everything that fails ends in the built-in library.
import type { OpenDocument } from '../documents';
import { pairText, uiLanguage, uiText, type UiLanguage } from '../i18n/texts';
import { LIBRARY_ID } from './paths';
import { chooseStartWorkspace, type StartSource } from './startup';
import { welcomeFileName, welcomeText } from './welcome';
import { isDesktopFolder, type DesktopFolder, type WorkspaceRegistry } from './workspaces';
import type { Workspace } from './types';

export const STARTUP_DOC_SETTLED_EVENT = 'velk:startup-doc-settled';
export const STORAGE_HINT_DELAY_MS = 1200;
const LAUNCH_FILES_WAIT_MS = 3000;
const CRASH_LOOP_NOTICE_MS = 12_000;
const ANDROID_CRASH_NOTICE_MS = 8000;
const SAFE_MODE_NOTICE_MS = 8000;
const STARTUP_DOC_RETRY_MS = 12_000;

export interface StartupFlags {
  safeMode: boolean;
  portable: boolean;
}

export interface SessionStartHost {
  platform: { desktopApp: boolean; android: boolean; phone: boolean; lanClient: boolean };
  prefs(): { restoreSession: boolean; inboxWorkspaceId: string };
  /** The native `startup_flags`; absent outside the desktop app. */
  startupFlags?(): Promise<StartupFlags>;
  crashLoop(): boolean;
  clearCrashLoop(): void;
  reload(): void;
  /** Forgets the remembered view tabs of this browser session. */
  forgetViewTabs?(): void;
  restoreLanWorkspace?(): Promise<void>;
  installGuides?(): Promise<void>;
  /** The first start's guides (illustrations, documents, syntax showcase), before its welcome note. */
  prepareFirstRun?(): Promise<void>;
  /** How many browser folders are remembered. */
  rememberedFolderHandles?(): Promise<number>;
  /** The native `mobile_notes_dir` (Android phones). */
  mobileNotesDir?(): Promise<string>;
  /** The opening guard's start-up rule: false when the document must not be restored. */
  mayRestore?(doc: OpenDocument): boolean;
  clearOpeningGuard?(): void;
  /** Settles once the shell is on view. */
  whenShellRevealed(): Promise<void>;
  /** Settles once the files handed over at launch were taken (and opened): they skip the first-run note. */
  launchFilesTaken?(): Promise<void>;
  /** Runs after the deferred start-up document settled (a pending view-tab restore). */
  afterStartupDoc?(): void;
  mobileFirstRun?(): Promise<void>;
  /** Reads a workspace note into a tab (not activated). */
  loadNote(workspace: Workspace, path: string): Promise<OpenDocument>;
  /** Shows the storage hint bar. */
  showStorageHint?(hint: { kind: 'default-vault'; path: string } | { kind: 'library' }): void;
  language?(): UiLanguage;
}

export interface SessionStartResult {
  source: StartSource;
  skipped: boolean;
  defaultVault: DesktopFolder | null;
}

const reasonOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class SessionStart {
  /** The start-up document is still loading. */
  loading = false;
  private deferredId: string | null = null;

  constructor(
    private readonly registry: WorkspaceRegistry,
    private readonly host: SessionStartHost,
  ) {}

  private log(message: string, detail?: unknown): void {
    (this.registry.host.log ?? ((m: string, d?: unknown) => console.warn(m, d ?? '')))(message, detail);
  }

  private notice(message: string, options: Parameters<WorkspaceRegistry['host']['notice']>[1] = {}): void {
    this.registry.host.notice(message, options);
  }

  async restoreSession(): Promise<SessionStartResult | null> {
    const { host, registry } = this;
    const { docs } = registry;
    if (host.platform.lanClient) {
      await host.restoreLanWorkspace?.();
      return { source: 'remote', skipped: false, defaultVault: null };
    }
    let flags: StartupFlags = { safeMode: false, portable: false };
    if (host.startupFlags) flags = await host.startupFlags().catch((error) => (this.log('[startup] startup flags', error), flags));
    const crashLoop = host.crashLoop();
    if (crashLoop) {
      host.forgetViewTabs?.();
      if (host.platform.android) this.log('[startup] short-exit streak detected; restoring session anyway on Android');
    }
    const skip = flags.safeMode || (crashLoop && !host.platform.android);

    // A folder handed over at launch may become current while this runs: it stays current.
    let known = registry.changes;
    const openedMeanwhile = () => (registry.changes !== known ? registry.lastSet : null);
    await registry.restoreDesktopWorkspaces().catch((error) => this.log('[startup] workspace list', error));
    if (!(host.platform.android && host.platform.phone)) await host.installGuides?.().catch((error) => this.log('[startup] guides', error));

    let sessionWorkspaceId: string | null = null;
    if (!skip && host.prefs().restoreSession !== false) {
      try {
        sessionWorkspaceId = (await docs.restore({ deferActiveLoad: true }))?.workspaceId ?? null;
      } catch (error) {
        this.log('[startup] session restore failed', error);
      }
      const launched = openedMeanwhile();
      if (launched) docs.currentWorkspaceId = launched.id;
    }
    const handles = (await host.rememberedFolderHandles?.().catch(() => 0)) ?? 0;
    const choice = chooseStartWorkspace({
      skip,
      desktopApp: host.platform.desktopApp,
      androidApp: host.platform.android,
      phone: host.platform.phone,
      sessionWorkspaceId,
      lastWorkspaceId: await registry.stored.lastWorkspace(),
      inboxWorkspaceId: host.prefs().inboxWorkspaceId,
      welcomed: await registry.stored.welcomed(),
      rememberedFolderHandles: handles,
      formalDesktopWorkspaces: registry.formalDesktopWorkspaces().length,
      isRegistered: (id) => docs.workspaces.has(id),
      isEphemeral: (id) => docs.workspaces.get(id)?.ephemeral === true,
    });

    let source = choice.source;
    let defaultVault: DesktopFolder | null = null;
    let start: Workspace = registry.library;
    let launched: Workspace | null = null;
    if (choice.source === 'default-vault' && openedMeanwhile()) {
      source = 'library';
    } else if (choice.source === 'default-vault') {
      defaultVault = await registry.createDefaultVault();
      if (defaultVault) {
        start = defaultVault;
        registry.host.setInboxWorkspace(defaultVault);
      } else source = 'library';
    } else if (choice.source === 'draft') {
      try {
        start = registry.ensureDesktopWorkspace(await host.mobileNotesDir!());
      } catch (error) {
        this.log('[startup] draft folder', error);
        source = 'library';
        this.notice(pairText('无法访问 Velk 文件夹，暂用应用内存储。', 'Could not open the Velk folder; using in-app storage for now.'), { kind: 'warning' });
      }
    } else if (choice.workspaceId) {
      start = docs.workspaces.get(choice.workspaceId) ?? registry.library;
    }
    try {
      launched = openedMeanwhile();
      await registry.setWorkspace(launched ?? start, true, { awaitSidebar: false });
    } catch (error) {
      this.log('[startup] could not open the start workspace; using the library', error);
      source = 'library';
      await registry.setWorkspace(registry.library, true, { awaitSidebar: false });
    }
    known = registry.changes;

    if (skip) {
      docs.session.preserve = true;
      if (crashLoop && host.platform.android) this.crashNoticeAndroid();
      else this.skipNotice(crashLoop);
    }

    const active = docs.active;
    if (active) {
      if (host.mayRestore && !host.mayRestore(active)) registry.host.flow.showBlank();
      else void this.deferStartupDoc(active);
    } else if (skip) {
      registry.host.flow.showBlank();
    } else if (host.platform.android && host.platform.phone) {
      await host.mobileFirstRun?.().catch((error) => this.log('[startup] first run', error));
    } else {
      // A file handed over at launch is the first thing shown: the welcome note waits for it.
      if (host.launchFilesTaken) await Promise.race([host.launchFilesTaken(), new Promise((r) => setTimeout(r, LAUNCH_FILES_WAIT_MS))]);
      await this.firstRun(defaultVault, () => launched !== null || openedMeanwhile() !== null);
    }
    host.clearOpeningGuard?.();
    if (host.platform.desktopApp && host.showStorageHint) setTimeout(() => void this.storageHint(defaultVault), STORAGE_HINT_DELAY_MS);
    return { source, skipped: skip, defaultVault };
  }

  private skipNotice(crashLoop: boolean): void {
    if (crashLoop) {
      this.notice(
        uiText('workspace.crashLoop', 'Last launch kept crashing: session restore was skipped. Your notes are still here — reopen them from the sidebar.'),
        {
          kind: 'info',
          timeout: CRASH_LOOP_NOTICE_MS,
          action: {
            label: uiText('workspace.crashLoopRetry', 'Retry session restore'),
            run: () => {
              this.host.clearCrashLoop();
              this.host.reload();
            },
          },
        },
      );
      return;
    }
    this.notice(uiText('workspace.safeMode', 'Safe mode: the last workspace and session were skipped'), { kind: 'info', timeout: SAFE_MODE_NOTICE_MS });
  }

  // Android skips only in safe mode; after a crash loop as well, the notice offers the tabs again.
  private crashNoticeAndroid(): void {
    this.notice(
      pairText('上次启动没有正常结束，本次未恢复标签页；笔记都还在。', "Last launch didn't finish cleanly, so tabs weren't restored. Your notes are still here."),
      {
        kind: 'info',
        timeout: ANDROID_CRASH_NOTICE_MS,
        action: {
          label: pairText('重新恢复', 'Restore tabs'),
          run: () => {
            this.host.clearCrashLoop();
            this.host.reload();
          },
        },
      },
    );
  }

  /**
   * Activates the restored document once the shell is on view. A later deferral replaces
   * this one; a document that stopped being the active one meanwhile is not opened.
   */
  async deferStartupDoc(doc: OpenDocument): Promise<void> {
    const { docs } = this.registry;
    const immediate = doc.location.kind === 'attachment' || doc.pendingPermission === true;
    this.deferredId = doc.id;
    this.loading = true;
    try {
      if (!immediate) await this.host.whenShellRevealed();
      if (this.deferredId !== doc.id) return;
      if (docs.activeId !== doc.id) return;
      try {
        await this.registry.host.flow.activate(doc);
        await this.registry.host.flow.restoreSplit?.(docs.currentWorkspaceId ?? LIBRARY_ID).catch((error) => this.log('[startup] split layout', error));
      } catch (error) {
        this.log('[startup] could not open the restored document', error);
        this.notice(pairText(`打开“${doc.name}”失败：${reasonOf(error)}`, `Couldn't open “${doc.name}”: ${reasonOf(error)}`), {
          kind: 'error',
          timeout: STARTUP_DOC_RETRY_MS,
          action: { label: pairText('重试', 'Retry'), run: () => void this.registry.host.flow.activate(doc).catch((again) => this.log('[startup] retry', again)) },
        });
      }
    } finally {
      if (this.deferredId === doc.id) {
        this.deferredId = null;
        this.loading = false;
        this.registry.host.events.dispatchEvent(new Event(STARTUP_DOC_SETTLED_EVENT));
        this.host.afterStartupDoc?.();
      }
    }
  }

  /** The first start's welcome: the default folder's note, else the library's. */
  async firstRun(defaultVault: DesktopFolder | null, interrupted: () => boolean = () => false): Promise<void> {
    const { registry, host } = this;
    const flow = registry.host.flow;
    if (await registry.stored.welcomed()) return flow.showBlank();
    await registry.stored.markWelcomed().catch((error) => this.log('[startup] welcome mark', error));
    await host.prepareFirstRun?.().catch((error) => this.log('[startup] first-run guides', error));
    const language = host.language?.() ?? uiLanguage();
    const name = welcomeFileName(language);
    let target: Workspace = registry.library;
    let variant: 'library' | 'folder' = 'library';
    if (defaultVault) {
      if (registry.docs.currentWorkspaceId === LIBRARY_ID || !isDesktopFolder(registry.current)) return flow.showBlank();
      target = defaultVault;
      variant = 'folder';
    }
    // A file or folder handed over at launch opened meanwhile: it stays in front.
    const overtaken = () => registry.docs.active !== null || flow.busy?.() === true || interrupted();
    try {
      if (!(await target.exists(name))) await target.writeText(name, welcomeText(language, variant));
      if (overtaken()) return;
      const doc = await host.loadNote(target, name);
      if (overtaken()) return;
      await flow.activate(doc);
    } catch (error) {
      this.log('[startup] welcome note', error);
      this.notice(reasonOf(error), { kind: 'error' });
      flow.showBlank();
    }
  }

  private async storageHint(defaultVault: DesktopFolder | null): Promise<void> {
    const show = this.host.showStorageHint;
    if (!show) return;
    if (defaultVault) return show({ kind: 'default-vault', path: defaultVault.root });
    if (this.registry.docs.currentWorkspaceId === LIBRARY_ID) show({ kind: 'library' });
  }
}
