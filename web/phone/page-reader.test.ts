// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { PageReader } from './page-reader';

function setup(enabled = true) {
  const view = document.createElement('div');
  const scroller = document.createElement('div');
  const link = document.createElement('a');
  // The read-only editor keeps its content editable; a property field inside it is a real field.
  const content = document.createElement('div');
  content.className = 'cm-content';
  content.contentEditable = 'true';
  const field = document.createElement('input');
  content.append(field);
  scroller.append(link, content);
  view.append(scroller);
  document.body.append(view);
  Object.defineProperties(scroller, { clientHeight: { value: 500 }, scrollHeight: { value: 2000 } });
  scroller.getBoundingClientRect = () => ({ left: 0, top: 0, width: 400, height: 500, right: 400, bottom: 500, x: 0, y: 0, toJSON: () => ({}) });
  let now = 0;
  const reader = new PageReader({ view, scroller, enabled: () => enabled, reducedMotion: () => true, now: () => now });
  const gesture = (target: Element, from: [number, number], to: [number, number], ms = 100) => {
    target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, pointerId: 1, isPrimary: true, pointerType: 'touch', clientX: from[0], clientY: from[1] }));
    now += ms;
    target.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerId: 1, isPrimary: true, pointerType: 'touch', clientX: to[0], clientY: to[1] }));
  };
  return { view, scroller, link, content, field, reader, gesture };
}

describe('PageReader', () => {
  it('turns pages with side taps and swipes, not with taps on links or when switched off', () => {
    const { view, scroller, link, gesture } = setup();
    expect(view.classList.contains('mobile-reader-view')).toBe(true);
    gesture(scroller, [350, 200], [350, 200]);
    expect(scroller.scrollTop).toBe(499);
    gesture(scroller, [300, 200], [200, 210]);
    expect(scroller.scrollTop).toBe(998);
    gesture(scroller, [50, 200], [50, 200]);
    expect(scroller.scrollTop).toBe(499);
    gesture(link, [350, 200], [350, 200]);
    expect(scroller.scrollTop).toBe(499);
    gesture(scroller, [350, 200], [350, 200], 600);
    expect(scroller.scrollTop).toBe(499);

    const inside = setup();
    inside.gesture(inside.content, [350, 200], [350, 200]);
    expect(inside.scroller.scrollTop).toBe(499);
    inside.gesture(inside.field, [350, 200], [350, 200]);
    expect(inside.scroller.scrollTop).toBe(499);
    const off = setup(false);
    off.gesture(off.scroller, [350, 200], [350, 200]);
    expect(off.scroller.scrollTop).toBe(0);
  });
});
