// The page's flight recorder: errors with their stacks, recent commands and stalls, a
// trail of named actions, a coarse interaction trace (never typed characters), frame
// timing and a stored copy of the report. Every text it keeps has local paths masked.
import { heartbeatContext } from './heartbeat';
import { describeTarget, keepText, modifierBits } from './mask';
import { FrameRing, PerfRecorder, type FrameSummary, type PerfEnvironment, type PerfRecording } from './perf';

export const LAST_REPORT_KEY = 'velk.diagnostics.last';
export const SLOW_OP_MS = 200;
export const DIAG_BADGE_MAX_AGE_MS = 86_400_000;
export const DEDUPE_MS = 1500;
const SAVE_DELAY_MS = 2000;
const SAVE_MIN_GAP_MS = 1500;
const STALL_NOTE_MS = 1000;
const STALL_ERROR_MS = 2000;
const MEMORY_MS = 15_000;
const LIMITS = { errors: 120, ops: 20, trail: 24, trace: 400, memory: 240, stalls: 12, reportErrors: 30, errorTrail: 8 };
const MESSAGE_LIMIT = 4000;
const STACK_LIMIT = 12_000;

export type ErrorKind = 'error' | 'rejection' | 'host' | 'plugin';

export interface ErrorEntry {
  seq: number;
  t: number;
  kind: ErrorKind;
  message: string;
  stack: string;
  file?: string;
  line?: number;
  col?: number;
  snapshot: Record<string, unknown>;
  trail: TrailEntry[];
}

export interface OpEntry {
  t: number;
  kind: 'command' | 'slow-command' | 'action';
  name: string;
  ms?: number;
}

export interface TrailEntry {
  t: number;
  text: string;
}

export type TraceEntry = { t: number; k: string; n?: number } & Record<string, unknown>;

export interface DiagnosticsCounts {
  errors: number;
  recentErrors: number;
  perf: number;
  ops: number;
  enabled: boolean;
  installed: boolean;
  lite: boolean;
}

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface RecorderOptions {
  storage?: Store | null;
  window?: Window | null;
  now?(): number;
  perf?: PerfEnvironment;
  /** The environment record (computed when a report is built). */
  env?(): Record<string, unknown>;
  /** The usage counters and events, for reports. */
  telemetry?(): unknown;
  /** The previous run's abnormal end and this run's safe-start decision. */
  exitState?(): { lastExit: unknown; crashLoop: boolean };
  /** Tells the liveness record the last operation's name. */
  noteLiveOperation?(name: string): void;
  lite?(): boolean;
}

const stackOf = (error: unknown): string => (error instanceof Error && typeof error.stack === 'string' ? error.stack : '');

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

function push<T>(list: T[], item: T, limit: number): void {
  list.push(item);
  if (list.length > limit) list.splice(0, list.length - limit);
}

export class DiagnosticsRecorder {
  errors: ErrorEntry[] = [];
  liteOps: OpEntry[] = [];
  trail: TrailEntry[] = [];
  trace: TraceEntry[] = [];
  memory: { t: number; usedJSHeapSize: number }[] = [];
  seq = 0;
  readonly sessionId: string;
  readonly startedAt: number;
  installed = false;
  enabled = false;
  snapshot: () => Record<string, unknown> = () => ({});
  previous: unknown = undefined;
  lastRecording: PerfRecording | null = null;
  private stalls = 0;
  private tracePaused = false;
  private readonly frames = new FrameRing();
  private readonly recorder: PerfRecorder | null;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private lastSaveAt = 0;
  private readonly countListeners = new Set<(counts: DiagnosticsCounts) => void>();
  private readonly throttles = new Map<string, { at: number; x?: number; y?: number }>();

  constructor(private readonly options: RecorderOptions = {}) {
    this.startedAt = this.now();
    this.sessionId = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
    this.recorder = options.perf
      ? new PerfRecorder(options.perf, (recording) => {
          this.lastRecording = recording;
          this.noteAction(`诊断记录结束（长任务 ${recording.longtaskCount} 次）`);
        })
      : null;
  }

  now(): number {
    return (this.options.now ?? Date.now)();
  }

  private get storage(): Store | null {
    return this.options.storage ?? null;
  }

  /** Starts recording: the stored copy of the previous run, the trace, stalls and frames. */
  install(): void {
    if (this.installed) return;
    this.installed = true;
    this.enabled = true;
    this.previous = this.readPrevious();
    const win = this.options.window;
    if (win) this.listen(win);
    const perf = this.options.perf;
    if (perf) {
      try {
        perf.observeTasks((_at, ms) => this.noteTask(ms));
      } catch {
        // stalls are simply not recorded
      }
      perf.watchFrames((_at, gap) => this.frames.add(gap));
      if (perf.memory() !== null) {
        const sample = () => {
          const used = perf.memory();
          if (used !== null) push(this.memory, { t: this.now(), usedJSHeapSize: used }, LIMITS.memory);
        };
        sample();
        perf.setInterval(sample, MEMORY_MS);
      }
    }
  }

  private readPrevious(): unknown {
    try {
      const raw = this.storage?.getItem(LAST_REPORT_KEY);
      return raw ? JSON.parse(raw) : undefined;
    } catch {
      return undefined;
    }
  }

  // ---- Entries ----------------------------------------------------------------------

  noteError(kind: ErrorKind, error: unknown, where: { file?: string; line?: number; col?: number } = {}): ErrorEntry | null {
    if (!this.installed || !this.enabled) return null;
    const message = keepText(errorMessage(error), MESSAGE_LIMIT);
    const stack = keepText(stackOf(error), STACK_LIMIT);
    const now = this.now();
    const last = this.errors[this.errors.length - 1];
    if (last && last.kind === kind && last.message === message && last.stack === stack && now - last.t < DEDUPE_MS) return null;
    this.seq += 1;
    const entry: ErrorEntry = { seq: this.seq, t: now, kind, message, stack, snapshot: this.safeSnapshot(), trail: this.trail.slice(-LIMITS.errorTrail) };
    if (where.file) entry.file = keepText(where.file, 1000);
    if (typeof where.line === 'number') entry.line = where.line;
    if (typeof where.col === 'number') entry.col = where.col;
    push(this.errors, entry, LIMITS.errors);
    this.notifyCounts();
    this.saveNow();
    return entry;
  }

  noteCommand(id: string, ms: number): void {
    this.noteOp({ t: this.now(), kind: ms >= SLOW_OP_MS ? 'slow-command' : 'command', name: keepText(id, 80), ms: Math.round(ms) });
  }

  noteAction(text: string): void {
    push(this.trail, { t: this.now(), text: keepText(text, 120) }, LIMITS.trail);
    this.scheduleSave();
  }

  noteDocEvent(kind: string, text: string): void {
    this.noteAction(`${kind}: ${text}`);
  }

  /** A stall or a repaired editor state, at most 12 per run. */
  noteTrace(text: string, ms: number): void {
    if (this.stalls >= LIMITS.stalls) return;
    this.stalls += 1;
    this.noteOp({ t: this.now(), kind: 'action', name: keepText(text, 120), ms: Math.round(ms) });
  }

  private noteOp(entry: OpEntry): void {
    push(this.liteOps, entry, LIMITS.ops);
    this.options.noteLiveOperation?.(entry.name);
    this.notifyCounts();
    this.scheduleSave();
  }

  private noteTask(ms: number): void {
    if (ms < STALL_NOTE_MS) return;
    const before = [...this.liteOps].reverse().find((op) => op.kind !== 'action');
    const text = `主线程卡顿 ${(ms / 1000).toFixed(1)}s${before ? `（前一条 ${before.name}）` : ''}`;
    if (ms >= STALL_ERROR_MS) this.noteError('host', text);
    else this.noteTrace(text, ms);
  }

  private safeSnapshot(): Record<string, unknown> {
    try {
      return this.snapshot() ?? {};
    } catch {
      return {};
    }
  }

  // ---- Interaction trace ------------------------------------------------------------

  setTracePaused(paused: boolean): void {
    this.tracePaused = paused;
  }

  /** Adds an entry; `type`/`input` entries of the same input type within 1500 ms are counted in one. */
  noteTraceEntry(k: string, fields: Record<string, unknown> = {}): void {
    if (this.tracePaused || !this.enabled) return;
    const t = this.now() - this.startedAt;
    const last = this.trace[this.trace.length - 1];
    if ((k === 'type' || k === 'input') && last && last.k === k && last.it === fields.it && t - last.t < DEDUPE_MS) {
      last.n = (last.n ?? 1) + 1;
      return;
    }
    push(this.trace, { t, k, ...fields }, LIMITS.trace);
  }

  /** True when `key` may record now (at most every `ms`, or after a move of `px`). */
  private throttled(key: string, ms: number, x?: number, y?: number, px = Infinity): boolean {
    const now = this.now();
    const last = this.throttles.get(key);
    const moved = last && x !== undefined && y !== undefined && last.x !== undefined && last.y !== undefined ? Math.hypot(x - last.x, y - last.y) : 0;
    if (last && now - last.at < ms && moved < px) return true;
    this.throttles.set(key, { at: now, x, y });
    return false;
  }

  private listen(win: Window): void {
    const options = { capture: true, passive: true } as const;
    const on = <K extends keyof WindowEventMap>(type: K, handler: (event: WindowEventMap[K]) => void) => {
      try {
        win.addEventListener(type, handler as EventListener, options);
      } catch {
        // a listener that cannot be added leaves that part of the trace empty
      }
    };
    const pointer = (k: string) => (event: PointerEvent) =>
      this.noteTraceEntry(k, { x: Math.round(event.clientX), y: Math.round(event.clientY), b: event.button, ...describeTarget(event.target) });
    on('pointerdown', pointer('down'));
    on('pointerup', pointer('up'));
    on('pointercancel', pointer('up'));
    on('pointermove', (event) => {
      if (!event.buttons) return;
      const x = Math.round(event.clientX);
      const y = Math.round(event.clientY);
      if (this.throttled('move', 32, x, y, 6)) return;
      this.noteTraceEntry('move', { x, y });
    });
    on('wheel', (event) => {
      if (this.throttled('wheel', 50)) return;
      this.noteTraceEntry('wheel', { x: Math.round(event.clientX), y: Math.round(event.clientY), dx: Math.round(event.deltaX), dy: Math.round(event.deltaY), ...describeTarget(event.target) });
    });
    on('keydown', (event) => {
      if (typeof event.key !== 'string' || event.key.length <= 1) return;
      this.noteTraceEntry('key', { key: event.key.slice(0, 24), m: modifierBits(event), ...describeTarget(win.document.activeElement) });
    });
    on('beforeinput', (event) => {
      const it = String(event.inputType ?? '').slice(0, 40);
      this.noteTraceEntry(it.startsWith('insert') ? 'type' : 'input', { it, ...describeTarget(event.target) });
    });
    on('compositionstart', () => this.noteTraceEntry('compose', { it: 'start' }));
    on('compositionend', () => this.noteTraceEntry('compose', { it: 'end' }));
    on('scroll', (event) => {
      if (this.throttled('scroll', 100)) return;
      const target = event.target as Element | Document | null;
      const element = target && 'scrollTop' in target ? (target as Element) : win.document.scrollingElement;
      this.noteTraceEntry('scroll', { st: Math.round(element?.scrollTop ?? 0), ...describeTarget(element) });
    });
    const size = () => this.noteTraceEntry('size', { w: win.innerWidth, h: win.innerHeight });
    size();
    on('resize', size);
    on('pagehide', () => this.saveNow());
    win.document.addEventListener('visibilitychange', () => {
      if (win.document.visibilityState === 'hidden') this.saveNow();
    });
  }

  // ---- Reports ----------------------------------------------------------------------

  frameSummary(): FrameSummary | null {
    return this.frames.summary();
  }

  recentErrorCount(): number {
    const since = this.now() - DIAG_BADGE_MAX_AGE_MS;
    return this.errors.filter((entry) => entry.t >= since).length;
  }

  counts(): DiagnosticsCounts {
    return {
      errors: this.errors.length,
      recentErrors: this.recentErrorCount(),
      perf: 0,
      ops: this.liteOps.length,
      enabled: this.enabled,
      installed: this.installed,
      lite: this.options.lite?.() ?? false,
    };
  }

  onCounts(listener: (counts: DiagnosticsCounts) => void): () => void {
    this.countListeners.add(listener);
    return () => this.countListeners.delete(listener);
  }

  private notifyCounts(): void {
    const counts = this.counts();
    for (const listener of this.countListeners) {
      try {
        listener(counts);
      } catch {
        // a listener's failure is its own
      }
    }
  }

  private envRecord(): Record<string, unknown> {
    try {
      return { ...(this.options.env?.() ?? {}), sessionId: this.sessionId, sessionStartedAt: new Date(this.startedAt).toISOString() };
    } catch {
      return { sessionId: this.sessionId };
    }
  }

  report(note = ''): Record<string, unknown> {
    const exit = this.options.exitState?.();
    const report: Record<string, unknown> = {
      createdAt: new Date(this.now()).toISOString(),
      sessionId: this.sessionId,
      note: keepText(note, MESSAGE_LIMIT),
      env: this.envRecord(),
      counts: { errors: this.errors.length, perf: 0, ops: this.liteOps.length },
      errors: this.errors.slice(-LIMITS.reportErrors),
      perf: [],
      ops: this.liteOps,
      memory: [],
    };
    const frames = this.frameSummary();
    if (frames) report.frames = frames;
    report.telemetry = this.options.telemetry?.() ?? null;
    if (this.previous !== undefined) report.previous = this.previous;
    if (exit?.lastExit) report.lastExit = exit.lastExit;
    report.snapshot = this.safeSnapshot();
    if (exit?.crashLoop) report.crashLoop = true;
    return report;
  }

  dump(note = ''): Record<string, unknown> {
    return { ...this.report(note), trace: this.trace };
  }

  captureNow(note = '', watchdog?: unknown): Record<string, unknown> {
    this.noteAction('用户保存诊断现场');
    const dump = this.dump(note);
    if (this.lastRecording) dump.recording = this.lastRecording;
    if (watchdog !== undefined && watchdog !== null) dump.watchdog = watchdog;
    return dump;
  }

  /** Heartbeat context: the last operations, the right panel, plugins, error count. */
  freezeContext(storage?: Pick<Storage, 'getItem'>): string {
    return heartbeatContext({
      ...(storage ? { storage: storage as Storage } : {}),
      ops: () => this.liteOps.map((op) => (op.ms !== undefined ? { name: op.name, ms: op.ms } : { name: op.name })),
      errorCount: () => this.errors.length,
    });
  }

  // ---- Stored copy --------------------------------------------------------------------

  private scheduleSave(): void {
    if (this.saveTimer !== undefined) return;
    const delay = Math.max(SAVE_DELAY_MS, this.lastSaveAt + SAVE_MIN_GAP_MS - this.now());
    this.saveTimer = setTimeout(() => this.saveNow(), delay);
  }

  saveNow(): void {
    if (this.saveTimer !== undefined) clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    this.lastSaveAt = this.now();
    try {
      this.storage?.setItem(LAST_REPORT_KEY, JSON.stringify(this.report()));
    } catch {
      // storage full or refused: the recorder keeps running
    }
  }

  clear(): void {
    this.errors = [];
    this.liteOps = [];
    this.trail = [];
    this.trace = [];
    this.memory = [];
    this.seq = 0;
    this.stalls = 0;
    try {
      this.storage?.removeItem(LAST_REPORT_KEY);
    } catch {
      // ignored
    }
    this.notifyCounts();
  }

  backdate(ms: number): void {
    for (const entry of this.errors) entry.t -= ms;
    this.notifyCounts();
  }

  // ---- Performance recording ----------------------------------------------------------

  startPerfRecording(seconds: number): boolean {
    if (!this.recorder || !(seconds > 0) || !this.recorder.start(seconds)) return false;
    this.noteAction(`诊断记录开始（${seconds}s）`);
    return true;
  }

  stopPerfRecording(): PerfRecording | null {
    return this.recorder?.stop() ?? null;
  }

  perfRecordingActive(): boolean {
    return this.recorder?.active ?? false;
  }

  perfRecordingRemaining(): number {
    return this.recorder?.remaining() ?? 0;
  }
}

/**
 * The browser's side of frame and task observation. Frame gaps are measured on the frames
 * that something else asks for: the page's `requestAnimationFrame` is wrapped, and a gap
 * counts when its frame was asked for from within the frame before it (an animation, a
 * drag, a scroll that redraws every frame). An idle page asks for no frames at all. A timed
 * recording (`watchFrames(report, true)`) keeps its own frame loop while it runs.
 */
export function browserPerfEnvironment(win: Window): PerfEnvironment {
  const origin = () => win.performance?.timeOrigin ?? Date.now() - (win.performance?.now() ?? 0);
  const passive = new Set<(at: number, gap: number) => void>();
  const active = new Set<(at: number, gap: number) => void>();
  const ownRequest = typeof win.requestAnimationFrame === 'function' ? win.requestAnimationFrame.bind(win) : null;
  /** The previous frame's time while its callbacks run or until the next frame is asked for. */
  let lastFrame: number | null = null;
  let inFrame = false;
  let chained = false;
  let pending = false;
  const frame = (ts: number) => {
    pending = false;
    const hidden = win.document.visibilityState === 'hidden';
    if (!hidden && lastFrame !== null && ts > lastFrame) {
      const gap = ts - lastFrame;
      const at = origin() + ts;
      for (const watcher of active) watcher(at, gap);
      if (chained) for (const watcher of passive) watcher(at, gap);
    }
    chained = false;
    lastFrame = ts;
    inFrame = true;
    // A task after this frame's rendering: a request made by any of its callbacks chains.
    win.setTimeout(() => {
      inFrame = false;
      if (!pending) lastFrame = null;
    }, 0);
    if (active.size > 0 && !hidden) request();
  };
  const request = () => {
    if (pending || !ownRequest) return;
    pending = true;
    ownRequest(frame);
  };
  if (ownRequest) {
    const wrapped = (callback: FrameRequestCallback): number => {
      if (passive.size > 0 || active.size > 0) {
        if (inFrame) chained = true;
        request();
      }
      return ownRequest(callback);
    };
    try {
      win.requestAnimationFrame = wrapped;
    } catch {
      // a window whose frame request cannot be replaced only records while a recording runs
    }
  }
  win.document.addEventListener('visibilitychange', () => {
    if (win.document.visibilityState !== 'hidden' && active.size > 0) request();
  });
  return {
    now: () => Date.now(),
    observeTasks: (report) => {
      const Observer = (win as Window & { PerformanceObserver?: typeof PerformanceObserver }).PerformanceObserver;
      if (!Observer || !Observer.supportedEntryTypes?.includes('longtask')) return null;
      const observer = new Observer((list) => {
        for (const entry of list.getEntries()) report(origin() + entry.startTime, entry.duration);
      });
      observer.observe({ type: 'longtask', buffered: false });
      return () => observer.disconnect();
    },
    watchFrames: (report, always = false) => {
      const set = always ? active : passive;
      set.add(report);
      if (always) request();
      return () => set.delete(report);
    },
    memory: () => {
      const memory = (win.performance as Performance & { memory?: { usedJSHeapSize?: number } }).memory;
      return typeof memory?.usedJSHeapSize === 'number' ? memory.usedJSHeapSize : null;
    },
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    clearTimeout: (handle) => win.clearTimeout(handle as number),
    setInterval: (fn, ms) => win.setInterval(fn, ms),
    clearInterval: (handle) => win.clearInterval(handle as number),
  };
}

