import { describe, expect, it } from 'vitest';
import { clampPosition, initialRailState, LEGACY_POS_KEY, openWidth, RAIL_STATE_KEY, readRailState, waveAt } from './state';

const store = (items: Record<string, string>) => ({ getItem: (k: string) => items[k] ?? null });

describe('rail state', () => {
  it.each([
    ['nothing stored', {}, null],
    ['malformed state', { [RAIL_STATE_KEY]: '{bad' }, null],
    ['a stored state with junk values', { [RAIL_STATE_KEY]: '{"pinned":true,"closed":1,"left":"x","top":5}' }, { pinned: true, closed: false, hidden: false, left: null, top: 5 }],
    ['the older position key alone', { [LEGACY_POS_KEY]: '{"left":10,"top":20}' }, { pinned: false, closed: false, hidden: false, left: 10, top: 20 }],
    ['the older position filling a state without one', { [RAIL_STATE_KEY]: '{"hidden":true}', [LEGACY_POS_KEY]: '{"left":1,"top":2}' }, { pinned: false, closed: false, hidden: true, left: 1, top: 2 }],
  ])('reads %s', (_name, items, expected) => expect(readRailState(store(items))).toEqual(expected));

  it.each([
    ['a touch screen starts closed as an icon', null, 'auto', true, { closed: true, pinned: true, autoClosed: true }],
    ['the icon style starts closed', null, 'icon', false, { closed: true, pinned: true, autoClosed: false }],
    ['the rail style stays a rail on touch', null, 'rail', true, { closed: false, pinned: false, autoClosed: false }],
    ['closed counts only when pinned', { pinned: false, closed: true, hidden: false, left: null, top: null }, 'auto', true, { closed: false, pinned: false, autoClosed: false }],
  ])('%s', (_name, stored, collapsed, coarse, expected) => {
    expect(initialRailState(stored, collapsed as string, coarse as boolean)).toMatchObject(expected);
  });

  it.each([
    ['short titles take the minimum', [{ width: 40, n: 1 }], 1600, false, 176],
    ['a deep long title with its indent', [{ width: 150, n: 4 }], 1600, false, 236],
    ['capped at 272', [{ width: 900, n: 1 }], 1600, false, 272],
    ['capped at 42 % of a narrow window', [{ width: 900, n: 1 }], 500, false, 210],
    ['coarse pointers allow 300', [{ width: 900, n: 1 }], 1600, true, 300],
  ])('open width: %s', (_name, items, win, coarse, expected) => expect(openWidth(items, win, coarse)).toBe(expected));

  it('keeps a dragged rail inside its host', () => {
    expect(clampPosition(-5, 990, { width: 40, height: 100 }, { width: 800, height: 1000 })).toEqual({ left: 0, top: 892 });
    expect(clampPosition(900, -1, { width: 40, height: 100 }, { width: 800, height: 1000 })).toEqual({ left: 752, top: 0 });
  });

  it('shapes the wave', () => {
    expect([waveAt(0), waveAt(26), waveAt(52), waveAt(80)]).toEqual([1, 0.5, 0, 0]);
  });
});
