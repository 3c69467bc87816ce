// Page-wide error capture: window errors and unhandled rejections go to the recorder;
// the first occurrence of each is logged, the first three distinct ones are shown, and a
// page module that failed to load asks once for a reload.
import { pairText } from '../i18n/texts';
import { cut } from './mask';
import { errorMessage, type DiagnosticsRecorder, type ErrorKind } from './recorder';

export interface CaptureHost {
  toast(message: string, options: { kind: 'error' | 'info'; timeout: number; action?: { label: string; run(): void } }): void;
  reload(): void;
  log?(tag: string, ...rest: unknown[]): void;
}

const MODULE_LOAD_FAILURES = [/Failed to fetch dynamically imported module/, /Importing a module script failed/, /error loading dynamically imported module/, /^Loading chunk.*failed\.?$/];
const RESIZE_LOOP = /ResizeObserver loop (completed with undelivered notifications|limit exceeded)/;
const PAGED_NULL = /Cannot read properties of null/;
const SHOWN_LIMIT = 3;

export function isModuleLoadFailure(message: string): boolean {
  return MODULE_LOAD_FAILURES.some((pattern) => pattern.test(message));
}

export class ErrorCapture {
  private readonly seen = new Set<string>();
  private shown = 0;
  private reloadOffered = false;

  constructor(
    private readonly recorder: DiagnosticsRecorder,
    private readonly host: CaptureHost,
  ) {}

  private log(tag: string, ...rest: unknown[]): void {
    (this.host.log ?? ((t: string, ...r: unknown[]) => console.error(t, ...r)))(tag, ...rest);
  }

  install(win: Window): void {
    win.addEventListener('error', (event) => this.onError(event));
    win.addEventListener('unhandledrejection', (event) => this.onRejection(event));
    win.addEventListener('velk:editor-recovery', (event) => {
      const detail = (event as CustomEvent).detail ?? {};
      this.recorder.noteError('host', detail.error ?? detail.reason ?? 'editor rebuilt');
    });
    win.addEventListener('velk:plugin-extensions-disabled', (event) => {
      const detail = (event as CustomEvent).detail ?? {};
      const names: string[] = Array.isArray(detail.plugins) ? detail.plugins.map(String) : [];
      this.recorder.noteError('host', detail.error ?? `plugin editor extensions disabled${names.length ? `: ${names.join(', ')}` : ''}`);
    });
    win.addEventListener('velk:editor-coords-recovered', (event) => {
      const detail = (event as CustomEvent).detail ?? {};
      this.recorder.noteTrace(`编辑器坐标恢复 ${detail.name ?? ''}`.trim(), 0);
    });
  }

  /** Handles a window error; true when it was swallowed. */
  onError(event: Pick<ErrorEvent, 'message' | 'error' | 'filename' | 'lineno' | 'colno'> & { preventDefault?(): void }): boolean {
    const message = event.message;
    if (!message) return false;
    if (RESIZE_LOOP.test(message)) {
      this.log('[layout] resize observer loop');
      event.preventDefault?.();
      return true;
    }
    const where = { file: event.filename, line: event.lineno, col: event.colno };
    const stack = event.error instanceof Error ? (event.error.stack ?? '') : '';
    if (PAGED_NULL.test(message) && /paged/i.test(`${stack} ${event.filename ?? ''}`)) {
      this.recorder.noteError('host', event.error ?? message, where);
      this.log('[pdf] pagedjs non-fatal layout warning');
      event.preventDefault?.();
      return true;
    }
    this.recorder.noteError('error', event.error ?? message, where);
    this.report('error', event.error instanceof Error ? errorMessage(event.error) : message);
    return false;
  }

  onRejection(event: Pick<PromiseRejectionEvent, 'reason'>): void {
    this.recorder.noteError('rejection', event.reason);
    this.report('rejection', errorMessage(event.reason));
  }

  private report(kind: ErrorKind, message: string): void {
    if (isModuleLoadFailure(message) || isModuleLoadFailure(message.replace(/^\w*Error: /, ''))) {
      this.offerReload();
      return;
    }
    const key = `${kind}\u0000${message}`;
    if (this.seen.has(key)) return;
    this.seen.add(key);
    this.log('[host]', message);
    if (this.shown >= SHOWN_LIMIT) return;
    this.shown += 1;
    this.host.toast(cut(message, 160), { kind: 'error', timeout: 6000 });
  }

  private offerReload(): void {
    if (this.reloadOffered) return;
    this.reloadOffered = true;
    this.host.toast(pairText('页面资源已更新，刷新后才能打开这个功能。', 'Page assets were updated — reload to use this feature.'), {
      kind: 'info',
      timeout: 0,
      action: { label: pairText('刷新', 'Reload'), run: () => this.host.reload() },
    });
  }
}
