// Cooperative yielding for long loops on the page's main thread, and the user activity gate.

export type YieldMode = 'frame' | 'task';

interface IdleHost {
  requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number;
  requestAnimationFrame?: (cb: () => void) => number;
  document?: { hidden?: boolean };
}

const host = globalThis as IdleHost;
const timer = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Counts items and time; asks the caller to pause after a batch or a time budget. */
export class TimeSlicer {
  private count = 0;
  private started = performance.now();
  readonly batch: number;

  constructor(batch = 10, readonly duration = 5, readonly maxDelay?: number, readonly mode: YieldMode = 'frame') {
    this.batch = Math.max(1, batch);
  }

  shouldPause(): boolean {
    this.count++;
    return this.count >= this.batch || performance.now() - this.started > this.duration;
  }

  async pause(): Promise<void> {
    const maxDelay = this.maxDelay;
    if (maxDelay !== undefined) {
      const idle = host.requestIdleCallback;
      // WebKitGTK has no idle callbacks: the delay alone decides there.
      await new Promise<void>((resolve) => {
        const t = setTimeout(resolve, maxDelay);
        idle?.(() => { clearTimeout(t); resolve(); }, { timeout: maxDelay });
      });
    } else if (this.mode === 'task' || host.document?.hidden || !host.requestAnimationFrame) {
      await timer(0);
    } else {
      const raf = host.requestAnimationFrame;
      await new Promise<void>((resolve) => {
        const t = setTimeout(resolve, 100);
        raf(() => { clearTimeout(t); resolve(); });
      });
    }
    this.count = 0;
    this.started = performance.now();
  }
}

export const ACTIVITY_WINDOW = 180;
const ACTIVITY_EVENTS = ['scroll', 'touchstart', 'touchmove', 'wheel', 'pointerdown', 'keydown'];

/** Remembers when the user last scrolled, touched, clicked or typed. */
export class ActivityGate {
  lastActivity = -Infinity;
  private readonly stamp = () => { this.lastActivity = performance.now(); };

  constructor(private readonly target: EventTarget | null = typeof window === 'undefined' ? null : window) {
    for (const type of ACTIVITY_EVENTS) this.target?.addEventListener(type, this.stamp, { capture: true, passive: true });
  }

  dispose(): void {
    for (const type of ACTIVITY_EVENTS) this.target?.removeEventListener(type, this.stamp, { capture: true });
  }

  /** Marks activity now (tests and callers that see input another way). */
  touch(): void { this.stamp(); }

  isActive(window = ACTIVITY_WINDOW): boolean {
    return performance.now() - this.lastActivity < window;
  }

  /** Waits while the user is active, polling every `every` ms (60), for at most `max` ms (3 s). */
  async waitForIdle(window = ACTIVITY_WINDOW, every = 60, max = 3000): Promise<void> {
    const until = performance.now() + max;
    while (this.isActive(window) && performance.now() < until) await timer(every);
  }
}
