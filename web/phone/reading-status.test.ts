// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { progressFill, ReadingStatusBar } from './reading-status';

describe('reading status', () => {
  it('hides the bar without a document or when the editor barely scrolls', () => {
    expect(progressFill(null)).toBeNull();
    expect(progressFill({ scrollTop: 0, clientHeight: 500, scrollHeight: 501 })).toBeNull();
    expect(progressFill({ scrollTop: 250, clientHeight: 500, scrollHeight: 1000 })).toBe(0.5);
  });

  it('updates once per frame, with pages while paging and a percentage otherwise', () => {
    const frames: (() => void)[] = [];
    let paging = true;
    const box = { scrollTop: 499, clientHeight: 500, scrollHeight: 2000 };
    const bar = new ReadingStatusBar(() => ({ box, contentHeight: 1960, topPadding: 40 }), () => paging, (fn) => frames.push(fn));
    bar.request();
    bar.request();
    expect(frames).toHaveLength(1);
    frames.pop()!();
    expect([bar.indicator.textContent, bar.indicator.title, bar.bar.hidden]).toEqual(['2 / 5', 'Page 2 of 5', false]);
    paging = false;
    bar.update();
    expect(bar.indicator.textContent).toBe('33%');
  });
});
