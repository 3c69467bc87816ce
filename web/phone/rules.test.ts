import { describe, expect, it } from 'vitest';
import { backStep, type BackState } from './back-rules';
import { breadcrumb, cardDate, groupByMonth, wordCount } from './list-rules';
import { classifyReaderGesture, indicatorText, listSwipeCompletes, listSwipeStarts, pageHeight, readingStatus, turnTarget } from './reader-rules';

describe('notes list rules', () => {
  const created = new Date(2025, 0, 5, 14, 30).getTime();
  const modified = new Date(2025, 2, 1, 9, 0).getTime();

  it.each([
    ['2026-12-01.md', new Date(2026, 11, 1, 14, 30).getTime(), true],
    ['2026_12_01 trip.md', new Date(2026, 11, 1, 14, 30).getTime(), true],
    ['2026年12月1日.md', new Date(2026, 11, 1, 14, 30).getTime(), true],
    ['notes.md', created, false],
    ['2026-13-01.md', created, false],
    ['2026-02-30.md', created, false],
  ])('dates the card %s', (name, at, dated) => {
    expect(cardDate(name, created, modified)).toEqual({ at, dated });
  });

  it('falls back to the modification time without a creation time', () => {
    expect(cardDate('notes.md', undefined, modified)).toEqual({ at: modified, dated: false });
  });

  it('groups by month, newest first', () => {
    const at = (y: number, m: number, d: number) => ({ at: new Date(y, m - 1, d).getTime(), name: `${y}-${m}-${d}` });
    const groups = groupByMonth([at(2026, 11, 3), at(2026, 12, 1), at(2026, 11, 20), at(2025, 12, 31)]);
    expect(groups.map((g) => [g.key, g.items.map((c) => c.name)])).toEqual([
      ['2026-12', ['2026-12-1']],
      ['2026-11', ['2026-11-20', '2026-11-3']],
      ['2025-12', ['2025-12-31']],
    ]);
  });

  it('shortens the breadcrumb to first, ellipsis and the last two', () => {
    expect(breadcrumb(['a', 'b', 'c', 'd'])).toEqual(['a', 'b', 'c', 'd']);
    expect(breadcrumb(['a', 'b', 'c', 'd', 'e'])).toEqual(['a', '…', 'd', 'e']);
  });

  it('counts Han characters and ASCII word runs', () => {
    expect(wordCount("中文 abc-def it's 42")).toBe(5);
    expect(wordCount('')).toBe(0);
  });
});

describe('page turning', () => {
  const box = { scrollTop: 0, clientHeight: 500, scrollHeight: 2000 };

  it('keeps a page at least 120 px', () => {
    expect(pageHeight(500)).toBe(499);
    expect(pageHeight(100)).toBe(120);
  });

  it('turns by a page, clamped, and stops at the ends', () => {
    expect(turnTarget(box, true)).toBe(499);
    expect(turnTarget({ ...box, scrollTop: 1300 }, true)).toBe(1500);
    expect(turnTarget({ ...box, scrollTop: 1499 }, true)).toBeNull();
    expect(turnTarget({ ...box, scrollTop: 1 }, false)).toBeNull();
    expect(turnTarget({ ...box, scrollTop: 600 }, false)).toBe(101);
  });

  it('snaps to a line block that fits a page and starts near the target', () => {
    expect(turnTarget(box, true, () => ({ top: 460, height: 80 }))).toBe(460);
    // Taller than a page, or too far from the target: no snap.
    expect(turnTarget(box, true, () => ({ top: 460, height: 600 }))).toBe(499);
    expect(turnTarget(box, true, () => ({ top: 100, height: 40 }))).toBe(499);
    // Snapping back onto the current offset does nothing.
    expect(turnTarget({ scrollTop: 1000, clientHeight: 500, scrollHeight: 1503 }, true, () => ({ top: 1001, height: 40 }))).toBeNull();
  });

  it('reports pages and progress', () => {
    const status = readingStatus({ scrollTop: 998, clientHeight: 500, scrollHeight: 2000 }, 1960, 40);
    expect(status).toEqual({ progress: 998 / 1500, page: 3, pages: 5 });
    expect(indicatorText(status, true).text).toBe('3 / 5');
    expect(indicatorText(status, false).text).toBe('67%');
    expect(readingStatus({ scrollTop: 0, clientHeight: 500, scrollHeight: 500 }, 0, 0)).toEqual({ progress: 0, page: 1, pages: 1 });
  });

  const trace = { dx: 0, dy: 0, ms: 100, xFraction: 0.5, onTarget: false, textSelected: false };
  it.each([
    [{ xFraction: 0.1 }, 'back'],
    [{ xFraction: 0.72 }, 'forward'],
    [{ xFraction: 0.5 }, 'none'],
    [{ xFraction: 0.9, onTarget: true }, 'none'],
    [{ xFraction: 0.9, ms: 501 }, 'none'],
    [{ xFraction: 0.9, dx: 11 }, 'none'],
    [{ dx: -44, dy: 36 }, 'forward'],
    [{ dx: 44, dy: 36 }, 'back'],
    [{ dx: -44, dy: 37 }, 'none'],
    [{ dx: -43, dy: 0 }, 'none'],
  ] as const)('gesture %o turns %s', (change, expected) => {
    expect(classifyReaderGesture({ ...trace, ...change })).toBe(expected);
  });

  it('slides the list by the swipe thresholds', () => {
    expect(listSwipeStarts(9, 8)).toBe(true);
    expect(listSwipeStarts(8, 0)).toBe(false);
    expect(listSwipeStarts(11, 10)).toBe(false);
    expect(listSwipeCompletes(-118, 390, -0.1)).toBe(true);
    expect(listSwipeCompletes(-100, 390, -0.1)).toBe(false);
    expect(listSwipeCompletes(-20, 390, -0.5)).toBe(true);
  });
});

describe('back button', () => {
  const idle: BackState = {
    phone: true, unfolded: false, sidebarOpen: false, rightPanelOpen: false, windowWidth: 390,
    overlayOpen: false, toolbarPanelOpen: false, pluginViewOpen: false, selecting: false, editorShown: false, sinceExitHint: null,
  };
  it.each([
    [{ sidebarOpen: true, overlayOpen: true, editorShown: true }, 'sidebar'],
    [{ sidebarOpen: true, unfolded: true, rightPanelOpen: true }, 'right-panel'],
    [{ rightPanelOpen: true, windowWidth: 1000, overlayOpen: true }, 'overlay'],
    [{ toolbarPanelOpen: true, pluginViewOpen: true }, 'toolbar-panel'],
    [{ pluginViewOpen: true, selecting: true }, 'plugin-view'],
    [{ selecting: true, editorShown: true }, 'selection'],
    [{ editorShown: true, sinceExitHint: 100 }, 'editor'],
    [{}, 'exit-hint'],
    [{ sinceExitHint: 1999 }, 'exit'],
    [{ sinceExitHint: 2001 }, 'exit-hint'],
    [{ phone: false, editorShown: true }, 'browser-back'],
  ] as const)('%o closes %s', (change, expected) => {
    expect(backStep({ ...idle, ...change })).toBe(expected);
  });
});
