import { describe, expect, it } from 'vitest';
import { labelText, labelWidth, placeLabels } from './labels';

describe('graph labels', () => {
  const view = { width: 400, height: 300 };

  it('keeps the first of two overlapping labels and places the next one that fits', () => {
    const placed = placeLabels([
      { index: 0, x: 100, y: 100, radius: 4, text: 'First' },
      { index: 1, x: 102, y: 104, radius: 4, text: 'Second' },
      { index: 2, x: 100, y: 130, radius: 4, text: 'Third' },
    ], view);
    expect(placed.map((p) => p.index)).toEqual([0, 2]);
  });

  it('puts a label left of its node at the right edge, skips nodes off screen and stops at the cap', () => {
    const [edge] = placeLabels([{ index: 0, x: 390, y: 50, radius: 4, text: 'Edge' }], view);
    expect(edge!.x + labelWidth('Edge')).toBeLessThanOrEqual(390);
    expect(placeLabels([{ index: 0, x: -5, y: 50, radius: 4, text: 'Off' }], view)).toEqual([]);
    const grid = Array.from({ length: 100 }, (_, i) => ({ index: i, x: (i % 5) * 80, y: Math.floor(i / 5) * 14 + 7, radius: 2, text: 'n' }));
    expect(placeLabels(grid, view, 10)).toHaveLength(10);
  });

  it('cuts long labels and counts wide characters wider', () => {
    expect(labelText('a'.repeat(20))).toBe(`${'a'.repeat(15)}…`);
    expect(labelWidth('笔记')).toBeGreaterThan(labelWidth('ab'));
    expect(labelWidth('x'.repeat(100))).toBe(160);
  });
});
