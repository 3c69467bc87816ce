import { afterEach, describe, expect, it, vi } from 'vitest';
import { sidebarFitsBesideSplit, UnfoldWatcher } from './unfold';

describe('UnfoldWatcher', () => {
  afterEach(() => vi.useRealTimers());

  function setup() {
    vi.useFakeTimers();
    const win = { width: 390, height: 844, keyboard: false, listener: () => {} };
    const env = {
      matches: (query: string) => query.includes('640px') && win.width >= 640 && win.height >= 600,
      keyboardOpen: () => win.keyboard,
      onChange: (listener: () => void) => ((win.listener = listener), () => {}),
    };
    const apply = vi.fn();
    return { win, apply, watcher: new UnfoldWatcher(env, apply) };
  }

  it('switches 150 ms after the last change, and back', () => {
    const { win, apply } = setup();
    Object.assign(win, { width: 900, height: 700 });
    win.listener();
    vi.advanceTimersByTime(100);
    win.listener();
    vi.advanceTimersByTime(149);
    expect(apply).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(apply.mock.calls).toEqual([[true]]);
    Object.assign(win, { width: 390, height: 844 });
    win.listener();
    vi.advanceTimersByTime(150);
    expect(apply.mock.calls).toEqual([[true], [false]]);
  });

  it('stays put while the on-screen keyboard is open', () => {
    const { win, apply, watcher } = setup();
    Object.assign(win, { width: 900, height: 700, keyboard: true });
    win.listener();
    vi.advanceTimersByTime(150);
    expect(apply).not.toHaveBeenCalled();
    win.keyboard = false;
    watcher.checkNow();
    expect(apply.mock.calls).toEqual([[true]]);
  });

  it('keeps 728 px for a split editor beside the sidebar', () => {
    expect(sidebarFitsBesideSplit(1008, 280)).toBe(true);
    expect(sidebarFitsBesideSplit(1007, 280)).toBe(false);
  });
});
