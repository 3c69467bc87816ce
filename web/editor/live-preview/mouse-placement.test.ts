import { describe, expect, it } from 'vitest';
import { nearestRowCentre } from './mouse-placement';

describe('press placement between wrapped rows', () => {
  const rows = [{ top: 0, bottom: 20 }, { top: 20, bottom: 40 }, { top: 40, bottom: 60 }];
  it.each([
    ['above the first row', -30, 10],
    ['on the second row', 25, 30],
    ['between rows, nearer the lower', 39, 30],
    ['below the last row', 200, 50],
  ])('%s', (_name, y, centre) => {
    expect(nearestRowCentre(rows, y)).toBe(centre);
  });

  it('ignores empty rectangles and answers null without any', () => {
    expect(nearestRowCentre([{ top: 5, bottom: 5 }], 5)).toBeNull();
    expect(nearestRowCentre([], 5)).toBeNull();
  });
});
