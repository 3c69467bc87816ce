import { afterEach, describe, expect, it, vi } from 'vitest';
import { ScrollScrubber, scrollForPointer, thumbGeometry } from './scrubber';

describe('scroll scrubber geometry', () => {
  it.each([
    ['nothing to scroll', 500, { scrollTop: 0, scrollHeight: 400, clientHeight: 400 }, null],
    ['at the top', 500, { scrollTop: 0, scrollHeight: 2000, clientHeight: 500 }, { height: 125, top: 0 }],
    ['at the bottom', 500, { scrollTop: 1500, scrollHeight: 2000, clientHeight: 500 }, { height: 125, top: 375 }],
    ['a long note keeps the thumb at 28 px', 500, { scrollTop: 0, scrollHeight: 100000, clientHeight: 500 }, { height: 28, top: 0 }],
  ])('%s', (_name, track, metrics, expected) => {
    expect(thumbGeometry(track, metrics)).toEqual(expected);
  });

  it('scrolls in proportion to the pointer, clamped to the track', () => {
    const m = { scrollTop: 0, scrollHeight: 2000, clientHeight: 500 };
    expect([-10, 0, 250, 500, 900].map((y) => scrollForPointer(y, 500, m))).toEqual([0, 0, 750, 1500, 1500]);
  });
});

describe('ScrollScrubber', () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it('shows on scroll and hides 1100 ms later', () => {
    vi.useFakeTimers();
    const scroller = document.body.appendChild(document.createElement('div'));
    Object.defineProperties(scroller, { scrollHeight: { value: 2000 }, clientHeight: { value: 500 } });
    const scrubber = new ScrollScrubber(scroller, document.body);
    scroller.dispatchEvent(new Event('scroll'));
    expect(scrubber.element.hidden).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(scrubber.element.hidden).toBe(false);
    vi.advanceTimersByTime(150);
    expect(scrubber.element.hidden).toBe(true);
  });
});
