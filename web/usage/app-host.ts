// The application's side of the usage statistics and the feedback service: the store in
// the key-value store, the identity record, the API server (a setting) and the report
// 30–60 s after the shell is shown.
import { callNative, type Invoke } from '../platform/commands';
import { diagnosticsRecorder, dump as diagnosticsDump, setTracePaused } from '../diagnostics';
import { modal } from '../ui/modal';
import type { ToastHandle, ToastOptions } from '../ui/toast';
import { openFeedback } from './feedback';
import type { PlatformFlags } from '../platform/flags';
import { desktopFetch } from '../platform/http';
import { startupStats } from '../diagnostics';
import { deviceId, reportUsage, resetUsageBaseline, type Identity, type ReportDeps } from './report';
import { UsageStore, type TelemetryStorage } from './telemetry';

/** The product's API server (usage report and feedback). */
export const API_ORIGIN = 'https://api.velk.app';
export const REPORT_DELAY_MS = 30_000;

export function platformName(flags: PlatformFlags): string {
  if (flags.isAndroid) return 'android';
  if (flags.isIOS) return 'ios';
  if (!flags.isDesktopShell) return 'web';
  if (flags.isMac) return 'desktop-macos';
  if (flags.isWindows) return 'desktop-windows';
  return 'desktop-linux';
}

export interface UsageAppSide {
  document: Document;
  flags: PlatformFlags;
  invoke: Invoke | undefined;
  kv: TelemetryStorage;
  usageEnabled(): boolean;
  version(): string;
}

export class AppUsage {
  readonly store: UsageStore;
  /** The API server; a test build may name a loopback stand-in. */
  origin: string = API_ORIGIN;
  private reported = false;

  constructor(private readonly app: UsageAppSide) {
    this.store = new UsageStore(app.kv);
    const win = app.document.defaultView;
    if (win) {
      (win as Window & { __velkTelemetry?: unknown }).__velkTelemetry = {
        snapshot: () => this.store.snapshot(),
        flush: () => this.store.flush(),
        clear: () => this.store.clear(),
      };
    }
  }

  private get win(): Window | null {
    return this.app.document.defaultView;
  }

  identity(): Identity {
    const win = this.win;
    let storage: Storage | null = null;
    try {
      storage = win?.localStorage ?? null;
    } catch {
      storage = null;
    }
    return {
      deviceId: deviceId(storage),
      platform: platformName(this.app.flags),
      language: win?.navigator.language ?? '',
      screen: { width: win?.screen?.width ?? 0, height: win?.screen?.height ?? 0, dpr: win?.devicePixelRatio ?? 1 },
    };
  }

  /** POSTs JSON to the API server (through the native side inside the shell). */
  async post(path: string, body: unknown): Promise<{ ok: boolean; status: number; json(): Promise<unknown> }> {
    const fetcher = this.app.flags.isDesktopShell ? desktopFetch : (input: string, init?: RequestInit) => fetch(input, init);
    const response = await fetcher(`${this.origin}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    return { ok: response.ok, status: response.status, json: () => response.json() };
  }

  async get(path: string): Promise<{ ok: boolean; status: number; json(): Promise<unknown> }> {
    const fetcher = this.app.flags.isDesktopShell ? desktopFetch : (input: string, init?: RequestInit) => fetch(input, init);
    const response = await fetcher(`${this.origin}${path}`, { headers: { Accept: 'application/json' } });
    return { ok: response.ok, status: response.status, json: () => response.json() };
  }

  private deps(): ReportDeps {
    return {
      store: this.store,
      kv: this.app.kv,
      identity: () => this.identity(),
      online: () => this.win?.navigator.onLine !== false,
      now: () => new Date(),
      startup: () => (startupStats().ready ? startupStats().summary() : null),
      post: (path, body) => this.post(path, body),
    };
  }

  start(): void {
    void this.store.start(this.win).catch((error) => console.warn('[usage] start', error));
    const invoke = this.app.flags.isDesktopShell ? this.app.invoke : undefined;
    if (invoke) {
      void callNative(invoke, 'startup_flags', {})
        .then((flags) => {
          if (flags.apiOrigin) this.origin = flags.apiOrigin;
        })
        .catch(() => {});
    }
  }

  /** Sends the daily report now (when due); answers what happened. */
  report(): Promise<string> {
    return reportUsage(this.deps(), { enabled: this.app.usageEnabled(), version: this.app.version() });
  }

  /** Once per page load, 30–60 s after the shell is shown. */
  scheduleReport(): void {
    if (this.reported) return;
    this.reported = true;
    setTimeout(() => {
      this.report().catch((error) => console.warn('[usage] report', error));
    }, REPORT_DELAY_MS + Math.floor(Math.random() * REPORT_DELAY_MS));
  }

  resetBaseline(): Promise<void> {
    return resetUsageBaseline(this.deps()).catch((error) => console.warn('[usage] baseline', error));
  }
}

export interface FeedbackAppSide {
  document: Document;
  /** Present inside the native shell only. */
  invoke: Invoke | undefined;
  usage: AppUsage;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  toast(content: string | Node, options?: ToastOptions): ToastHandle;
  chooseImages(): Promise<File[]>;
  version: string;
}

/** The feedback dialog with the account, the recorder's report and the native logs. */
export function openAppFeedback(app: FeedbackAppSide): Promise<void> {
  const invoke = app.invoke;
  const nativeText = async (command: 'read_native_perf' | 'read_native_diagnostics') => {
    if (!invoke) return '';
    const text = await callNative(invoke, command, {}).catch(() => '');
    return typeof text === 'string' ? text : '';
  };
  return openFeedback(
    {
      document: app.document,
      storage: app.storage,
      modal: (options, doc) => modal(options, doc ?? app.document),
      toast: app.toast,
      identity: () => app.usage.identity(),
      online: () => app.document.defaultView?.navigator.onLine !== false,
      post: (path, body) => app.usage.post(path, body),
      get: (path) => app.usage.get(path),
      signIn: async () => {
        if (!invoke) return null;
        const status = (await callNative(invoke, 'dilmo_auth_status', {}).catch(() => null)) as { signed_in?: unknown; user?: { sub?: unknown; email?: unknown } } | null;
        if (!status || status.signed_in !== true) return null;
        const user = status.user ?? {};
        return { signed_in: true, user: { ...(typeof user.sub === 'string' ? { sub: user.sub } : {}), ...(typeof user.email === 'string' ? { email: user.email } : {}) } };
      },
      dump: () => diagnosticsDump(),
      nativeLogs: async () => ({ perf: await nativeText('read_native_perf'), crash: await nativeText('read_native_diagnostics') }),
      sessionId: () => diagnosticsRecorder()?.sessionId ?? '',
      setTracePaused: (paused) => void setTracePaused(paused),
      chooseImages: app.chooseImages,
    },
    { version: app.version },
  );
}
