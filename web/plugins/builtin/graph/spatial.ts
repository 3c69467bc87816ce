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

interface QuadNode {
  x0: number; y0: number; size: number;
  count: number; mx: number; my: number;
  points: number[] | null;
  children: (QuadNode | null)[] | null;
}

const LEAF = 8;
const THETA = 0.9;

/** A Barnes–Hut quadtree over fixed points; leaves hold up to eight points. */
export class QuadTree {
  private readonly root: QuadNode;

  constructor(private readonly px: Float64Array, private readonly py: Float64Array) {
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (let i = 0; i < px.length; i++) {
      minX = Math.min(minX, px[i]!); maxX = Math.max(maxX, px[i]!);
      minY = Math.min(minY, py[i]!); maxY = Math.max(maxY, py[i]!);
    }
    const size = Math.max(maxX - minX, maxY - minY, 1) * 1.0001;
    this.root = this.node(minX, minY, size);
    for (let i = 0; i < px.length; i++) this.insert(this.root, i, 0);
    this.summarise(this.root);
  }

  private node(x0: number, y0: number, size: number): QuadNode {
    return { x0, y0, size, count: 0, mx: 0, my: 0, points: [], children: null };
  }

  private insert(node: QuadNode, i: number, depth: number): void {
    if (node.points) {
      node.points.push(i);
      if (node.points.length <= LEAF || depth > 24) return;
      const points = node.points;
      node.points = null;
      node.children = [null, null, null, null];
      for (const p of points) this.insert(node, p, depth);
      return;
    }
    const half = node.size / 2;
    const qx = this.px[i]! >= node.x0 + half ? 1 : 0, qy = this.py[i]! >= node.y0 + half ? 1 : 0;
    const q = qx + qy * 2;
    node.children![q] ??= this.node(node.x0 + qx * half, node.y0 + qy * half, half);
    this.insert(node.children![q]!, i, depth + 1);
  }

  private summarise(node: QuadNode): void {
    if (node.points) {
      for (const p of node.points) {
        node.mx += this.px[p]!;
        node.my += this.py[p]!;
      }
      node.count = node.points.length;
    } else {
      for (const child of node.children!) {
        if (!child) continue;
        this.summarise(child);
        node.mx += child.mx * child.count;
        node.my += child.my * child.count;
        node.count += child.count;
      }
    }
    if (node.count) {
      node.mx /= node.count;
      node.my /= node.count;
    }
  }

  /** Walks the tree for point i: near points one by one (`near(j)`), far cells as one force on i. */
  visit(i: number, base: number, near: (j: number) => void, far: (fx: number, fy: number) => void): void {
    const x = this.px[i]!, y = this.py[i]!;
    const stack: QuadNode[] = [this.root];
    while (stack.length) {
      const node = stack.pop()!;
      if (!node.count) continue;
      const dx = x - node.mx, dy = y - node.my;
      const d2 = dx * dx + dy * dy;
      const inside = x >= node.x0 && x < node.x0 + node.size && y >= node.y0 && y < node.y0 + node.size;
      if (!inside && d2 > 0 && node.size / Math.sqrt(d2) < THETA) {
        const d = Math.sqrt(d2);
        const f = Math.min(6, (base * node.count) / Math.max(400, d2));
        far((dx / d) * f, (dy / d) * f);
        continue;
      }
      if (node.points) {
        for (const j of node.points) if (j !== i) near(j);
        continue;
      }
      for (const child of node.children!) if (child) stack.push(child);
    }
  }
}
