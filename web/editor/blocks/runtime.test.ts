import { afterEach, describe, expect, it, vi } from 'vitest';
import { whenIdle } from './runtime';

describe('whenIdle', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('runs once in an idle period, or at the timeout at the latest, and not after cancelling', () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestIdleCallback', undefined);
    const ran = vi.fn();
    whenIdle(ran, 200);
    vi.advanceTimersByTime(500);
    expect(ran).toHaveBeenCalledTimes(1);
    const cancelled = vi.fn();
    whenIdle(cancelled, 200)();
    vi.advanceTimersByTime(500);
    expect(cancelled).not.toHaveBeenCalled();
  });

  it('waits while user input is pending, up to the timeout', () => {
    vi.useFakeTimers();
    vi.stubGlobal('requestIdleCallback', undefined);
    let pending = true;
    vi.stubGlobal('navigator', { ...navigator, scheduling: { isInputPending: () => pending } });
    const ran = vi.fn();
    whenIdle(ran, 1000);
    vi.advanceTimersByTime(300);
    expect(ran).not.toHaveBeenCalled();
    pending = false;
    vi.advanceTimersByTime(60);
    expect(ran).toHaveBeenCalledTimes(1);
    pending = true;
    const late = vi.fn();
    whenIdle(late, 200);
    vi.advanceTimersByTime(200);
    expect(late).toHaveBeenCalledTimes(1);
  });
});
