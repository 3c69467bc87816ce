// `context.timers`: timers, debounce and throttle that the context clears at disposal.
import type { ContextScope } from './scope';

type Timeout = ReturnType<typeof setTimeout>;
type Interval = ReturnType<typeof setInterval>;

export function timersMembers(scope: ContextScope) {
  const { later, cancelLater, every, cancelEvery, isolated, callable } = scope;
  const timeouts = new Set<Timeout>();
  const intervals = new Set<Interval>();
  /** A one-off timer cleared at disposal; `run` does its own measuring. */
  const schedule = (run: () => void, ms: number) => {
    const id = later(() => {
      timeouts.delete(id);
      run();
    }, ms);
    timeouts.add(id);
    return id;
  };
  const clear = (id: Timeout) => {
    if (timeouts.delete(id)) cancelLater(id);
    if (intervals.delete(id as Interval)) cancelEvery(id as Interval);
  };
  const timers = {
    setTimeout: (fn: unknown, ms = 0) => schedule(isolated('timeout', callable(fn, 'callback')), ms),
    setInterval: (fn: unknown, ms = 0) => {
      const run = isolated('interval', callable(fn, 'callback'));
      const id = every(run, ms);
      intervals.add(id);
      return id;
    },
    clear,
    nextTick: () => new Promise<void>((resolve) => later(resolve, 0)),
    debounce: (fn: unknown, wait = 0) => debounce(scope, schedule, clear, fn, wait),
    throttle: (fn: unknown, wait = 0) => throttle(scope, schedule, clear, fn, wait),
  };
  /** Cancels every timer still pending. */
  const clearAll = () => {
    for (const id of timeouts) cancelLater(id);
    for (const id of intervals) cancelEvery(id);
    timeouts.clear();
    intervals.clear();
  };
  return { timers, clearAll };
}

type Schedule = (run: () => void, ms: number) => Timeout;

function debounce({ isolated, callable }: ContextScope, schedule: Schedule, clear: (id: Timeout) => void, fn: unknown, wait: number) {
  const run = isolated('debounce', callable(fn, 'callback'));
  let timer: Timeout | null = null;
  const cancel = () => {
    if (timer !== null) clear(timer);
    timer = null;
  };
  const debounced = (...args: unknown[]) => {
    cancel();
    timer = schedule(() => {
      timer = null;
      run(...args);
    }, wait);
  };
  return Object.assign(debounced, { cancel });
}

/** Runs at once, then at most once a `wait` with the latest arguments. */
function throttle({ options, log, isolated, callable }: ContextScope, schedule: Schedule, clear: (id: Timeout) => void, fn: unknown, wait: number) {
  const target = callable(fn, 'callback');
  const delayed = isolated('throttle', target);
  const now = () => (options.now ?? Date.now)();
  let last = -Infinity;
  let timer: Timeout | null = null;
  let pending: unknown[] | null = null;
  const cancel = () => {
    if (timer !== null) clear(timer);
    timer = null;
    pending = null;
  };
  const throttled = (...args: unknown[]) => {
    const since = now() - last;
    if (since >= wait && timer === null) {
      last = now();
      try {
        target(...args);
      } catch (error) {
        log.error('[sdk]', 'throttle', error);
      }
      return;
    }
    pending = args;
    if (timer === null) {
      timer = schedule(() => {
        timer = null;
        last = now();
        const latest = pending ?? [];
        pending = null;
        delayed(...latest);
      }, Math.max(0, wait - since));
    }
  };
  return Object.assign(throttled, { cancel });
}
