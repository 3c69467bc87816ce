// Spatial indexes of the graph simulation: a uniform grid for neighbour pairs and a Barnes–Hut
// quadtree for far-field repulsion.

/**
 * Points bucketed by cell with a counting sort into flat arrays that are kept between builds, so a
 * tick allocates nothing once the buffers have grown. Cell c holds `items[start[c]]…items[start[c + 1] - 1]`
 * in index order; cells are numbered in reading order.
 */
export class SpatialGrid {
  cols = 1;
  rows = 1;
  start = new Int32Array(2);
  items = new Int32Array(0);
  private cellOf = new Int32Array(0);

  build(x: ArrayLike<number>, y: ArrayLike<number>, n: number, minX: number, minY: number, size: number): void {
    let maxX = -Infinity, maxY = -Infinity;
    for (let i = 0; i < n; i++) {
      if (x[i]! > maxX) maxX = x[i]!;
      if (y[i]! > maxY) maxY = y[i]!;
    }
    const cols = Math.max(1, Math.floor((maxX - minX) / size) + 1);
    const rows = Math.max(1, Math.floor((maxY - minY) / size) + 1);
    this.cols = cols;
    this.rows = rows;
    const cells = cols * rows;
    if (this.start.length < cells + 1) this.start = new Int32Array(Math.max(cells + 1, this.start.length * 2));
    if (this.items.length < n) {
      this.items = new Int32Array(n);
      this.cellOf = new Int32Array(n);
    }
    const { start, items, cellOf } = this;
    start.fill(0, 0, cells + 1);
    for (let i = 0; i < n; i++) {
      const c = Math.floor((y[i]! - minY) / size) * cols + Math.floor((x[i]! - minX) / size);
      cellOf[i] = c;
      start[c + 1]!++;
    }
    for (let c = 0; c < cells; c++) start[c + 1]! += start[c]!;
    // start[c + 1] is now where cell c ends. Filling each run from its end, walking the points
    // backwards, keeps a run in index order and leaves start[c + 1] where cell c begins: one shift
    // puts every start in place.
    for (let i = n - 1; i >= 0; i--) items[--start[cellOf[i]! + 1]!] = i;
    start.copyWithin(0, 1, cells + 1);
    start[cells] = n;
  }

  /** Visits each pair of points in cells at most `reach` apart once: a cell with itself, then only with cells after it in reading order. */
  pairs(reach: number, visit: (i: number, j: number) => void): void {
    const { cols, rows, start, items } = this;
    for (let cy = 0; cy < rows; cy++) {
      for (let cx = 0; cx < cols; cx++) {
        const c = cy * cols + cx;
        const a0 = start[c]!, a1 = start[c + 1]!;
        if (a0 === a1) continue;
        for (let a = a0; a < a1; a++) for (let b = a + 1; b < a1; b++) visit(items[a]!, items[b]!);
        for (let oy = 0; oy <= reach; oy++) {
          const ny = cy + oy;
          if (ny >= rows) break;
          for (let ox = -reach; ox <= reach; ox++) {
            if (oy === 0 && ox <= 0) continue;
            const nx = cx + ox;
            if (nx < 0 || nx >= cols) continue;
            const d = ny * cols + nx;
            const b0 = start[d]!, b1 = start[d + 1]!;
            for (let a = a0; a < a1; a++) for (let b = b0; b < b1; b++) visit(items[a]!, items[b]!);
          }
        }
      }
    }
  }
}

const LEAF = 8;
const MAX_DEPTH = 24;
export const THETA = 0.9;

/**
 * A Barnes–Hut quadtree over fixed points in flat arrays kept between builds. A cell with more than
 * eight points splits into quadrants (down to depth 24); a leaf's points are a run of `order` in
 * index order.
 */
export class QuadTree {
  /** Cells: corner, side, point count, centre of mass; `child` holds four cell numbers (−1 none) per cell. */
  x0 = new Float64Array(0);
  y0 = new Float64Array(0);
  size = new Float64Array(0);
  count = new Int32Array(0);
  mx = new Float64Array(0);
  my = new Float64Array(0);
  child = new Int32Array(0);
  /** A leaf's points are order[first[c]] … order[first[c] + count[c] − 1]; −1 for a cell that split. */
  first = new Int32Array(0);
  order = new Int32Array(0);
  cells = 0;
  private scratch = new Int32Array(0);
  private quadrant = new Uint8Array(0);

  build(px: Float64Array, py: Float64Array, n: number): void {
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (let i = 0; i < n; i++) {
      minX = Math.min(minX, px[i]!); maxX = Math.max(maxX, px[i]!);
      minY = Math.min(minY, py[i]!); maxY = Math.max(maxY, py[i]!);
    }
    if (this.order.length < n) {
      this.order = new Int32Array(n);
      this.scratch = new Int32Array(n);
      this.quadrant = new Uint8Array(n);
    }
    for (let i = 0; i < n; i++) this.order[i] = i;
    this.cells = 0;
    const size = Math.max(maxX - minX, maxY - minY, 1) * 1.0001;
    this.split(px, py, this.cell(minX, minY, size), 0, n, 0);
  }

  private cell(x0: number, y0: number, size: number): number {
    if (this.cells === this.count.length) this.grow();
    const c = this.cells++;
    this.x0[c] = x0;
    this.y0[c] = y0;
    this.size[c] = size;
    this.child.fill(-1, c * 4, c * 4 + 4);
    return c;
  }

  private grow(): void {
    const cap = Math.max(64, this.count.length * 2);
    const more = <T extends Float64Array | Int32Array>(a: T, per = 1): T => {
      const b = new (a.constructor as new (n: number) => T)(cap * per);
      b.set(a);
      return b;
    };
    this.x0 = more(this.x0);
    this.y0 = more(this.y0);
    this.size = more(this.size);
    this.count = more(this.count);
    this.mx = more(this.mx);
    this.my = more(this.my);
    this.first = more(this.first);
    this.child = more(this.child, 4);
  }

  /** Makes cell c of the points order[from…to), splitting it while it holds too many; sums its centre of mass. */
  private split(px: Float64Array, py: Float64Array, c: number, from: number, to: number, depth: number): void {
    const { order } = this;
    const count = to - from;
    this.count[c] = count;
    let mx = 0, my = 0;
    if (count <= LEAF || depth > MAX_DEPTH) {
      this.first[c] = from;
      for (let a = from; a < to; a++) {
        mx += px[order[a]!]!;
        my += py[order[a]!]!;
      }
    } else {
      this.first[c] = -1;
      // A stable counting sort of the run by quadrant keeps each quadrant's points in index order.
      const half = this.size[c]! / 2, x0 = this.x0[c]!, y0 = this.y0[c]!;
      const { quadrant, scratch } = this;
      const tally = [0, 0, 0, 0];
      for (let a = from; a < to; a++) {
        const i = order[a]!;
        const q = (px[i]! >= x0 + half ? 1 : 0) + (py[i]! >= y0 + half ? 2 : 0);
        quadrant[a] = q;
        tally[q]!++;
      }
      const at = [from, from + tally[0]!, from + tally[0]! + tally[1]!, from + tally[0]! + tally[1]! + tally[2]!];
      const begin = at.slice();
      for (let a = from; a < to; a++) scratch[at[quadrant[a]!]!++] = order[a]!;
      order.set(scratch.subarray(from, to), from);
      for (let q = 0; q < 4; q++) {
        if (!tally[q]) continue;
        const k = this.cell(x0 + (q & 1) * half, y0 + (q >> 1) * half, half);
        this.child[c * 4 + q] = k;
        this.split(px, py, k, begin[q]!, begin[q]! + tally[q]!, depth + 1);
        mx += this.mx[k]! * this.count[k]!;
        my += this.my[k]! * this.count[k]!;
      }
    }
    this.mx[c] = mx / count;
    this.my[c] = my / count;
  }
}
