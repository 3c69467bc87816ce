import { describe, expect, it } from 'vitest';
import { ALIVE_KEY, CrashLoopDetector, STREAK_KEY } from './crash-loop';

function memory(initial: Record<string, unknown> = {}) {
  const data = new Map(Object.entries(initial).map(([k, v]) => [k, JSON.stringify(v)]));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
    removeItem: (key: string) => void data.delete(key),
  };
}

const NOW = 1_000_000;
const detect = (stored: Record<string, unknown>, android = false) => {
  const storage = memory(stored);
  const detector = new CrashLoopDetector({ storage, android, now: () => NOW, log: () => {} });
  return { detector, storage };
};

describe('the safe-start decision', () => {
  it.each<[string, Record<string, unknown>, boolean, number, boolean]>([
    ['a clean previous exit', { [ALIVE_KEY]: { at: NOW - 1000, up: 2000, ended: true }, [STREAK_KEY]: { count: 1 } }, false, 0, false],
    ['a first short crash', { [ALIVE_KEY]: { at: NOW - 1000, up: 2000 } }, false, 1, false],
    ['a second short crash in a row', { [ALIVE_KEY]: { at: NOW - 1000, up: 2000 }, [STREAK_KEY]: { count: 1 } }, false, 2, true],
    ['two on Android are not yet a loop', { [ALIVE_KEY]: { at: NOW - 1000, up: 2000 }, [STREAK_KEY]: { count: 1 } }, true, 2, false],
    ['a long run that crashed resets', { [ALIVE_KEY]: { at: NOW - 1000, up: 20_000 }, [STREAK_KEY]: { count: 1 } }, false, 0, false],
    ['a crash while in the background resets', { [ALIVE_KEY]: { at: NOW - 1000, up: 2000, bg: true }, [STREAK_KEY]: { count: 1 } }, false, 0, false],
    ['a record older than five minutes is no crash', { [ALIVE_KEY]: { at: NOW - 400_000, up: 2000 }, [STREAK_KEY]: { count: 1 } }, false, 0, false],
    ['a record from the future is no crash', { [ALIVE_KEY]: { at: NOW + 5, up: 2000 }, [STREAK_KEY]: { count: 1 } }, false, 0, false],
    ['a broken streak record counts as none', { [ALIVE_KEY]: { at: NOW - 10, up: 1 }, [STREAK_KEY]: 'x' }, false, 1, false],
    ['the streak is capped', { [ALIVE_KEY]: { at: NOW - 10, up: 1 }, [STREAK_KEY]: { count: 50 } }, false, 9, true],
  ])('%s', (_name, stored, android, streak, loop) => {
    const { detector, storage } = detect(stored, android);
    expect(detector.streak).toBe(streak);
    expect(detector.crashLoop).toBe(loop);
    expect(JSON.parse(storage.getItem(STREAK_KEY)!)).toEqual({ count: streak, at: NOW });
    expect(storage.getItem(ALIVE_KEY)).toBeNull();
  });

  it('clearing lets the next start restore', () => {
    const { detector, storage } = detect({ [ALIVE_KEY]: { at: NOW - 10, up: 1 }, [STREAK_KEY]: { count: 3 } });
    expect(detector.crashLoop).toBe(true);
    detector.clear();
    expect(detector.crashLoop).toBe(false);
    storage.setItem(ALIVE_KEY, JSON.stringify({ at: NOW - 10, up: 1 }));
    expect(new CrashLoopDetector({ storage, now: () => NOW, log: () => {} }).crashLoop).toBe(false);
  });

  it('a run writes its liveness record and marks a clean exit', () => {
    const storage = memory();
    let tick: () => void = () => {};
    let clearStreak: () => void = () => {};
    let now = NOW;
    const detector = new CrashLoopDetector({
      storage,
      now: () => now,
      timers: { setInterval: (run) => (tick = run), setTimeout: (run) => (clearStreak = run) },
    }).start();
    now += 10_000;
    detector.noteOperation('file.save');
    tick();
    expect(JSON.parse(storage.getItem(ALIVE_KEY)!)).toEqual({ at: NOW + 10_000, up: 10_000, lastOp: 'file.save', bg: false, ended: false });
    clearStreak();
    expect(storage.getItem(STREAK_KEY)).toBeNull();
    detector.markCleanExit();
    expect(JSON.parse(storage.getItem(ALIVE_KEY)!).ended).toBe(true);
  });
});
