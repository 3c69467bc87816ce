import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Monitor } from '../platform';
import { snapPosition } from './placement';
import { QUIET_MS, SETTLE_MS, snapToEdges, WindowWatch } from './window-watch';

const monitor = { x: 1920, y: 0, width: 1280, height: 1024 };

describe('snapping to the monitor edges', () => {
  it.each([
    ['23 inside the left edge', { x: 1943, y: 400 }, { x: 1920, y: 400 }],
    ['24 inside the left edge stays', { x: 1944, y: 400 }, { x: 1944, y: 400 }],
    ['beyond the left edge', { x: 1800, y: 400 }, { x: 1920, y: 400 }],
    ['23 from the right edge', { x: 3200 - 640 - 23, y: 400 }, { x: 2560, y: 400 }],
    ['beyond the right edge', { x: 3000, y: 400 }, { x: 2560, y: 400 }],
    ['near the top', { x: 2200, y: 10 }, { x: 2200, y: 0 }],
    ['near the bottom', { x: 2200, y: 1024 - 160 - 5 }, { x: 2200, y: 864 }],
    ['in a corner', { x: -5000, y: 2000 }, { x: 1920, y: 864 }],
  ])('%s', (_name, at, snapped) => {
    expect(snapPosition({ ...at, width: 640, height: 160 }, monitor, 24)).toEqual(snapped);
  });

  it('a window wider than its monitor keeps to the left edge', () => {
    expect(snapPosition({ x: 1950, y: 300, width: 1500, height: 160 }, monitor, 24)).toEqual({ x: 1920, y: 300 });
  });
});

function fakeWindow(position: { x: number; y: number }, current: Monitor | null) {
  return {
    currentMonitor: async () => current,
    outerPosition: async () => position,
    outerSize: async () => ({ width: 640.4, height: 160 }),
    setPosition: vi.fn(async () => {}),
  };
}

const asMonitor = (box: typeof monitor, scaleFactor: number): Monitor => ({
  name: null,
  position: { x: box.x, y: box.y },
  size: { width: box.width, height: box.height },
  workArea: { position: { x: box.x, y: box.y }, size: { width: box.width, height: box.height } },
  scaleFactor,
});

describe('snapToEdges', () => {
  it('snaps by 24 pixels times the scale factor and answers the bounds to keep', async () => {
    const win = fakeWindow({ x: 1920 + 40, y: 300 }, asMonitor(monitor, 2));
    expect(await snapToEdges(win, { ratio: 2 })).toEqual({ x: 1920, y: 300, width: 640 });
    expect(win.setPosition).toHaveBeenCalledWith({ x: 1920, y: 300 }, true);
  });

  it('does not move a window that needs no snap', async () => {
    const win = fakeWindow({ x: 2200, y: 300 }, asMonitor(monitor, 1));
    expect(await snapToEdges(win, { ratio: 1 })).toEqual({ x: 2200, y: 300, width: 640 });
    expect(win.setPosition).not.toHaveBeenCalled();
  });

  it.each([
    ['the available screen times the ratio', { availWidth: 1000, availHeight: 700, ratio: 2 }, { x: 1360, y: 1240 }],
    ['1280 × 800 when the screen is unknown too', { ratio: 2 }, { x: 640, y: 640 }],
  ])('without a monitor: %s', async (_name, screen, snapped) => {
    const win = fakeWindow({ x: 1900, y: 1900 }, null);
    expect(await snapToEdges(win, screen)).toEqual({ ...snapped, width: 640 });
  });
});

describe('WindowWatch', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('settles once, 400 ms after the last of several notifications', () => {
    const quiet = vi.fn();
    const watch = new WindowWatch(quiet);
    watch.moved();
    vi.advanceTimersByTime(300);
    watch.resized();
    vi.advanceTimersByTime(QUIET_MS - 1);
    expect(quiet).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(quiet).toHaveBeenCalledTimes(1);
  });

  it('resizes within 500 ms after one the page asked for are not the user’s; later ones are', async () => {
    const watch = new WindowWatch(() => {});
    await watch.programmatic(async () => {});
    vi.advanceTimersByTime(SETTLE_MS - 1);
    watch.resized();
    expect(watch.userResized).toBe(false);
    vi.advanceTimersByTime(1);
    watch.resized();
    expect(watch.userResized).toBe(true);
  });

  it('a failed resize still ends its settling', async () => {
    const watch = new WindowWatch(() => {});
    await expect(watch.programmatic(async () => Promise.reject(new Error('no window')))).rejects.toThrow('no window');
    vi.advanceTimersByTime(SETTLE_MS);
    watch.resized();
    expect(watch.userResized).toBe(true);
  });
});
