// The safe-start decision: the page writes a liveness record while it runs and marks it
// ended when it closes normally. A start that finds an unended record from a run that
// lasted under 15 s counts a short abnormal exit; after two in a row (three on Android)
// start-up skips restoring the session.
import { asPlainObject } from '../platform/decode';
export const ALIVE_KEY = 'velk.diagnostics.alive';
export const STREAK_KEY = 'velk.diagnostics.streak';
export const LIVENESS_INTERVAL_MS = 10_000;
export const ABNORMAL_GAP_MAX_MS = 300_000;
export const SHORT_RUN_MS = 15_000;
export const STREAK_CLEAR_AFTER_MS = 60_000;
const STREAK_MAX = 9;

export interface LastExit {
  gapMs: number;
  uptimeMs: number;
  lastOp: string;
  backgrounded: boolean;
  at: number;
}

interface Timers {
  setInterval(run: () => void, ms: number): unknown;
  setTimeout(run: () => void, ms: number): unknown;
}

export interface CrashLoopOptions {
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  android?: boolean;
  now?: () => number;
  timers?: Timers;
  /** Where `pagehide` and `visibilitychange` arrive; none in tests. */
  window?: Pick<Window, 'addEventListener'> & { document?: Pick<Document, 'visibilityState'> };
  log?: (message: string) => void;
}

function parse(raw: string | null): Record<string, unknown> | null {
  if (!raw) return null;
  try {
    const value: unknown = JSON.parse(raw);
    return asPlainObject(value);
  } catch {
    return null;
  }
}

const finite = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export class CrashLoopDetector {
  /** The previous run's abnormal end, when there was one. */
  readonly lastExit: LastExit | null;
  readonly streak: number;
  private safeStart: boolean;
  private readonly startedAt: number;
  private lastOp = '';
  private ended = false;

  constructor(private readonly options: CrashLoopOptions) {
    const now = this.now();
    this.startedAt = now;
    const { storage } = options;
    let alive: Record<string, unknown> | null = null;
    try {
      alive = parse(storage.getItem(ALIVE_KEY));
      storage.removeItem(ALIVE_KEY);
    } catch {
      alive = null;
    }
    const at = finite(alive?.at);
    const gap = at === null ? -1 : now - at;
    this.lastExit =
      alive && alive.ended !== true && at !== null && gap >= 0 && gap <= ABNORMAL_GAP_MAX_MS
        ? { gapMs: gap, uptimeMs: finite(alive.up) ?? 0, lastOp: typeof alive.lastOp === 'string' ? alive.lastOp : '', backgrounded: alive.bg === true, at: now }
        : null;
    let count = 0;
    try {
      const stored = finite(parse(storage.getItem(STREAK_KEY))?.count);
      count = stored === null ? 0 : Math.min(STREAK_MAX, Math.max(0, Math.trunc(stored)));
    } catch {
      count = 0;
    }
    if (this.lastExit && !this.lastExit.backgrounded && this.lastExit.uptimeMs < SHORT_RUN_MS) count = Math.min(STREAK_MAX, count + 1);
    else count = 0;
    this.streak = count;
    this.safeStart = count >= (options.android ? 3 : 2);
    this.write(STREAK_KEY, { count, at: now });
    if (this.safeStart) (options.log ?? console.warn)(`[diag] 连续 ${count} 次短命异常退出，本次按安全模式启动`);
  }

  private now(): number {
    return (this.options.now ?? Date.now)();
  }

  private write(key: string, value: unknown): void {
    try {
      this.options.storage.setItem(key, JSON.stringify(value));
    } catch {
      // Storage full or refused: the decision of this run stands.
    }
  }

  /** Starts the liveness writes, the streak reset after a long enough run and the exit marks. */
  start(): this {
    const timers = this.options.timers ?? globalThis;
    this.writeAlive(false);
    timers.setInterval(() => this.writeAlive(false), LIVENESS_INTERVAL_MS);
    timers.setTimeout(() => {
      try {
        this.options.storage.removeItem(STREAK_KEY);
      } catch {
        // ignored
      }
    }, STREAK_CLEAR_AFTER_MS);
    const win = this.options.window;
    win?.addEventListener('pagehide', () => this.markCleanExit());
    win?.addEventListener('visibilitychange', () => {
      if (win.document?.visibilityState === 'hidden') this.markBackground();
    });
    return this;
  }

  /** The name of the last operation, kept in the liveness record. */
  noteOperation(name: string): void {
    this.lastOp = name;
  }

  private writeAlive(bg: boolean): void {
    this.write(ALIVE_KEY, { at: this.now(), up: this.now() - this.startedAt, lastOp: this.lastOp, bg, ended: this.ended });
  }

  markCleanExit(): void {
    this.ended = true;
    this.writeAlive(false);
  }

  markBackground(): void {
    this.writeAlive(true);
  }

  /** The safe-start decision of this run. */
  get crashLoop(): boolean {
    return this.safeStart;
  }

  /** Forgets the streak: the next start restores normally. */
  clear(): void {
    this.safeStart = false;
    this.write(STREAK_KEY, { count: 0, at: this.now() });
  }
}

let detector: CrashLoopDetector | null = null;

type HostWindow = { __velkMarkCleanExit?: () => void; __velkMarkBackground?: () => void };

/**
 * Evaluates the previous run once and starts this run's liveness record. The window gets
 * `__velkMarkCleanExit` and `__velkMarkBackground` for a host shell to report the same.
 */
export function installCrashLoopDetector(options: CrashLoopOptions): CrashLoopDetector {
  if (detector) return detector;
  const installed = new CrashLoopDetector(options).start();
  detector = installed;
  const win = options.window as HostWindow | undefined;
  if (win) {
    win.__velkMarkCleanExit = () => installed.markCleanExit();
    win.__velkMarkBackground = () => installed.markBackground();
  }
  return installed;
}

/** The page is closing normally: the next start counts no crash. */
export function markCleanExit(): void {
  detector?.markCleanExit();
}

/** This run's detector, once installed. */
export function crashLoopDetector(): CrashLoopDetector | null {
  return detector;
}

/** Whether the previous run ended abnormally (it never marked its end). */
export function previousRunEndedAbnormally(): boolean {
  return detector?.lastExit != null;
}

export function diagnosticsCrashLoop(): boolean {
  return detector?.crashLoop ?? false;
}

export function clearCrashLoop(): void {
  detector?.clear();
}
