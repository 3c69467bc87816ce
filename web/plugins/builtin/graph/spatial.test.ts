import { describe, expect, it } from 'vitest';
import { SpatialGrid } from './spatial';

/** Pairs i < j whose cells are at most `reach` apart on both axes, found by brute force. */
function expected(x: number[], y: number[], size: number, reach: number): string[] {
  const minX = Math.min(...x), minY = Math.min(...y);
  const cell = (v: number, min: number) => Math.floor((v - min) / size);
  const out: string[] = [];
  for (let i = 0; i < x.length; i++) {
    for (let j = i + 1; j < x.length; j++) {
      if (Math.abs(cell(x[i]!, minX) - cell(x[j]!, minX)) <= reach && Math.abs(cell(y[i]!, minY) - cell(y[j]!, minY)) <= reach) out.push(`${i}-${j}`);
    }
  }
  return out.sort();
}

function visited(grid: SpatialGrid, reach: number): string[] {
  const out: string[] = [];
  grid.pairs(reach, (i, j) => out.push(`${Math.min(i, j)}-${Math.max(i, j)}`));
  return out.sort();
}

describe('spatial grid', () => {
  it('visits every pair of neighbouring cells exactly once, also when rebuilt smaller in the same buffers', () => {
    let s = 7;
    const rand = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
    const x = Array.from({ length: 300 }, () => rand() * 500 - 100), y = Array.from({ length: 300 }, () => rand() * 300);
    const grid = new SpatialGrid();
    for (const [n, size, reach] of [[300, 48, 2], [300, 100, 1], [40, 20, 1], [2, 1000, 1]] as const) {
      const xs = x.slice(0, n), ys = y.slice(0, n);
      grid.build(x, y, n, Math.min(...xs), Math.min(...ys), size);
      expect(visited(grid, reach)).toEqual(expected(xs, ys, size, reach));
      // Each cell's run is in index order.
      for (let c = 0; c < grid.cols * grid.rows; c++) {
        const run = Array.from(grid.items.subarray(grid.start[c]!, grid.start[c + 1]!));
        expect(run).toEqual([...run].sort((a, b) => a - b));
      }
    }
  });
});
