// The page's start-up around the application object: the boot screen stays until the
// shell is ready, a slow start and a failed start are told inside it, the shell is
// revealed exactly once, and after the reveal a status watch reports long loads.
import { callNative, type Invoke } from '../platform/commands';
import { pairText, uiText } from '../i18n/texts';
import { SHELL_PAINTED_EVENT, STARTUP_DOC_SETTLED_EVENT } from './app';
import type { PlatformFlags } from '../platform/flags';
import type { ToastHandle, ToastOptions } from '../ui/toast';

export const SLOW_START_MS = 8000;
export const BOOT_FADE_MS = 400;
export const STATUS_FIRST_MS = 12000;
export const STATUS_EVERY_MS = 3000;

export type StatusKind = 'doc-loading' | 'storage-blocked' | 'storage-opening' | 'startup';

/** What start-up needs of the application object. */
export interface StartupApp {
  start(root: HTMLElement): Promise<void>;
  markShellRevealed(): void;
  isStartupDocLoading(): boolean;
  toast(content: string | Node, options?: ToastOptions): ToastHandle;
  doc: { loaded?: boolean } | null;
}

export interface StartupDeps {
  doc: Document;
  flags: PlatformFlags;
  app: StartupApp;
  /** Present inside the framework shell. */
  invoke?: Invoke;
  storagePhaseNow(): string;
  isStorageUnavailable(error: unknown): boolean;
  reload(): void;
  /** The desktop bootstrap, run after a successful start in the desktop app. */
  installDesktopShell?(): Promise<void>;
  /** Start-up work of other subsystems, run after the start resolved. */
  afterStart?(): void;
  log?(tag: string, error: unknown): void;
}

function statusText(kind: StatusKind): string {
  switch (kind) {
    case 'doc-loading':
      return pairText(
        '上次打开的文档仍在读取（可能在机械盘上）。界面已经可用，可以继续等或重新加载。',
        'The last document is still loading (possibly from a hard disk). The shell is usable; wait or reload.',
      );
    case 'storage-blocked':
      return pairText(
        '本地数据库正在等待其他 Velk 窗口释放连接。关闭其他窗口后会继续，也可以重新加载。',
        'The local database is waiting for another Velk window to release it. Close it to continue, or reload.',
      );
    case 'storage-opening':
      return pairText(
        '本地存储在初始化，仍在等待；不影响已经显示的界面。可以继续等或重新加载。',
        'Local storage is still opening. The visible shell is unaffected; wait or reload.',
      );
    case 'startup':
      return pairText('启动仍在恢复。如果一直停在这里，可以重新加载。', 'Startup is still restoring. If it stays here, reload.');
  }
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function frame(win: Window | null): Promise<void> {
  return new Promise((resolve) => {
    if (win && typeof win.requestAnimationFrame === 'function') win.requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 16);
  });
}

type StartupWindow = Window & {
  __velkRevealed?: boolean;
  VelkIntent?: { contentReady?(): void };
};

export class PageStartup {
  started = false;
  startFailed = false;
  startError: unknown = undefined;
  revealed = false;
  /** Completed reveals (stays at most 1). */
  revealCount = 0;
  revealedAt = 0;
  private revealInFlight: Promise<void> | null = null;
  private shellMarked = false;
  private statusWatch = false;
  private statusTimer: ReturnType<typeof setTimeout> | undefined;
  private statusNotice: { kind: StatusKind; handle: ToastHandle } | null = null;
  private readonly win: StartupWindow | null;
  private readonly listeners = new AbortController();
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly log: (tag: string, error: unknown) => void;

  constructor(private readonly deps: StartupDeps) {
    this.win = deps.doc.defaultView as StartupWindow | null;
    this.log = deps.log ?? ((tag, error) => console.error(tag, error));
  }

  private get boot(): HTMLElement | null {
    return this.deps.doc.getElementById('boot');
  }

  /**
   * Starts the application and answers when start-up has finished: after the first reveal
   * attempt and the desktop bootstrap, or once a failure is on view.
   */
  async run(root: HTMLElement): Promise<void> {
    const win = this.win;
    this.later(() => this.onSlowStart(), SLOW_START_MS);
    if (this.deps.flags.isAndroid && this.deps.flags.isDesktopShell) void this.pollAndroidLayout();
    const signal = this.listeners.signal;
    win?.addEventListener(SHELL_PAINTED_EVENT, () => void this.revealShell(), { once: true, signal });
    win?.addEventListener(STARTUP_DOC_SETTLED_EVENT, () => this.checkStartupStatus(), { signal });
    try {
      await this.deps.app.start(root);
    } catch (error) {
      this.onStartFailed(error);
      return;
    }
    await this.onStarted();
  }

  private async onStarted(): Promise<void> {
    const { flags } = this.deps;
    this.started = true;
    if (this.statusWatch) this.checkStartupStatus();
    let firstReveal: Promise<void>;
    if (flags.isDesktopApp) {
      firstReveal = new Promise((resolve) => setTimeout(() => void this.revealShell().then(resolve), 0));
    } else {
      firstReveal = this.readinessLoop(performance.now());
    }
    const fallback = flags.isAndroid && flags.isDesktopShell ? 12000 : flags.isDesktopApp ? 1500 : 6000;
    this.later(() => void this.revealShell(), fallback);
    const installed = flags.isDesktopApp && this.deps.installDesktopShell ? this.deps.installDesktopShell() : Promise.resolve();
    try {
      this.deps.afterStart?.();
    } catch (error) {
      this.log('[startup]', error);
    }
    await Promise.all([firstReveal, installed.catch((error) => this.log('[desktop]', error))]);
  }

  private later(run: () => void, ms: number): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
  }

  /** Stops the timers and listeners of this start-up (a page that goes away, tests). */
  dispose(): void {
    this.listeners.abort();
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.stopStatusWatch();
  }

  private onStartFailed(error: unknown): void {
    this.log('[startup] start failed', error);
    this.startFailed = true;
    this.startError = error;
    this.statusNotice?.handle.dismiss();
    this.statusNotice = null;
    this.showStartFailure(error);
  }

  // ---- Boot screen --------------------------------------------------------------------

  hideBootScreen(faded: boolean): void {
    const boot = this.boot;
    if (!boot) return;
    if (!faded) {
      boot.remove();
      return;
    }
    if (boot.classList.contains('is-hidden')) return;
    boot.classList.add('is-hidden');
    setTimeout(() => boot.remove(), BOOT_FADE_MS);
  }

  private reloadRow(): HTMLElement {
    const doc = this.deps.doc;
    const row = doc.createElement('div');
    row.className = 'boot-actions';
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'boot-button';
    button.textContent = uiText('app.reload', 'Reload');
    button.addEventListener('click', () => this.deps.reload());
    row.append(button);
    return row;
  }

  private onSlowStart(): void {
    if (this.started) {
      this.hideBootScreen(true);
      return;
    }
    const boot = this.boot;
    if (!boot || boot.classList.contains('is-hidden') || boot.querySelector('.boot-slow')) return;
    const block = this.deps.doc.createElement('div');
    block.className = 'boot-slow';
    const text = this.deps.doc.createElement('p');
    text.textContent = pairText(
      '启动比预期慢。首次启动、刚重启或磁盘休眠后可能要等十几秒；如果一直停在这里，可以重新加载。',
      'Startup is taking longer. A first launch, a fresh restart, or a sleeping disk can need a little more time; if it stays here, reload.',
    );
    block.append(text, this.reloadRow());
    boot.append(block);
  }

  showStartFailure(error: unknown): void {
    const unavailable = this.deps.isStorageUnavailable(error);
    const boot = this.boot;
    if (!boot || boot.classList.contains('is-hidden')) {
      const reload = { label: uiText('app.reload', 'Reload'), run: () => this.deps.reload() };
      if (unavailable) {
        this.deps.app.toast(
          uiText(
            'app.storageUnavailable',
            'Another Velk window is using the local library, so documents cannot be read. Close the other Velk tab or window, then reload.',
          ),
          { kind: 'error', timeout: 60000, action: reload },
        );
      } else {
        this.deps.app.toast(uiText('app.startFailed', "Velk couldn't start: ") + errorText(error), {
          kind: 'error',
          timeout: 15000,
        });
      }
      return;
    }
    if (boot.querySelector('.boot-error')) return;
    boot.querySelector('.boot-slow')?.remove();
    const block = this.deps.doc.createElement('div');
    block.className = 'boot-slow boot-error';
    const text = this.deps.doc.createElement('p');
    text.textContent = unavailable
      ? pairText(
          '本地库暂时打不开。关闭其他 Velk 窗口或标签页后点“重新加载”；刚重启后的第一次启动也可以直接重试。',
          "The local library can't be opened right now. Close any other Velk windows or tabs, then reload; a first launch after a restart can also just be retried.",
        )
      : uiText('app.startFailed', "Velk couldn't start: ") + errorText(error);
    block.append(text, this.reloadRow());
    boot.append(block);
  }

  // ---- Reveal -------------------------------------------------------------------------

  /** Reveals the shell once; concurrent callers share the attempt, a failed one is retried later. */
  revealShell(): Promise<void> {
    if (this.revealed) return Promise.resolve();
    if (this.revealInFlight) return this.revealInFlight;
    const attempt = this.revealOnce();
    const inFlight = attempt.catch((error) => {
      this.log('[startup] reveal failed', error);
      if (this.revealInFlight === inFlight) this.revealInFlight = null;
    });
    this.revealInFlight = inFlight;
    return inFlight;
  }

  private async revealOnce(): Promise<void> {
    const { flags, invoke } = this.deps;
    if (flags.isDesktopShell) {
      if (flags.isDesktopApp) {
        if (!invoke) throw new Error('no native bridge');
        await callNative(invoke, 'reveal_main_window', {});
        globalThis.performance?.mark?.('velk:revealed');
      }
      this.hideBootScreen(false);
      if (this.win) this.win.__velkRevealed = true;
      try {
        this.win?.VelkIntent?.contentReady?.();
      } catch {
        // a failing host bridge counts as absent
      }
    } else {
      await frame(this.win);
      await frame(this.win);
      this.hideBootScreen(true);
    }
    this.revealed = true;
    this.revealCount += 1;
    this.revealedAt = performance.now();
    if (!this.shellMarked) {
      this.shellMarked = true;
      this.deps.app.markShellRevealed();
      this.scheduleStatusWatch();
    }
  }

  private readinessLoop(startedAt: number): Promise<void> {
    const limit = this.deps.flags.isAndroid && this.deps.flags.isDesktopShell ? 10000 : 1500;
    return new Promise((resolve) => {
      const step = async () => {
        while (!this.isReady() && performance.now() - startedAt < limit) await frame(this.win);
        await frame(this.win);
        await frame(this.win);
        await this.revealShell();
        resolve();
      };
      void frame(this.win).then(step);
    });
  }

  private hasBox(selector: string): boolean {
    const el = this.deps.doc.querySelector(selector);
    if (!el) return false;
    const rect = el.getBoundingClientRect();
    return rect.width > 0 || rect.height > 0;
  }

  private isReady(): boolean {
    const { flags, app, doc } = this.deps;
    if (flags.isAndroid && flags.isDesktopShell) return this.hasBox('#app .app-body');
    if (!app.doc) return true;
    if (!this.hasBox('.cm-editor')) return false;
    return app.doc.loaded === true || (doc.querySelector('.cm-content')?.textContent ?? '') !== '';
  }

  private async pollAndroidLayout(): Promise<void> {
    for (let i = 0; i < 1200 && !this.revealed; i++) {
      if (this.hasBox('#app .app-body')) {
        await this.revealShell();
        return;
      }
      await frame(this.win);
    }
  }

  // ---- Status watch -------------------------------------------------------------------

  private scheduleStatusWatch(): void {
    if (this.statusWatch) return;
    this.statusWatch = true;
    this.statusTimer = setTimeout(() => {
      this.checkStartupStatus();
      if (this.statusTimer === undefined) return; // stopped by the first check
      this.statusTimer = setInterval(() => this.checkStartupStatus(), STATUS_EVERY_MS);
    }, STATUS_FIRST_MS);
  }

  private stopStatusWatch(): void {
    clearTimeout(this.statusTimer);
    clearInterval(this.statusTimer);
    this.statusTimer = undefined;
  }

  statusKind(): StatusKind | null {
    if (this.startFailed) return null;
    if (this.started) return this.deps.app.isStartupDocLoading() ? 'doc-loading' : null;
    const phase = this.deps.storagePhaseNow();
    if (phase === 'blocked') return 'storage-blocked';
    if (phase === 'opening') return 'storage-opening';
    return 'startup';
  }

  checkStartupStatus(): void {
    const kind = this.statusKind();
    if (kind !== null && kind === this.statusNotice?.kind) return;
    this.statusNotice?.handle.dismiss();
    this.statusNotice = null;
    if (kind === null) {
      if (this.started) this.stopStatusWatch();
      return;
    }
    const handle = this.deps.app.toast(statusText(kind), {
      kind: 'info',
      timeout: 0,
      key: 'startup-status',
      action: { label: uiText('app.reload', 'Reload'), run: () => this.deps.reload() },
    });
    this.statusNotice = { kind, handle };
  }

  get statusNoticeKind(): StatusKind | null {
    return this.statusNotice?.kind ?? null;
  }
}
