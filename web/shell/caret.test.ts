import { describe, expect, it } from 'vitest';
import { decodeSystemCaret } from '../platform/decode';
import { CARET_STILL_CLASS, CaretBlink } from './caret';

/** A window with a hand-driven clock, timers and input listeners. */
function fakeWindow() {
  let now = 0;
  let next = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const listeners = new Map<string, (() => void)[]>();
  const win = {
    performance: { now: () => now },
    setTimeout: (run: () => void, ms: number) => {
      timers.set(next, { at: now + ms, run });
      return next++;
    },
    clearTimeout: (id: number) => void timers.delete(id),
    addEventListener: (type: string, run: () => void) => listeners.set(type, [...(listeners.get(type) ?? []), run]),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].run();
    }
    now = end;
  };
  const input = (type = 'keydown') => listeners.get(type)?.forEach((run) => run());
  return { win: win as unknown as Window, advance, input, timers };
}

function setup() {
  const body = document.createElement('body');
  const fake = fakeWindow();
  const rates: number[] = [];
  const caret = new CaretBlink({ body, win: fake.win, setBlinkRate: (ms) => rates.push(ms) });
  const still = () => body.classList.contains(CARET_STILL_CLASS);
  return { caret, rates, still, ...fake };
}

describe('caret blink', () => {
  it('blinks at the theme period unless the desktop turns blinking off', () => {
    const { caret, rates, still } = setup();
    caret.setTheme(1100);
    caret.setDesktop({ blink: false, timeout: 10 });
    expect(caret.rate()).toBe(0);
    expect(still()).toBe(true);
    caret.setTheme(900);
    caret.setDesktop({ blink: true, timeout: 10 });
    expect(rates).toEqual([1100, 0, 0, 900]);
    expect(still()).toBe(false);
  });

  it('stops blinking once the desktop timeout passed since the last input, and starts again on input', () => {
    const { caret, still, advance, input, timers } = setup();
    caret.setDesktop({ blink: true, timeout: 10 });
    advance(6000);
    input('keydown');
    advance(9000);
    expect(still()).toBe(false);
    advance(1000);
    expect(still()).toBe(true);
    // At rest no timer is left running.
    expect(timers.size).toBe(0);
    input('pointerdown');
    expect(still()).toBe(false);
    advance(9999);
    expect(still()).toBe(false);
    advance(1);
    expect(still()).toBe(true);
  });

  it('keeps blinking with no desktop answer or a zero timeout', () => {
    const { caret, still, advance, timers } = setup();
    advance(60_000);
    expect(still()).toBe(false);
    caret.setDesktop({ blink: true, timeout: 0 });
    advance(60_000);
    expect(still()).toBe(false);
    expect(timers.size).toBe(0);
  });

  it.each([
    [null, { blink: true, timeout: 10 }],
    [{ blink: false, timeout: 3 }, { blink: false, timeout: 3 }],
    [{ blink: true, timeout: -1 }, { blink: true, timeout: 10 }],
    ['on', { blink: true, timeout: 10 }],
  ])('reads the desktop answer %j', (answer, expected) => {
    expect(decodeSystemCaret(answer)).toEqual(expected);
  });
});
