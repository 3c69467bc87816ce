// Frame timing and the timed performance recording. Where the web view reports no
// main-thread task entries, a recording still runs on frame gaps with an empty task list.

export const FRAME_RING = 900;
export const LONG_FRAME_MS = 120;
export const RECORD_TASK_MS = 50;
export const RECORD_MEMORY_MS = 5000;

export interface FrameSummary {
  samples: number;
  windowMs: number;
  p50: number;
  p95: number;
  p99: number;
  max: number;
  longFrames: number;
  fps: number;
}

const tenth = (value: number) => Math.round(value * 10) / 10;

/** Intervals between animation frames in a ring of 900, with their running sum. */
export class FrameRing {
  private readonly values: number[] = [];
  private next = 0;
  private sum = 0;

  add(interval: number): void {
    if (this.values.length < FRAME_RING) {
      this.values.push(interval);
    } else {
      this.sum -= this.values[this.next]!;
      this.values[this.next] = interval;
      this.next = (this.next + 1) % FRAME_RING;
    }
    this.sum += interval;
  }

  /** Null below 30 samples. */
  summary(): FrameSummary | null {
    const count = this.values.length;
    if (count < 30) return null;
    const sorted = [...this.values].sort((a, b) => a - b);
    const at = (q: number) => tenth(sorted[Math.min(count - 1, Math.floor(count * q))]!);
    const p50 = at(0.5);
    return {
      samples: count,
      windowMs: tenth(this.sum),
      p50,
      p95: at(0.95),
      p99: at(0.99),
      max: tenth(sorted[count - 1]!),
      longFrames: this.values.filter((v) => v > LONG_FRAME_MS).length,
      fps: p50 === 0 ? 0 : tenth(1000 / p50),
    };
  }
}

export interface RecordingSecond {
  t: number;
  maxFrameGapMs: number;
  longtasks: number[];
}

export interface PerfRecording {
  startedAt: number;
  endAt: number;
  seconds: RecordingSecond[];
  longtaskCount: number;
  memory: { t: number; usedJSHeapSize: number }[];
}

export interface PerfEnvironment {
  now(): number;
  /** Calls back with main-thread tasks (start in ms since 1970, duration); null where the web view has none. */
  observeTasks(report: (startTime: number, duration: number) => void): (() => void) | null;
  /**
   * Calls back with the gap before an animation frame (time in ms since 1970): only while
   * something else draws frame after frame, or before every frame when `always` is set.
   */
  watchFrames(report: (at: number, gap: number) => void, always?: boolean): () => void;
  memory(): number | null;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

/** Groups task and frame-gap events by whole second, in time order. */
export function groupBySecond(tasks: readonly { at: number; ms: number }[], gaps: readonly { at: number; ms: number }[]): RecordingSecond[] {
  const seconds = new Map<number, RecordingSecond>();
  const slot = (at: number) => {
    const t = Math.floor(at / 1000) * 1000;
    let entry = seconds.get(t);
    if (!entry) {
      entry = { t, maxFrameGapMs: 0, longtasks: [] };
      seconds.set(t, entry);
    }
    return entry;
  };
  for (const task of tasks) slot(task.at).longtasks.push(Math.round(task.ms));
  for (const gap of gaps) {
    const entry = slot(gap.at);
    entry.maxFrameGapMs = Math.max(entry.maxFrameGapMs, Math.round(gap.ms));
  }
  return [...seconds.values()].sort((a, b) => a.t - b.t);
}

/** One timed recording; `stop` ends it (also called by its own timer). */
export class PerfRecorder {
  private tasks: { at: number; ms: number }[] = [];
  private gaps: { at: number; ms: number }[] = [];
  private memory: { t: number; usedJSHeapSize: number }[] = [];
  private stops: (() => void)[] = [];
  private startedAt = 0;
  private endsAt = 0;
  private running = false;

  constructor(
    private readonly env: PerfEnvironment,
    private readonly onStop: (recording: PerfRecording) => void,
  ) {}

  get active(): boolean {
    return this.running;
  }

  /** Milliseconds left, 0 when idle. */
  remaining(): number {
    return this.running ? Math.max(0, this.endsAt - this.env.now()) : 0;
  }

  start(seconds: number): boolean {
    if (this.running) return false;
    const env = this.env;
    this.running = true;
    this.tasks = [];
    this.gaps = [];
    this.memory = [];
    this.startedAt = env.now();
    this.endsAt = this.startedAt + seconds * 1000;
    const stopTasks = env.observeTasks((at, ms) => {
      if (ms >= RECORD_TASK_MS) this.tasks.push({ at, ms });
    });
    if (stopTasks) this.stops.push(stopTasks);
    this.stops.push(env.watchFrames((at, gap) => gap > LONG_FRAME_MS && this.gaps.push({ at, ms: gap }), true));
    const sample = () => {
      const used = env.memory();
      if (used !== null) this.memory.push({ t: env.now(), usedJSHeapSize: used });
    };
    sample();
    const interval = env.setInterval(sample, RECORD_MEMORY_MS);
    const timer = env.setTimeout(() => this.stop(), seconds * 1000);
    this.stops.push(() => env.clearInterval(interval), () => env.clearTimeout(timer));
    return true;
  }

  stop(): PerfRecording | null {
    if (!this.running) return null;
    this.running = false;
    for (const stop of this.stops.splice(0)) {
      try {
        stop();
      } catch {
        // an observer that cannot be stopped is dropped with the recording
      }
    }
    const recording: PerfRecording = {
      startedAt: this.startedAt,
      endAt: this.env.now(),
      seconds: groupBySecond(this.tasks, this.gaps),
      longtaskCount: this.tasks.length,
      memory: this.memory,
    };
    this.onStop(recording);
    return recording;
  }
}
