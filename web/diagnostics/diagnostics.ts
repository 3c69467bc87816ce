// The page's diagnostics recorder as one module-wide instance: installed while the main
// module loads, given the application's snapshot and services later, and reachable from
// the developer tools as `window.__velkDiag`.
import { pairText } from '../i18n/texts';
import type { PlatformFlags } from '../platform/flags';
import { callNative, type Invoke } from '../platform/commands';
import { APP_VERSION } from '../platform/version';
import { crashLoopDetector } from './crash-loop';
import { exportFileName, hashPath } from './mask';
import type { PerfRecording } from './perf';
import { browserPerfEnvironment, DiagnosticsRecorder, type DiagnosticsCounts, type ErrorKind } from './recorder';

export { hashPath };

export { APP_VERSION };
declare const __VELK_BUILD_TIME__: string | undefined;
const BUILD_TIME = typeof __VELK_BUILD_TIME__ === 'string' ? __VELK_BUILD_TIME__ : null;

/** What the recorder needs from the application once it exists. */
export interface DiagnosticsServices {
  invoke?: Invoke;
  prompt?(title: string, label: string, initial: string, options?: { placeholder?: string }): Promise<string | null>;
  /** Saves the file (dialog or download) and answers its path, or null. */
  saveFile?(blob: Blob, name: string): Promise<string | null>;
  openFolder?(path: string): Promise<unknown>;
  telemetry?(): unknown;
  watchdog?(): unknown;
}

let recorder: DiagnosticsRecorder | null = null;
let services: DiagnosticsServices = {};
let flags: PlatformFlags | null = null;

function pageWindow(): Window | null {
  return typeof window === 'undefined' ? null : window;
}

function localStore(): Storage | null {
  try {
    return pageWindow()?.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The environment record of reports. */
export function environmentRecord(win: Window, f: PlatformFlags | null): Record<string, unknown> {
  const nav = win.navigator;
  const ua = nav.userAgent ?? '';
  const android = /Android\s+([\d.]+)/.exec(ua);
  const model = android ? /Android[^;)]*;\s*([^;)]+?)(?:\s+Build\/|\))/.exec(ua) : null;
  const webview = /; wv\)/.test(ua) ? /Chrome\/([\d.]+)/.exec(ua) : null;
  const globals = win as Window & { __velkWorkerFallback?: unknown; __velkMobileLiteReason?: unknown };
  const root = win.document.documentElement;
  const standalone = win.matchMedia?.('(display-mode: standalone)').matches === true;
  const mobile = f?.isMobileUA ?? false;
  return {
    appVersion: APP_VERSION,
    buildTime: BUILD_TIME,
    internal: false,
    userAgent: ua,
    deviceModel: model?.[1] ?? null,
    androidVersion: android?.[1] ?? null,
    webviewVersion: webview?.[1] ?? null,
    displayMode: standalone ? 'standalone' : 'browser',
    platform: nav.platform ?? '',
    appPlatform: f?.isAndroid ? 'android' : f?.isIOS ? 'ios' : f?.isDesktopApp ? 'desktop' : 'web',
    shell: f?.isDesktopShell ?? false,
    mobile,
    touch: f?.isTouch ?? false,
    language: nav.language ?? '',
    screen: { width: win.screen?.width ?? 0, height: win.screen?.height ?? 0, dpr: win.devicePixelRatio ?? 1 },
    viewport: { width: win.innerWidth, height: win.innerHeight },
    hardwareConcurrency: nav.hardwareConcurrency ?? null,
    deviceMemoryGB: (nav as Navigator & { deviceMemory?: number }).deviceMemory ?? null,
    jsHeapSizeLimit: (win.performance as Performance & { memory?: { jsHeapSizeLimit?: number } }).memory?.jsHeapSizeLimit ?? null,
    workerFallback: globals.__velkWorkerFallback ?? null,
    mobileLiteReason: globals.__velkMobileLiteReason ?? null,
    mobileLite: root.classList.contains('is-light-mode'),
    theme: root.getAttribute('data-theme'),
    mode: mobile ? 'mobile' : 'desktop',
  };
}

function native(): Invoke | undefined {
  return flags?.isDesktopShell ? services.invoke : undefined;
}

/** Starts the recorder once; a later call only replaces the snapshot function. */
export function installDiagnostics(options: { snapshot?: () => Record<string, unknown>; flags?: PlatformFlags; recorder?: DiagnosticsRecorder } = {}): DiagnosticsRecorder {
  if (options.flags) flags = options.flags;
  if (!recorder) {
    const win = pageWindow();
    recorder =
      options.recorder ??
      new DiagnosticsRecorder({
        storage: localStore(),
        window: win,
        ...(win ? { perf: browserPerfEnvironment(win) } : {}),
        env: () => (win ? environmentRecord(win, flags) : {}),
        telemetry: () => services.telemetry?.() ?? null,
        exitState: () => {
          const detector = crashLoopDetector();
          return { lastExit: detector?.lastExit ?? null, crashLoop: detector?.crashLoop ?? false };
        },
        noteLiveOperation: (name) => crashLoopDetector()?.noteOperation(name),
        lite: () => win?.document.documentElement.classList.contains('is-light-mode') ?? false,
      });
    recorder.install();
    if (win) exposeDevtoolsObject(win);
  }
  if (options.snapshot) recorder.snapshot = options.snapshot;
  return recorder;
}

/** The application's services: native calls, prompts, saving, usage counters. */
export function configureDiagnostics(next: DiagnosticsServices): void {
  services = { ...services, ...next };
  const invoke = native();
  if (invoke) void callNative(invoke, 'set_diagnostics_enabled', { enabled: true }).catch(() => {});
}

export function diagnosticsRecorder(): DiagnosticsRecorder | null {
  return recorder;
}

export const noteCommand = (id: string, ms: number) => recorder?.noteCommand(id, ms);
export const noteError = (kind: ErrorKind, error: unknown, where?: { file?: string; line?: number; col?: number }) => recorder?.noteError(kind, error, where) ?? null;
export const noteAction = (text: string) => recorder?.noteAction(text);
export const noteDocEvent = (kind: string, text: string) => recorder?.noteDocEvent(kind, text);
export const noteTrace = (text: string, ms: number) => recorder?.noteTrace(text, ms);
export const freezeContext = (): string => recorder?.freezeContext() ?? '';
export const dump = (note = '') => recorder?.dump(note) ?? null;
export const captureNow = (note = '') => recorder?.captureNow(note, services.watchdog?.()) ?? null;
export const startPerfRecording = (seconds: number) => recorder?.startPerfRecording(seconds) ?? false;
export const stopPerfRecording = (): PerfRecording | null => recorder?.stopPerfRecording() ?? null;
export const perfRecordingActive = () => recorder?.perfRecordingActive() ?? false;
export const recentErrorCount = () => recorder?.recentErrorCount() ?? 0;
export const frameSummary = () => recorder?.frameSummary() ?? null;
export const peekPrevious = () => recorder?.previous;
export const setTracePaused = (paused: boolean) => recorder?.setTracePaused(paused);
export const __diagBackdate = (ms: number) => recorder?.backdate(ms);

export function diagnosticsCounts(): DiagnosticsCounts {
  return recorder?.counts() ?? { errors: 0, recentErrors: 0, perf: 0, ops: 0, enabled: false, installed: false, lite: false };
}

export function clearDiagnostics(): void {
  recorder?.clear();
  const invoke = native();
  if (invoke) void callNative(invoke, 'clear_native_diagnostics', {}).catch(() => {});
}

async function nativeText(command: 'read_native_diagnostics' | 'read_native_perf'): Promise<string> {
  const invoke = native();
  if (!invoke) return '';
  try {
    const answer = await callNative(invoke, command, {});
    return typeof answer === 'string' ? answer : '';
  } catch {
    return '';
  }
}

/** Writes the full report to a file the user chooses; its path, or null. */
export async function exportDiagnostics(ask: boolean, note?: string): Promise<string | null> {
  if (!recorder || !services.saveFile) return null;
  let text = note;
  if (text === undefined && ask) {
    const answer = await services.prompt?.(
      pairText('导出诊断数据', 'Export diagnostics'),
      pairText('简单描述一下当时在做什么（可留空）：', 'What were you doing at the time? (optional)'),
      '',
      { placeholder: pairText('例如：从侧栏切到大文档后连续滚动，点表格单元格时卡住', 'e.g. switched to a large doc, scrolled, then clicked a table cell') },
    );
    if (answer === null || answer === undefined) return null;
    text = answer;
  }
  const report = recorder.dump(text ?? '');
  if (recorder.lastRecording) report.recording = recorder.lastRecording;
  const watchdog = services.watchdog?.();
  if (watchdog !== undefined && watchdog !== null) report.watchdog = watchdog;
  const nativeLog = await nativeText('read_native_diagnostics');
  if (nativeLog) report.native = nativeLog;
  const nativePerf = await nativeText('read_native_perf');
  if (nativePerf) report.nativePerf = nativePerf;
  const blob = new Blob([JSON.stringify(report, null, 2)], { type: 'application/json' });
  return services.saveFile(blob, exportFileName(new Date(recorder.now())));
}

/** Saves the current state without asking (the snapshot command). */
export function captureNowAndExport(note: string): Promise<string | null> {
  noteAction('用户保存诊断现场');
  return exportDiagnostics(false, note);
}

export async function openDiagnosticsFolder(): Promise<boolean> {
  const invoke = native();
  if (!invoke) return false;
  try {
    const dir = await callNative(invoke, 'diagnostics_dir', {});
    if (typeof dir !== 'string' || !dir) return false;
    await (services.openFolder ? services.openFolder(dir) : callNative(invoke, 'open_folder', { path: dir }));
    return true;
  } catch {
    return false;
  }
}

function exposeDevtoolsObject(win: Window): void {
  (win as Window & { __velkDiag?: unknown }).__velkDiag = {
    dump: (note?: string) => dump(note ?? ''),
    capture: (note?: string) => captureNow(note ?? ''),
    record: (seconds = 60) => startPerfRecording(seconds),
    export: () => exportDiagnostics(true),
    clear: () => clearDiagnostics(),
    backdate: (ms: number) => __diagBackdate(ms),
  };
}

/** For tests: forget the instance. */
export function resetDiagnosticsForTests(): void {
  recorder = null;
  services = {};
  flags = null;
}
