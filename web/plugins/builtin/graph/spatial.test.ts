import { describe, expect, it } from 'vitest';
import { QuadTree, SpatialGrid } from './spatial';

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

  it('quadtree: leaves of at most eight points hold every point once inside their cell; masses add up', () => {
    const tree = new QuadTree();
    let s = 3;
    const rand = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
    // 500 scattered points, then 40 on one spot (they stop splitting at the depth limit), then 3.
    for (const [n, spot] of [[500, 0], [540, 40], [3, 0]] as const) {
      const px = new Float64Array(600), py = new Float64Array(600);
      for (let i = 0; i < n; i++) [px[i], py[i]] = i < spot ? [5, 5] : [rand() * 900, rand() * 400];
      tree.build(px, py, n);
      const seen: number[] = [];
      const walk = (c: number, depth: number): number => {
        if (tree.first[c]! >= 0) {
          const points = Array.from(tree.order.subarray(tree.first[c]!, tree.first[c]! + tree.count[c]!));
          expect(points.length <= 8 || depth > 24).toBe(true);
          for (const i of points) {
            expect(px[i]! >= tree.x0[c]! && px[i]! < tree.x0[c]! + tree.size[c]! && py[i]! >= tree.y0[c]! && py[i]! < tree.y0[c]! + tree.size[c]!).toBe(true);
          }
          seen.push(...points);
          return points.length;
        }
        let sum = 0;
        for (let q = 0; q < 4; q++) if (tree.child[c * 4 + q]! >= 0) sum += walk(tree.child[c * 4 + q]!, depth + 1);
        expect(sum).toBe(tree.count[c]);
        return sum;
      };
      walk(0, 0);
      expect(seen.sort((a, b) => a - b)).toEqual(Array.from({ length: n }, (_, i) => i));
      let mx = 0;
      for (let i = 0; i < n; i++) mx += px[i]!;
      expect(tree.mx[0]).toBeCloseTo(mx / n, 9);
    }
  });
});
