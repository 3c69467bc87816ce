// The application object: the shell's services every subsystem uses, the live
// preferences, and the start of the shell. Later subsystems add their own members.
import { invoke as platformInvoke, isNativeShell } from '../platform';
import { PreferenceStore } from '../prefs/apply';
import type { ApplyHost, CommandRegistry } from '../prefs/host';
import type { Invoke } from '../platform/commands';
import { windowOperations } from '../platform/window';
import { chooseLanguageOnFirstStart, needsLanguageChoice } from '../i18n/texts';
import { effectiveKeys as keymapEffectiveKeys } from '../prefs/keymap';
import { loadPreferences, type Preferences } from '../prefs/preferences';
import type { PendingUpdate } from './close';
import { installCommands, type InstalledCommands } from './commands';
import { DocumentManager, flushSession as flushDocuments, wireDocuments } from '../documents';
import { nativeFiles } from '../platform/files';
import { chooseFiles, openExternalUrl, saveFile } from './files';
import { icon } from './icons';
import { buildLayout, type ShellLayout } from './layout';
import { MenuService, sheet, type MenuAnchor, type MenuItem, type MenuOptions, type SheetOptions } from './menu';
import { choice, confirm, modal, prompt } from './modal';
import { ActivityTracker, isLightMode, type PlatformFlags } from '../platform/flags';
import { isStorageUnavailable, storagePhaseNow } from '../workspace/idb';
import { ToastHost, type ToastHandle, type ToastOptions } from './toast';

export const SHELL_PAINTED_EVENT = 'velk:shell-painted';
export const STARTUP_DOC_SETTLED_EVENT = 'velk:startup-doc-settled';

/** Hooks of the capture intake (quick-capture window events). */
export interface CaptureIntake {
  receive?(record: unknown): unknown;
  chooseWorkspace?(): unknown;
  setTaskPreference?(payload: unknown): unknown;
  receiveImages?(images: unknown): unknown;
}

/** Until an update client exists nothing waits to be installed on close. */
const NO_PENDING_UPDATE: PendingUpdate = {
  hasPendingInstall: () => false,
  installPending: async () => {},
};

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
}

export class VelkApp {
  readonly platform: PlatformFlags;
  /** Present only inside the desktop shell. */
  readonly invoke: Invoke | undefined;
  readonly toasts: ToastHost;
  readonly menus: MenuService;
  readonly activity: ActivityTracker;
  readonly preferences: PreferenceStore;
  /** Open documents, the session record and version history. */
  readonly docs: DocumentManager = new DocumentManager();
  /** The active document, or null. */
  doc: { loaded?: boolean } | null = null;
  /** The application command registry, once it is mounted. */
  registry: CommandRegistry | null = null;
  /** The installed registry with its members (keys, menus, links), once mounted. */
  commands: InstalledCommands | null = null;
  /** Developer hooks (factories other subsystems register for inspection and tests). */
  readonly debug: Record<string, unknown> = {};
  updates: PendingUpdate = NO_PENDING_UPDATE;
  capture: CaptureIntake | null = null;
  layout: ShellLayout | null = null;
  systemDark = false;
  errorCount = 0;
  /** Link actions, once mounted. */
  runUri: ((link: string) => unknown) | null = null;
  openDesktopWorkspace: ((path: string) => unknown) | null = null;
  openDesktopFile: ((path: string) => unknown) | null = null;
  openDroppedPaths: ((items: { path: string; kind: string }[], point: { x: number; y: number } | null) => unknown) | null =
    null;
  dropTreeItemAt: ((item: unknown, point: { x: number; y: number } | null) => unknown) | null = null;
  private readonly dom: Document;
  private shellPainted = false;
  private shellRevealed = false;
  private startupDocLoading = false;
  private readonly backgroundTasks = new Map<string, Promise<unknown>>();

  constructor(options: VelkAppOptions) {
    this.platform = options.flags;
    this.invoke = options.invoke ?? (isNativeShell() ? platformInvoke : undefined);
    this.dom = options.doc ?? document;
    this.toasts = new ToastHost(this.dom);
    this.menus = new MenuService(this.dom);
    this.activity = new ActivityTracker();
    const host: ApplyHost = {
      invoke: this.platform.isDesktopApp ? this.invoke : undefined,
      document: this.dom,
      isPhoneLayout: () => this.platform.isPhone,
      placeStatusBar: (fullWidth) => this.layout?.statusbar.classList.toggle('is-full-width', fullWidth),
    };
    const prefs = options.prefs ?? loadPreferences({ hasNativeBridge: this.invoke !== undefined });
    this.preferences = new PreferenceStore(host, {}, prefs);
    // Desktop documents need the native file commands before the session is restored.
    if (this.invoke && this.platform.isDesktopShell) this.docs.desktopFS = nativeFiles(this.invoke);
  }

  get prefs(): Preferences {
    return this.preferences.prefs;
  }

  savePrefs(): void {
    this.preferences.savePrefs();
  }

  applyPreferences(): void {
    this.preferences.applyPreferences();
  }

  /** Registers every application command and binds the keyboard routing. */
  mountCommands(): InstalledCommands {
    if (this.commands) return this.commands;
    const f = this.platform;
    const installed = installCommands({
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
      keymap: () => this.prefs.keymap,
      state: { hasDocument: () => this.doc !== null },
      closePopupMenu: () => this.menus.close(),
      persistSession: () => this.flushSession(),
      closeWindow: () => (this.invoke ? windowOperations(this.invoke).close() : undefined),
    });
    this.commands = installed;
    this.registry = installed.registry;
    wireDocuments(
      this.docs,
      {
        toast: (message, options) => void this.toast(message, options),
        confirm: (o) => this.confirm(o.title, o.body, o.confirmLabel, o.danger === true),
        prompt: (o) => this.prompt(o.title, o.label, o.value ?? '', { placeholder: o.placeholder, confirmLabel: o.confirmLabel }),
        editor: () => null,
        workspace: () => null,
      },
      {
        commands: {
          add: (id, title, run, options) => void installed.registry.add(id, title, run, options),
          setAction: (id, run) => installed.registry.setAction(id, run),
        },
      },
    );
    return installed;
  }

  // ---- Services ---------------------------------------------------------------------

  toast(content: string | Node, options: ToastOptions = {}): ToastHandle {
    return this.toasts.show(content, options);
  }

  /** Shows the error's message as an error notice and logs it. */
  error(error: unknown): void {
    this.errorCount += 1;
    console.error('[velk]', error);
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

  /** Runs a start-up task beside the shell; a failure is logged, never thrown. */
  runBackgroundTask<T>(name: string, task: Promise<T> | (() => Promise<T>)): Promise<T | undefined> {
    const run = (async () => {
      await nextTask(); // never ahead of the first paint
      return typeof task === 'function' ? task() : task;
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

  /** Follows the system's light or dark theme (the theme engine reads the mark). */
  setSystemDark(dark: boolean): void {
    this.systemDark = dark;
    this.dom.documentElement.dataset.systemTheme = dark ? 'dark' : 'light';
  }

  // ---- Commands -----------------------------------------------------------------------

  /** Runs an application command; false when nothing ran. */
  run(id: string): boolean {
    const registry = this.registry;
    if (!registry) return false;
    try {
      return registry.run(id);
    } catch (error) {
      this.error(error);
      return false;
    }
  }

  /** All effective keys of a command (the user's keymap, else the default key). */
  effectiveKeys(id: string, defaultKey: string): string[] {
    const entry = this.registry?.get(id);
    if (entry) return entry.keys;
    return keymapEffectiveKeys(this.prefs.keymap, id, defaultKey);
  }

  // ---- Start-up -----------------------------------------------------------------------

  /**
   * Builds the shell, applies the preferences, lets the shell paint and says so with
   * `velk:shell-painted`, then restores the previous workspaces and documents.
   */
  async start(root: HTMLElement): Promise<void> {
    if (needsLanguageChoice()) {
      // The chooser stores the choice and reloads the page; start-up ends here.
      void chooseLanguageOnFirstStart(undefined, this.dom);
      return;
    }
    void this.docs.prefetchSession();
    this.layout = buildLayout(root, { desktopApp: this.platform.isDesktopApp });
    this.mountCommands();
    this.applyPreferences();
    await (this.platform.isDesktopApp ? nextTask() : twoFrames());
    this.sendShellPainted();
    // Open documents come back lazily: the list at once, the active text when it is shown.
    void this.docs.restore({ deferActiveLoad: true }).catch((error) => console.warn('[session] restore', error));
  }

  private sendShellPainted(): void {
    if (this.shellPainted) return;
    this.shellPainted = true;
    this.dom.defaultView?.dispatchEvent(new Event(SHELL_PAINTED_EVENT));
  }

  /** The shell is on view: a start-up document that waited for it may load now. */
  markShellRevealed(): void {
    this.shellRevealed = true;
  }

  get isShellRevealed(): boolean {
    return this.shellRevealed;
  }

  isStartupDocLoading(): boolean {
    return this.startupDocLoading;
  }

  readonly isStorageUnavailable = isStorageUnavailable;
  readonly storagePhaseNow = storagePhaseNow;

  /** Persists the open documents and the session record. */
  async flushSession(): Promise<void> {
    await flushDocuments(this.docs, null);
  }
}
