// The update client: when to check, whether this installation is offered a release,
// when to download and when to install, for the desktop program, the Android build and
// the browser edition. One record of state, replaced on every change.
import type { DesktopUpdate, DownloadEvent, UpdaterOperations } from '../platform/updater';
import { BUILT_IN_VERSION, isNewer, notesBetween, notesSince, rolloutAllows, type NotesDocument } from './rules';
import { isPlainObject } from '../platform/decode';

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'up-to-date' | 'error';
export type UpdateChannel = 'desktop' | 'android' | 'web';

export interface UpdateState {
  readonly phase: UpdatePhase;
  readonly channel: UpdateChannel;
  readonly current: string;
  readonly latest?: string;
  readonly notes?: string;
  readonly error?: string;
  readonly progress?: number;
}

export const POLL_MS = 12_600_000;
export const DAY_MS = 86_400_000;
export const ANDROID_DUE_MS = 43_200_000;
export const STARTUP_CHECK_DELAY_MS = 5000;
export const CHECK_TIMEOUT_MS = 15_000;
const SW_INSTALL_WAIT_MS = 2500;
const SW_RELOAD_DELAY_MS = 2500;

export interface UpdatePrefs {
  autoCheckUpdates: boolean;
  autoDownloadUpdates: boolean;
  lastUpdateCheck: number;
}

export interface UpdateTexts {
  offline: string;
  unreachable: string;
  noPackage: string;
  downloadFailed: string;
  newVersion: string;
}

export const UPDATE_TEXTS_EN: UpdateTexts = {
  offline: 'Offline — cannot check for updates',
  unreachable: 'Cannot reach the update server — try again later or download manually',
  noPackage: 'No package URL available',
  downloadFailed: 'Update download failed',
  newVersion: 'new version',
};

interface WebBinding {
  update?: (reload?: boolean) => unknown;
  registration?: ServiceWorkerRegistration;
}

interface AndroidBridge {
  fetchManifest?(addresses: string): void;
  download?(url: string, sha256: string): void;
  install?(): void;
}

export interface UpdateHost {
  channel: UpdateChannel;
  prefs(): UpdatePrefs;
  savePrefs(): void;
  texts(): UpdateTexts;
  online(): boolean;
  now(): number;
  random(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** Desktop only: the framework's updater and process operations. */
  desktop?: UpdaterOperations;
  appVersion?(): Promise<string>;
  restart?(): Promise<void>;
  /** Fetches JSON from the first address that answers (through the native side on the desktop). */
  fetchJson(addresses: readonly string[], timeoutMs?: number): Promise<unknown>;
  manifestAddresses(): readonly string[];
  notesAddresses(): readonly string[];
  installationId(): Promise<string | null>;
  openDownloadPage(address: string): void;
  flushSession(): Promise<void>;
  hasUnsavedContent(): boolean;
  reload(): void;
  log(tag: string, detail?: unknown): void;
  /** Where visibility changes arrive (none in tests). */
  document?: Document;
  androidBridge?(): AndroidBridge | null;
  /** Development hook: replaces the update source. */
  mock?: { check(): Promise<{ version: string; notes?: string } | null>; apply(progress: (p: number) => void): Promise<void>; channel?: UpdateChannel; current?: string } | null;
}

function timeout<T>(promise: Promise<T>, ms: number, host: UpdateHost): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = host.setTimeout(() => reject(new Error('update check timed out')), ms);
    promise.then(
      (value) => {
        host.clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        host.clearTimeout(timer);
        reject(error);
      },
    );
  });
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : String(error));

export class UpdateManager {
  private current: UpdateState;
  private readonly listeners = new Set<(state: UpdateState) => void>();
  private checking: Promise<UpdateState> | null = null;
  private applying = false;
  private pendingInstall = false;
  private desktopUpdate: DesktopUpdate | null = null;
  private androidPackage: { version: string; url: string; sha256: string } | null = null;
  private web: WebBinding = {};
  private pollTimer: unknown = null;
  private mock: UpdateHost['mock'] = null;

  constructor(private readonly host: UpdateHost) {
    this.current = { phase: 'idle', channel: host.channel, current: BUILT_IN_VERSION };
  }

  get state(): UpdateState {
    return this.current;
  }

  /** The offered desktop release cannot replace this copy: its download page opens instead. */
  get managedBySystem(): boolean {
    return this.current.channel === 'desktop' && this.desktopUpdate !== null && !this.desktopUpdate.manageable;
  }

  private set(change: Partial<UpdateState>, clear: (keyof UpdateState)[] = []): void {
    const next: Record<string, unknown> = { ...this.current, ...change };
    for (const key of clear) delete next[key];
    this.current = next as unknown as UpdateState;
    for (const listener of this.listeners) {
      try {
        listener(this.current);
      } catch (error) {
        this.host.log('[update] listener', error);
      }
    }
  }

  subscribe(listener: (state: UpdateState) => void): () => void {
    this.listeners.add(listener);
    listener(this.current);
    return () => this.listeners.delete(listener);
  }

  async init(): Promise<void> {
    const host = this.host;
    this.mock = host.mock ?? null;
    if (this.mock?.channel) this.set({ channel: this.mock.channel });
    if (this.current.channel === 'desktop' && host.appVersion) {
      try {
        this.set({ current: await host.appVersion() });
      } catch {
        // the built-in version stays
      }
    } else if (this.mock?.current) {
      this.set({ current: this.mock.current });
    }
    if (this.current.channel === 'android') this.installAndroidCallbacks();
    if (this.autoCheckDue()) host.setTimeout(() => void this.check(false), STARTUP_CHECK_DELAY_MS);
    this.schedulePoll();
    host.document?.addEventListener('visibilitychange', () => {
      if (host.document?.visibilityState === 'visible') this.pollIfOverdue();
    });
  }

  // ---- Polling ------------------------------------------------------------------------

  autoCheckDue(): boolean {
    const prefs = this.host.prefs();
    if (!prefs.autoCheckUpdates || !this.host.online()) return false;
    const due = this.current.channel === 'android' ? ANDROID_DUE_MS : DAY_MS;
    return this.host.now() - (prefs.lastUpdateCheck || 0) > due;
  }

  schedulePoll(): void {
    if (this.current.channel !== 'desktop' || !this.host.prefs().autoCheckUpdates) return;
    if (this.pollTimer !== null) this.host.clearTimeout(this.pollTimer);
    const r = this.host.random();
    const wait = Math.round(POLL_MS * (0.9 + 0.2 * (Number.isFinite(r) ? r : 0.5)));
    this.pollTimer = this.host.setTimeout(() => {
      this.pollTimer = null;
      if (!this.host.prefs().autoCheckUpdates) return;
      this.poll();
      this.schedulePoll();
    }, wait);
  }

  private poll(): void {
    const phase = this.current.phase;
    if (phase === 'downloading' || phase === 'ready' || !this.host.online()) return;
    void this.check(false);
  }

  pollIfOverdue(): void {
    if (this.current.channel !== 'desktop' || !this.host.prefs().autoCheckUpdates) return;
    if (this.host.now() - (this.host.prefs().lastUpdateCheck || 0) >= POLL_MS) this.poll();
  }

  // ---- Checking -----------------------------------------------------------------------

  check(manual: boolean): Promise<UpdateState> {
    if (this.checking) return Promise.resolve(this.current);
    if (!this.host.online()) {
      if (manual) this.set({ phase: 'error', error: this.host.texts().offline });
      return Promise.resolve(this.current);
    }
    const run = this.runCheck(manual);
    this.checking = run;
    return run;
  }

  private async runCheck(manual: boolean): Promise<UpdateState> {
    this.set({ phase: 'checking' }, ['error', 'progress']);
    let background = false;
    try {
      const offer = await this.findOffer();
      if (offer) {
        this.set({ phase: 'available', latest: offer.version, ...(offer.notes ? { notes: offer.notes } : {}) }, offer.notes ? [] : ['notes']);
        background = !manual && this.current.channel === 'desktop' && this.host.prefs().autoDownloadUpdates && !this.managedBySystem;
      } else {
        this.set({ phase: 'up-to-date' });
      }
    } catch (error) {
      this.host.log('[update] check failed', error);
      this.set({ phase: 'error', error: this.host.texts().unreachable });
    } finally {
      this.checking = null;
      this.host.prefs().lastUpdateCheck = this.host.now();
      this.host.savePrefs();
    }
    if (!manual && this.current.phase === 'up-to-date') this.set({ phase: 'idle' });
    if (background) {
      this.apply({ auto: true }).catch((error: unknown) => this.set({ phase: 'error', error: messageOf(error) }, ['progress']));
    }
    return this.current;
  }

  private async findOffer(): Promise<{ version: string; notes?: string } | null> {
    if (this.mock) return this.mock.check();
    switch (this.current.channel) {
      case 'desktop':
        return this.findDesktopOffer();
      case 'android':
        return this.findAndroidOffer();
      default:
        return this.findWebOffer();
    }
  }

  private async findDesktopOffer(): Promise<{ version: string; notes?: string } | null> {
    const desktop = this.host.desktop;
    if (!desktop) return null;
    const update = await timeout(desktop.check(), CHECK_TIMEOUT_MS, this.host);
    if (!update || !(await this.rolloutAllows())) {
      this.desktopUpdate = null;
      return null;
    }
    this.desktopUpdate = update;
    return { version: update.version, ...(update.body ? { notes: update.body } : {}) };
  }

  private async fetchManifest(): Promise<Record<string, unknown>> {
    const bridge = this.host.androidBridge?.();
    if (bridge?.fetchManifest) {
      const answer = await this.bridgeManifest(bridge);
      if (answer) return answer;
    }
    const manifest = await this.host.fetchJson(this.host.manifestAddresses());
    if (!isPlainObject(manifest)) throw new Error('manifest unreachable');
    return manifest as Record<string, unknown>;
  }

  private bridgeManifest(bridge: AndroidBridge): Promise<Record<string, unknown> | null> {
    const win = this.host.document?.defaultView as (Window & { __velkAndroidManifest?: (answer: { ok?: boolean; body?: string }) => void }) | null | undefined;
    return new Promise((resolve) => {
      const timer = this.host.setTimeout(() => resolve(null), 12_000);
      if (win) {
        win.__velkAndroidManifest = (answer) => {
          this.host.clearTimeout(timer);
          try {
            resolve(answer?.ok && answer.body ? (JSON.parse(answer.body) as Record<string, unknown>) : null);
          } catch {
            resolve(null);
          }
        };
      }
      try {
        bridge.fetchManifest?.(JSON.stringify(this.host.manifestAddresses()));
      } catch {
        resolve(null);
      }
    });
  }

  /** The staged rollout; any failure admits the release. */
  async rolloutAllows(): Promise<boolean> {
    try {
      const manifest = await this.fetchManifest();
      const id = await this.host.installationId().catch(() => null);
      const allowed = rolloutAllows(manifest.rollout, id);
      if (!allowed) this.host.log('[update] skipped by rollout', manifest.rollout);
      return allowed;
    } catch {
      return true;
    }
  }

  private async findAndroidOffer(): Promise<{ version: string; notes?: string } | null> {
    const manifest = await this.fetchManifest();
    const android = manifest.android as Record<string, unknown> | undefined;
    const version = typeof manifest.version === 'string' ? manifest.version : '';
    if (!version || !android || typeof android.url !== 'string' || !isNewer(version, this.current.current) || !(await this.rolloutAllows())) {
      this.androidPackage = null;
      return null;
    }
    this.androidPackage = { version, url: android.url, sha256: typeof android.sha256 === 'string' ? android.sha256 : '' };
    const notes = typeof android.notes === 'string' ? android.notes : typeof manifest.notes === 'string' ? manifest.notes : '';
    return { version, ...(notes ? { notes } : {}) };
  }

  private async findWebOffer(): Promise<{ version: string } | null> {
    const registration = this.web.registration;
    if (!registration) return null;
    await Promise.resolve(registration.update()).catch(() => {});
    const offer = { version: this.host.texts().newVersion };
    if (registration.waiting) return offer;
    const installing = registration.installing;
    if (!installing) return null;
    return new Promise((resolve) => {
      const timer = this.host.setTimeout(() => resolve(null), SW_INSTALL_WAIT_MS);
      installing.addEventListener('statechange', () => {
        if (installing.state === 'installed' && registration.waiting) {
          this.host.clearTimeout(timer);
          resolve(offer);
        }
      });
    });
  }

  // ---- Applying -----------------------------------------------------------------------

  async apply(options: { auto?: boolean } = {}): Promise<void> {
    if (this.applying) return;
    this.applying = true;
    try {
      await this.applyStep(options.auto === true);
    } finally {
      this.applying = false;
    }
  }

  private async applyStep(auto: boolean): Promise<void> {
    const { phase, channel } = this.current;
    if (phase === 'ready') return this.finishReady();
    if (phase !== 'available' && phase !== 'downloading') return;
    if (this.mock) {
      await this.mock.apply((p) => this.set({ phase: 'downloading', progress: p }));
      this.set({ phase: 'ready', progress: 1 });
      return;
    }
    if (channel === 'android') {
      const bridge = this.host.androidBridge?.();
      if (!this.androidPackage || !bridge?.download) {
        this.set({ phase: 'error', error: this.host.texts().noPackage });
        return;
      }
      this.set({ phase: 'downloading', progress: 0 });
      bridge.download(this.androidPackage.url, this.androidPackage.sha256);
      return;
    }
    if (channel === 'web') {
      await this.host.flushSession().catch((error: unknown) => this.host.log('[update] persist before reload', error));
      return this.finishReady();
    }
    await this.applyDesktop(auto);
  }

  private async applyDesktop(auto: boolean): Promise<void> {
    const desktop = this.host.desktop;
    if (!this.desktopUpdate) {
      await this.check(true);
      if (!this.desktopUpdate) return;
    }
    if (!desktop) return;
    if (!this.desktopUpdate.manageable) {
      // A copy the system manages is never replaced: its download page opens instead.
      if (!auto) this.host.openDownloadPage(this.desktopUpdate.downloadPage);
      return;
    }
    this.set({ phase: 'downloading', progress: 0 });
    let total = 0;
    let received = 0;
    const onEvent = (event: DownloadEvent) => {
      if (event.event === 'Started') {
        total = event.data.contentLength ?? 0;
      } else if (event.event === 'Progress') {
        received += event.data.chunkLength;
      } else {
        return;
      }
      if (total > 0) this.set({ progress: Math.min(1, received / total) });
      else this.set({}, ['progress']);
    };
    try {
      if (auto) {
        await desktop.download(onEvent);
        this.pendingInstall = true;
        this.set({ phase: 'ready', progress: 1 });
        return;
      }
      await desktop.downloadAndInstall(onEvent);
    } catch (error) {
      this.set({ phase: 'error', error: messageOf(error) }, ['progress']);
      throw error;
    }
    this.set({ phase: 'ready', progress: 1 });
    await this.host.restart?.();
  }

  private async finishReady(): Promise<void> {
    const channel = this.current.channel;
    if (channel === 'android') {
      this.host.androidBridge?.()?.install?.();
      return;
    }
    if (channel === 'desktop') {
      await this.host.restart?.();
      return;
    }
    const waiting = this.web.registration?.waiting;
    if (waiting && this.web.update) {
      await this.web.update(true);
      this.host.setTimeout(() => this.host.reload(), SW_RELOAD_DELAY_MS);
      return;
    }
    this.set({ phase: 'idle' });
    this.host.reload();
  }

  hasPendingInstall(): boolean {
    return this.current.phase === 'ready' && this.pendingInstall && this.desktopUpdate !== null;
  }

  async installPending(): Promise<boolean> {
    if (!this.hasPendingInstall() || !this.host.desktop) return false;
    this.pendingInstall = false;
    await this.host.desktop.install();
    return true;
  }

  // ---- Web channel ---------------------------------------------------------------------

  bindWeb(binding: WebBinding): void {
    this.web = { ...this.web, ...binding };
    this.set({ channel: 'web' });
  }

  webUpdateReady(): void {
    this.set({ phase: 'available' }, ['latest', 'notes', 'error']);
    if (this.host.document?.visibilityState === 'hidden') void this.autoApplyWebUpdateIfSafe();
  }

  async autoApplyWebUpdateIfSafe(): Promise<boolean> {
    const { phase, channel } = this.current;
    if (this.mock || this.applying || channel !== 'web' || (phase !== 'available' && phase !== 'ready') || this.host.hasUnsavedContent()) return false;
    await this.apply();
    return true;
  }

  // ---- Android reports ------------------------------------------------------------------

  private installAndroidCallbacks(): void {
    const win = this.host.document?.defaultView as (Window & { __velkAndroidUpdate?: (report: unknown) => void }) | null | undefined;
    if (win) win.__velkAndroidUpdate = (report) => this.androidReport(report);
  }

  /** The host's report; answers the toast to show, if any. */
  androidReport(report: unknown): 'ready' | 'permission' | 'launched' | null {
    if (this.current.channel !== 'android' || !report || typeof report !== 'object') return null;
    const r = report as { phase?: unknown; progress?: unknown; message?: unknown };
    switch (r.phase) {
      case 'progress':
        this.set({ phase: 'downloading', ...(typeof r.progress === 'number' ? { progress: r.progress } : {}) });
        return null;
      case 'ready':
        this.set({ phase: 'ready', progress: 1 });
        return 'ready';
      case 'permission':
        this.set({ phase: 'available' }, ['progress']);
        return 'permission';
      case 'launched':
        return 'launched';
      case 'cancelled':
        this.set({ phase: 'available' }, ['progress']);
        return null;
      case 'error':
        this.set({ phase: 'error', error: typeof r.message === 'string' && r.message ? r.message : this.host.texts().downloadFailed });
        return null;
      default:
        return null;
    }
  }

  // ---- Release notes -----------------------------------------------------------------------

  private async notesDocument(): Promise<NotesDocument | null> {
    try {
      const doc = await this.host.fetchJson(this.host.notesAddresses(), 4000);
      const free = (doc as { free?: unknown } | null)?.free;
      if (!isPlainObject(free)) return null;
      return Object.fromEntries(Object.entries(free as Record<string, unknown>).filter(([, v]) => typeof v === 'string')) as NotesDocument;
    } catch {
      return null;
    }
  }

  async notesSince(version: string) {
    const doc = await this.notesDocument();
    return doc ? notesSince(doc, version) : null;
  }

  async notesBetween(from: string, to: string): Promise<string | null> {
    const doc = await this.notesDocument();
    return doc ? notesBetween(doc, from, to) : null;
  }
}
