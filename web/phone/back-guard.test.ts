import { describe, expect, it, vi } from 'vitest';
import type { BackState } from './back-rules';
import { BackGuard, type BackActions } from './back-guard';

function guard(change: Partial<BackState> = {}) {
  let now = 10_000;
  const state: Omit<BackState, 'sinceExitHint'> = {
    phone: true, unfolded: false, sidebarOpen: false, rightPanelOpen: false, windowWidth: 390, overlayOpen: false,
    toolbarPanelOpen: false, pluginViewOpen: false, selecting: false, editorShown: false, ...change,
  };
  const actions = {
    state: () => state,
    close: vi.fn((step: string) => { if (step === 'editor') state.editorShown = false; }),
    persist: vi.fn(),
    notice: vi.fn(),
    exit: vi.fn(),
    browserBack: vi.fn(),
  } satisfies BackActions;
  const back = new BackGuard(actions, () => now);
  return { back, actions, state, advance: (ms: number) => (now += ms) };
}

describe('BackGuard', () => {
  it('returns from the editor to the list, hints, then exits on a second press within 2 s', () => {
    const { back, actions, advance } = guard({ editorShown: true });
    expect(back.press()).toBe('editor');
    expect(back.press()).toBe('exit-hint');
    expect(actions.notice).toHaveBeenCalledWith('Press back again to exit', 1800);
    expect(actions.persist).toHaveBeenCalledTimes(1);
    advance(1_900);
    expect(back.press()).toBe('exit');
    expect(actions.exit).toHaveBeenCalledTimes(1);
  });

  it('only hints again when the second press comes too late', () => {
    const { back, actions, advance } = guard();
    back.press();
    advance(2_500);
    expect(back.press()).toBe('exit-hint');
    expect(actions.exit).not.toHaveBeenCalled();
  });

  it('ignores a repeated native back within 350 ms', () => {
    const { back, actions, advance } = guard();
    expect(back.nativeBack()).toBe('exit-hint');
    advance(100);
    expect(back.nativeBack()).toBeNull();
    advance(300);
    expect(back.nativeBack()).toBe('exit');
    expect(actions.exit).toHaveBeenCalledTimes(1);
  });

  it('lets the browser go back outside phones, after persisting', () => {
    const { back, actions } = guard({ phone: false });
    expect(back.press()).toBe('browser-back');
    expect([actions.persist.mock.calls.length, actions.browserBack.mock.calls.length]).toEqual([1, 1]);
  });
});
