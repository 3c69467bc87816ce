// The plugin watchdog: measures how long plugin callbacks hold the page's thread, reminds
// the user of a slow plugin, disables an installed one that keeps at it, and notices a user
// theme that drops frames.
import { asPlainObject } from '../../platform/decode';
import { noteAction, noteError } from '../../diagnostics';

export interface WatchdogThresholds {
  singleMs: number;
  windowMs: number;
  windowLenMs: number;
  escalateCount: number;
  escalateSpanMs: number;
  coolDownMs: number;
}

export const DEFAULT_THRESHOLDS: WatchdogThresholds = {
  singleMs: 400,
  windowMs: 600,
  windowLenMs: 10_000,
  escalateCount: 3,
  escalateSpanMs: 300_000,
  coolDownMs: 15_000,
};

const RING_SIZE = 512;
const CHECK_EVERY_MS = 5_000;
const REPORT_SPAN_MS = 60_000;
const BUILTIN_ESCALATE_GAP_MS = 300_000;
const THEME_BOOT_GAP_MS = 60_000;
const THEME_HINT_GAP_MS = 86_400_000;
const THEME_SETTLE_MS = 1_000;
const THEME_WATCH_MS = 2_500;
const SLOW_FRAME_MS = 120;
const BAD_EPISODE_FRAMES = 5;

export interface Sample {
  t: number;
  pluginId: string;
  ms: number;
  label: string;
}

export interface WatchdogActions {
  getPluginInfo(id: string): Promise<{ name: string; builtin: boolean } | null> | { name: string; builtin: boolean } | null;
  disableThirdParty(id: string): Promise<void>;
  disableBuiltin(id: string): Promise<void> | void;
  openPlugins(): void;
  resetTheme(): void;
  indexingActive(): boolean;
}

export interface WatchdogToast {
  (message: string, options: { kind: 'error' | 'info'; timeout: number; action: { label: string; run(): void } }): void;
}

export interface WatchdogEnv {
  now(): number;
  /** Monotonic clock for measuring calls. */
  clock(): number;
  toast: WatchdogToast;
  english(): boolean;
  kv: { get(key: string): Promise<unknown>; set(key: string, value: unknown): Promise<void> };
  /** Counts frames later than 120 ms over the watch period (the page's frame loop). */
  countSlowFrames?(settleMs: number, watchMs: number, slowMs: number): Promise<number>;
  visible(): boolean;
  log: Pick<Console, 'info' | 'warn' | 'error'>;
  /** Tells the native freeze watchdog whose code runs (whether this watchdog is on or off). */
  activity?: { run<T>(pluginId: string, fn: () => T): T };
}

interface PluginState {
  violations: number[];
  reminded: boolean;
  lastEscalation: number;
  /** The newest sample already counted in a violation: a slow call counts once, not in every window it lies in. */
  countedUpTo: number;
}

const quoted = (name: string) => `"${name}"`;

export class PluginWatchdog {
  thresholds: WatchdogThresholds = { ...DEFAULT_THRESHOLDS };
  readonly bootedAt: number;
  private readonly ring: (Sample | undefined)[] = new Array(RING_SIZE);
  private ringAt = 0;
  private enabled = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly state = new Map<string, PluginState>();
  private actions: WatchdogActions | null = null;
  private checking = false;

  constructor(private readonly env: WatchdogEnv) {
    this.bootedAt = env.now();
  }

  /** Runs `fn`; while on, a call of 1 ms or more is kept as a sample. */
  measurePluginCall<T>(pluginId: string, label: string, fn: () => T): T {
    const activity = this.env.activity;
    if (activity) return activity.run(pluginId, () => this.measure(pluginId, label, fn));
    return this.measure(pluginId, label, fn);
  }

  private measure<T>(pluginId: string, label: string, fn: () => T): T {
    if (!this.enabled) return fn();
    const started = this.env.clock();
    try {
      return fn();
    } finally {
      const ms = this.env.clock() - started;
      if (ms >= 1) this.addSample({ t: this.env.now(), pluginId, ms, label });
    }
  }

  addSample(sample: Sample): void {
    this.ring[this.ringAt] = sample;
    this.ringAt = (this.ringAt + 1) % RING_SIZE;
  }

  setEnabled(on: boolean): void {
    if (on === this.enabled) return;
    this.enabled = on;
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    if (on) this.timer = setInterval(() => void this.check(), CHECK_EVERY_MS);
    else this.state.clear();
  }

  isEnabled(): boolean {
    return this.enabled;
  }

  setActions(actions: WatchdogActions): void {
    this.actions = actions;
  }

  setThresholds(partial: Partial<WatchdogThresholds>): WatchdogThresholds {
    for (const [key, value] of Object.entries(partial)) {
      if (key in DEFAULT_THRESHOLDS && typeof value === 'number' && Number.isFinite(value)) this.thresholds[key as keyof WatchdogThresholds] = value;
    }
    return { ...this.thresholds };
  }

  private samplesSince(t: number): Sample[] {
    return this.ring.filter((s): s is Sample => s !== undefined && s.t >= t);
  }

  private stateOf(id: string): PluginState {
    let state = this.state.get(id);
    if (!state) this.state.set(id, (state = { violations: [], reminded: false, lastEscalation: -Infinity, countedUpTo: -Infinity }));
    return state;
  }

  private indexing(): boolean {
    try {
      return this.actions?.indexingActive() ?? false;
    } catch {
      return false;
    }
  }

  /** Judges the last window of samples; runs every 5 s while on. */
  async check(): Promise<void> {
    if (!this.enabled || this.checking) return;
    const now = this.env.now();
    const th = this.thresholds;
    if (now - this.bootedAt < th.coolDownMs || this.indexing()) return;
    this.checking = true;
    try {
      const perPlugin = new Map<string, { sum: number; max: number; newest: number }>();
      for (const s of this.samplesSince(now - th.windowLenMs)) {
        const entry = perPlugin.get(s.pluginId) ?? { sum: 0, max: 0, newest: -Infinity };
        entry.sum += s.ms;
        entry.max = Math.max(entry.max, s.ms);
        entry.newest = Math.max(entry.newest, s.t);
        perPlugin.set(s.pluginId, entry);
      }
      for (const [pluginId, { sum, max, newest }] of perPlugin) {
        if (sum < th.windowMs && max < th.singleMs) continue;
        // Nothing new since the last violation: the same slow calls are not judged twice.
        if (newest <= (this.state.get(pluginId)?.countedUpTo ?? -Infinity)) continue;
        const info = await this.actions?.getPluginInfo(pluginId);
        if (!info) continue;
        const state = this.stateOf(pluginId);
        state.countedUpTo = newest;
        state.violations = [...state.violations, now].filter((t) => now - t <= th.escalateSpanMs);
        if (!state.reminded) {
          state.reminded = true;
          this.remind(pluginId, info, Math.round(sum), Math.round(max), state.violations.length);
          // The reminder always comes first: switching off waits for a later check.
          continue;
        }
        if (state.violations.length < th.escalateCount) continue;
        if (info.builtin) this.escalateBuiltin(pluginId, info.name, state, now);
        else await this.autoDisable(pluginId, info.name, state);
      }
    } finally {
      this.checking = false;
    }
  }

  private remind(pluginId: string, info: { name: string; builtin: boolean }, sum: number, max: number, count: number): void {
    const text = `提醒：「${info.name}」拖慢响应（10s 内占用主线程 ${sum}ms）`;
    const detail = {
      pluginId,
      windowTotalMs: sum,
      maxSingleMs: max,
      thresholds: { singleMs: this.thresholds.singleMs, windowMs: this.thresholds.windowMs },
      violationsInSpan: count,
    };
    noteAction(text);
    noteError('plugin', `${text} :: ${JSON.stringify(detail)}`);
    const en = this.env.english();
    if (info.builtin) {
      this.env.toast(en ? `Built-in ${quoted(info.name)} may be slowing things down` : `内置「${info.name}」可能拖慢响应`, {
        kind: 'error',
        timeout: 8000,
        action: { label: en ? 'Disable' : '停用', run: () => void this.actions?.disableBuiltin(pluginId) },
      });
      return;
    }
    this.env.toast(en ? `${quoted(info.name)} is slowing things down` : `「${info.name}」拖慢了响应`, {
      kind: 'error',
      timeout: 8000,
      action: { label: en ? 'Disable plugin' : '停用插件', run: () => void this.actions?.disableThirdParty(pluginId) },
    });
  }

  private escalateBuiltin(pluginId: string, name: string, state: PluginState, now: number): void {
    if (now - state.lastEscalation <= BUILTIN_ESCALATE_GAP_MS) return;
    const count = state.violations.length;
    state.lastEscalation = now;
    state.violations = [];
    this.env.log.warn(`内置插件持续违规：「${name}」（${count} 个窗口）`);
    const en = this.env.english();
    this.env.toast(en ? `Built-in ${quoted(name)} keeps blocking the main thread` : `内置「${name}」持续占用主线程`, {
      kind: 'error',
      timeout: 10_000,
      action: { label: en ? 'Disable' : '停用', run: () => void this.actions?.disableBuiltin(pluginId) },
    });
  }

  private async autoDisable(pluginId: string, name: string, state: PluginState): Promise<void> {
    const count = state.violations.length;
    state.violations = [];
    try {
      await this.actions?.disableThirdParty(pluginId);
    } catch (error) {
      this.env.log.error('[watchdog] 自动停用失败', pluginId, error);
      return;
    }
    this.env.log.warn(`已自动停用「${name}」（持续占用主线程，${count} 个窗口）`, { autoDisabled: true });
    const en = this.env.english();
    this.env.toast(en ? `Auto-disabled ${quoted(name)} — kept blocking the main thread` : `已自动停用「${name}」— 持续占用主线程`, {
      kind: 'error',
      timeout: 10_000,
      action: { label: en ? 'View plugins' : '查看插件', run: () => this.actions?.openPlugins() },
    });
  }

  report() {
    const now = this.env.now();
    const plugins = new Map<string, { pluginId: string; totalMs: number; maxSingleMs: number; samples: number; violationsInSpan: number; remindedThisSession: boolean }>();
    for (const s of this.samplesSince(now - REPORT_SPAN_MS)) {
      const state = this.state.get(s.pluginId);
      const entry = plugins.get(s.pluginId) ?? {
        pluginId: s.pluginId,
        totalMs: 0,
        maxSingleMs: 0,
        samples: 0,
        violationsInSpan: state?.violations.length ?? 0,
        remindedThisSession: state?.reminded ?? false,
      };
      entry.totalMs += s.ms;
      entry.maxSingleMs = Math.max(entry.maxSingleMs, s.ms);
      entry.samples += 1;
      plugins.set(s.pluginId, entry);
    }
    return {
      enabled: this.enabled,
      bootedAt: this.bootedAt,
      now,
      indexingActive: this.indexing(),
      thresholds: { ...this.thresholds },
      plugins: [...plugins.values()],
    };
  }

  /** A theme was applied: a user theme is watched for dropped frames. */
  async themeApplied(theme: { themeId: string; themeName: string; builtin: boolean }): Promise<void> {
    if (theme.builtin || !this.enabled || !this.env.visible()) return;
    if (this.env.now() - this.bootedAt < THEME_BOOT_GAP_MS || !this.env.countSlowFrames) return;
    const slow = await this.env.countSlowFrames(THEME_SETTLE_MS, THEME_WATCH_MS, SLOW_FRAME_MS);
    if (slow >= BAD_EPISODE_FRAMES) await this.themeJank(theme, slow);
  }

  /** Counts one jank episode of `frames` bad frames for a theme and hints from the second one on. */
  async themeJank(theme: { themeId: string; themeName: string }, frames = 9): Promise<boolean> {
    const key = `theme-jank:${theme.themeId}`;
    const stored = await this.env.kv.get(key).catch(() => undefined);
    const record = asPlainObject(stored) ?? {};
    const now = this.env.now();
    const next: { count: number; last: number; lastHint?: number } = {
      count: (typeof record.count === 'number' ? record.count : 0) + 1,
      last: now,
    };
    if (typeof record.lastHint === 'number') next.lastHint = record.lastHint;
    const hint = next.count >= 2 && (next.lastHint === undefined || now - next.lastHint >= THEME_HINT_GAP_MS);
    if (hint) {
      next.lastHint = now;
      this.env.log.info(`主题卡顿提示：「${theme.themeName}」（异常帧 ${frames}）`);
      const en = this.env.english();
      this.env.toast(en ? `${quoted(theme.themeName)} may cause UI jank` : `「${theme.themeName}」可能造成界面卡顿`, {
        kind: 'info',
        timeout: 9000,
        action: { label: en ? 'Switch to default theme' : '切回默认主题', run: () => this.actions?.resetTheme() },
      });
    }
    await this.env.kv.set(key, next).catch(() => undefined);
    return hint;
  }
}

/** Counts frames that came more than `slowMs` after the previous one (after two frames and a pause). */
export function countSlowFrames(win: Window, settleMs: number, watchMs: number, slowMs: number): Promise<number> {
  return new Promise((resolve) => {
    win.requestAnimationFrame(() =>
      win.requestAnimationFrame(() => {
        win.setTimeout(() => {
          let slow = 0;
          let last = win.performance.now();
          const end = last + watchMs;
          const frame = (t: number) => {
            if (t - last > slowMs) slow += 1;
            last = t;
            if (t < end) win.requestAnimationFrame(frame);
            else resolve(slow);
          };
          win.requestAnimationFrame(frame);
        }, settleMs);
      }),
    );
  });
}
