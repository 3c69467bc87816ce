import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setUiLanguage } from '../i18n/texts';
import { badgeMenuItems, clipboardEntryText, DRAG_CLICK_GUARD_MS, wireBadge, type BadgeAction } from './badge';

function fixture(chosen: string | null = null) {
  document.body.replaceChildren();
  const badge = document.createElement('button');
  document.body.append(badge);
  const runs: BadgeAction[] = [];
  const host = {
    startDragging: vi.fn(async () => {}),
    dragEnded: vi.fn(),
    popupMenu: vi.fn(async () => chosen),
    run: (action: BadgeAction) => void runs.push(action),
  };
  wireBadge(badge, host);
  const pointer = (type: string, x: number, y: number, button = 0) =>
    badge.dispatchEvent(new PointerEvent(type, { bubbles: true, button, pointerId: 1, screenX: x, screenY: y }));
  const click = () => badge.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  return { badge, host, runs, pointer, click };
}

beforeEach(() => {
  setUiLanguage('en', undefined);
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('badge press, drag and click', () => {
  it('a press that moves less than 4 pixels is a click that expands', () => {
    const f = fixture();
    f.pointer('pointerdown', 100, 100);
    f.pointer('pointermove', 102, 102);
    f.pointer('pointerup', 102, 102);
    f.click();
    expect(f.host.startDragging).not.toHaveBeenCalled();
    expect(f.runs).toEqual(['expand']);
  });

  it('moving 4 pixels starts one native drag; the click after it is swallowed until the guard ends', () => {
    const f = fixture();
    f.pointer('pointerdown', 100, 100);
    f.pointer('pointermove', 104, 100);
    f.pointer('pointermove', 140, 120);
    expect(f.host.startDragging).toHaveBeenCalledTimes(1);
    f.pointer('pointerup', 140, 120);
    expect(f.host.dragEnded).toHaveBeenCalledTimes(1);
    f.click();
    expect(f.runs).toEqual([]);
    vi.advanceTimersByTime(DRAG_CLICK_GUARD_MS);
    f.click();
    expect(f.runs).toEqual(['expand']);
  });

  it('a drag whose release never arrived does not swallow the next press', () => {
    const f = fixture();
    f.pointer('pointerdown', 0, 0);
    f.pointer('pointermove', 10, 0);
    // the window manager kept the release; the user presses again without moving
    f.pointer('pointerdown', 50, 50);
    f.pointer('pointerup', 50, 50);
    f.click();
    expect(f.runs).toEqual(['expand']);
  });

  it('other buttons never start a drag', () => {
    const f = fixture();
    f.pointer('pointerdown', 0, 0, 2);
    f.pointer('pointermove', 30, 0);
    expect(f.host.startDragging).not.toHaveBeenCalled();
  });
});

describe('badge context menu', () => {
  it('offers expand, open, paste, settings and hide in that order, with separators', () => {
    expect(badgeMenuItems().map((item) => ('separator' in item ? '—' : `${item.id}:${item.text}`))).toEqual([
      'expand:展开快速捕获',
      'open-app:打开 Velk',
      '—',
      'paste:粘贴剪贴板',
      'settings:快速捕获设置',
      '—',
      'hide:隐藏图标',
    ]);
  });

  it.each([
    ['paste', ['paste']],
    ['hide', ['hide']],
    [null, []],
    ['unknown', []],
  ])('choosing %s runs %j', async (chosen, runs) => {
    const f = fixture(chosen);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    f.badge.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await vi.runAllTimersAsync();
    expect(f.host.popupMenu).toHaveBeenCalledTimes(1);
    expect(f.runs).toEqual(runs);
  });

  it.each([
    ['a\r\nb\rc', 'a\nb\nc'],
    ['  \n hello \n', 'hello'],
    ['   ', ''],
    [null, ''],
  ])('clipboard %j enters the text area as %j', (raw, text) => expect(clipboardEntryText(raw)).toBe(text));
});
