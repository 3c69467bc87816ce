import { describe, expect, it } from 'vitest';
import { entryDirection, fitInto, placeStoredBounds } from './placement';

const left = { x: 0, y: 0, width: 1920, height: 1080 };
const right = { x: 1920, y: 0, width: 1280, height: 1024 };

describe('stored capture bounds', () => {
  it.each([
    ['stays where the cursor is', { x: 100, y: 100, width: 640, height: 160 }, { x: 10, y: 10 }, { x: 100, y: 100, width: 640, height: 160 }, false],
    ['moves into the cursor monitor from another', { x: 100, y: 100, width: 640, height: 160 }, { x: 2000, y: 10 }, { x: 2240, y: 432, width: 640, height: 160 }, true],
    ['off screen without a cursor: the primary monitor', { x: 9000, y: 0, width: 640, height: 160 }, null, { x: 640, y: 460, width: 640, height: 160 }, true],
    ['wider than the cursor monitor: shrunk to its inner width', { x: 0, y: 0, width: 5000, height: 160 }, { x: 10, y: 10 }, { x: 12, y: 460, width: 1896, height: 160 }, true],
  ])('%s', (_name, stored, cursor, box, moved) => {
    expect(placeStoredBounds(stored, [left, right], cursor, left)).toEqual({ box, moved });
  });

  it('keeps at least 120 × 120 inside a tiny monitor', () => {
    expect(fitInto({ x: 0, y: 0, width: 640, height: 160 }, { x: 0, y: 0, width: 100, height: 100 })).toEqual({ x: 12, y: 12, width: 120, height: 120 });
  });

  it.each([
    [{ x: 10, y: 300, width: 640, height: 160 }, { x: -16, y: 0 }],
    [{ x: 630, y: 300, width: 640, height: 160 }, { x: 16, y: 0 }],
    [{ x: 300, y: 0, width: 640, height: 160 }, { x: 0, y: -12 }],
    [{ x: 300, y: 630, width: 640, height: 160 }, { x: 0, y: 12 }],
    [{ x: 300, y: 300, width: 640, height: 160 }, { x: 0, y: -6 }],
  ])('entry direction of %j', (box, direction) => expect(entryDirection(box)).toEqual(direction));
});
