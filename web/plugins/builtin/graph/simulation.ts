// The force simulation of the global graph, in flat typed arrays. It knows nothing of workers: the
// worker (worker.ts) feeds it messages and a clock, and posts what it answers. Ticks run on a fixed
// 16 ms cadence that catches up after delays; the simulation stops by itself once it has cooled down.

import { QuadTree, SpatialGrid, THETA } from './spatial';

export type GraphLayout = 'grouped' | 'network';

export interface InitMessage {
  type: 'init';
  generation: number;
  layout: GraphLayout;
  compact: number;
  count: number;
  width: number;
  height: number;
  /** Flat triples: from index, to index, weight. */
  edges: ArrayLike<number>;
  groupCount: number;
  /** Group index per node, −1 for none. */
  groups: ArrayLike<number>;
  /** Optional x, y pairs; non-finite pairs are seeded. */
  positions?: ArrayLike<number>;
  alpha?: number;
}

export type SimulationIn =
  | InitMessage
  | { type: 'pin'; index: number; x: number; y: number }
  | { type: 'unpin' }
  | { type: 'resize'; width: number; height: number }
  | { type: 'reheat'; alpha: number }
  | { type: 'stop' }
  | { type: 'compact'; value: number }
  | { type: 'style'; layout: GraphLayout };

export type SimulationOut =
  | { type: 'positions'; positions: Float32Array; generation: number }
  | { type: 'settled'; generation: number; ticks: number; simMs: number };

export const TICK_MS = 16;
const GOLDEN = 2.399963;
/** Ticks run at most this many at once when catching up, so one late timer cannot freeze the worker. */
const MAX_CATCH_UP = 4;
const LIMIT = 20000;

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

/** Compactness 0–100 mapped onto 0–1 by a logistic curve. */
export function compactness(k: number): number {
  return 1 / (1 + Math.exp(-6 * (k / 100 - 0.5)));
}

/** The radius of the world the layout keeps to. */
export function worldRadius(n: number): number {
  return Math.max(140, 34 * Math.sqrt(n));
}

export class ForceSimulation {
  n = 0;
  x = new Float64Array(0);
  y = new Float64Array(0);
  vx = new Float64Array(0);
  vy = new Float64Array(0);
  group = new Int32Array(0);
  degree = new Float64Array(0);
  pinned = new Uint8Array(0);
  pinX = new Float64Array(0);
  pinY = new Float64Array(0);
  strongest = new Int32Array(0);
  radius = new Float64Array(0);
  edgeFrom = new Int32Array(0);
  edgeTo = new Int32Array(0);
  edgeWeight = new Float64Array(0);
  groupCount = 0;
  centreX = new Float64Array(0);
  centreY = new Float64Array(0);
  width = 200;
  height = 200;
  alpha = 0;
  k = 55;
  layout: GraphLayout = 'grouped';
  generation = 0;
  running = false;
  settled = false;
  ticks = 0;
  private startedAt = 0;
  private due = 0;

  constructor(private readonly post: (message: SimulationOut) => void, private readonly now: () => number = () => Date.now()) {}

  handle(message: SimulationIn): void {
    switch (message.type) {
      case 'init':
        this.init(message);
        return;
      case 'pin':
        if (message.index < 0 || message.index >= this.n) return;
        this.pinned[message.index] = 1;
        this.pinX[message.index] = message.x;
        this.pinY[message.index] = message.y;
        this.alpha = Math.max(this.alpha, 0.6);
        this.start();
        return;
      case 'unpin':
        this.pinned.fill(0);
        this.start();
        return;
      case 'resize':
        this.resize(message.width, message.height);
        return;
      case 'reheat':
        if (Number.isFinite(message.alpha)) this.alpha = Math.max(this.alpha, message.alpha);
        this.start();
        return;
      case 'compact':
        this.k = clamp(Number(message.value) || 0, 0, 100);
        if (this.layout === 'grouped') this.placeGroups();
        this.alpha = Math.max(this.alpha, 0.45);
        this.start();
        return;
      case 'style':
        this.layout = message.layout === 'network' ? 'network' : 'grouped';
        this.placeGroups();
        this.seed(null);
        this.alpha = 0.7;
        this.start();
        return;
      case 'stop':
        this.running = false;
        return;
    }
  }

  private init(m: InitMessage): void {
    this.running = false;
    const n = Math.max(0, Math.floor(m.count));
    this.n = n;
    this.generation = m.generation;
    this.layout = m.layout === 'network' ? 'network' : 'grouped';
    this.k = clamp(Number(m.compact) || 0, 0, 100);
    this.width = Math.max(200, m.width || 0);
    this.height = Math.max(200, m.height || 0);
    this.x = new Float64Array(n);
    this.y = new Float64Array(n);
    this.vx = new Float64Array(n);
    this.vy = new Float64Array(n);
    this.pinned = new Uint8Array(n);
    this.pinX = new Float64Array(n);
    this.pinY = new Float64Array(n);
    this.group = new Int32Array(n).fill(-1);
    this.groupCount = Math.max(0, m.groupCount | 0);
    for (let i = 0; i < n; i++) {
      const g = m.groups[i] ?? -1;
      this.group[i] = g >= 0 && g < this.groupCount ? g : -1;
    }
    const e = Math.floor(m.edges.length / 3);
    const from: number[] = [], to: number[] = [], weight: number[] = [];
    for (let i = 0; i < e; i++) {
      const a = m.edges[i * 3]!, b = m.edges[i * 3 + 1]!;
      if (a === b || a < 0 || b < 0 || a >= n || b >= n) continue;
      from.push(a);
      to.push(b);
      weight.push(Math.max(1, m.edges[i * 3 + 2] || 1));
    }
    this.edgeFrom = Int32Array.from(from);
    this.springKey = '';
    this.edgeTo = Int32Array.from(to);
    this.edgeWeight = Float64Array.from(weight);
    this.degree = new Float64Array(n);
    for (let i = 0; i < from.length; i++) {
      this.degree[from[i]!]!++;
      this.degree[to[i]!]!++;
    }
    this.strongest = new Int32Array(n).fill(-1);
    for (let i = 0; i < from.length; i++) {
      const a = from[i]!, b = to[i]!;
      if (this.strongest[a]! < 0 || this.degree[b]! > this.degree[this.strongest[a]!]!) this.strongest[a] = b;
      if (this.strongest[b]! < 0 || this.degree[a]! > this.degree[this.strongest[b]!]!) this.strongest[b] = a;
    }
    this.radius = new Float64Array(n);
    for (let i = 0; i < n; i++) this.radius[i] = 5 + 0.35 * Math.min(this.degree[i]!, 12);
    this.placeGroups();
    this.seed(m.positions ?? null);
    const alpha = m.alpha;
    this.alpha = typeof alpha === 'number' && Number.isFinite(alpha) && alpha > 0 ? Math.min(1, alpha) : 1;
    this.start();
  }

  private get c(): number {
    return compactness(this.k);
  }

  /** Group centres: the largest group in the middle, the others on a ring, each next to the one it links to most. */
  placeGroups(): void {
    const count = this.groupCount;
    this.centreX = new Float64Array(count);
    this.centreY = new Float64Array(count);
    if (!count) return;
    const size = new Float64Array(count);
    for (let i = 0; i < this.n; i++) if (this.group[i]! >= 0) size[this.group[i]!]!++;
    const link = new Map<number, number>();
    for (let i = 0; i < this.edgeFrom.length; i++) {
      const a = this.group[this.edgeFrom[i]!]!, b = this.group[this.edgeTo[i]!]!;
      if (a < 0 || b < 0 || a === b) continue;
      const key = Math.min(a, b) * count + Math.max(a, b);
      link.set(key, (link.get(key) ?? 0) + this.edgeWeight[i]!);
    }
    const weightBetween = (a: number, b: number) => link.get(Math.min(a, b) * count + Math.max(a, b)) ?? 0;
    const placed = new Uint8Array(count);
    const largest = () => {
      let best = -1;
      for (let g = 0; g < count; g++) if (!placed[g] && (best < 0 || size[g]! > size[best]!)) best = g;
      return best;
    };
    const order: number[] = [];
    let last = largest();
    while (last >= 0) {
      placed[last] = 1;
      order.push(last);
      let next = -1, bestWeight = 0;
      for (let g = 0; g < count; g++) {
        if (placed[g]) continue;
        const w = weightBetween(last, g);
        if (w > bestWeight) {
          bestWeight = w;
          next = g;
        }
      }
      last = next >= 0 ? next : largest();
    }
    const cx = this.width / 2, cy = this.height / 2;
    const s = Math.max(120, worldRadius(this.n) * (0.8 - 0.5 * this.c));
    order.forEach((g, t) => {
      if (t === 0) {
        this.centreX[g] = cx;
        this.centreY[g] = cy;
        return;
      }
      const angle = -Math.PI / 2 + (2 * Math.PI * (t - 1)) / (count - 1);
      const r = s * (0.65 + 0.35 * Math.sqrt((t - 1) / Math.max(1, count - 2)));
      this.centreX[g] = cx + Math.cos(angle) * r;
      this.centreY[g] = cy + Math.sin(angle) * r;
    });
  }

  private seed(positions: ArrayLike<number> | null): void {
    const n = this.n;
    const cx = this.width / 2, cy = this.height / 2;
    const short = Math.min(this.width, this.height);
    if (this.layout === 'network') {
      const r0 = 0.22 * short;
      for (let i = 0; i < n; i++) {
        const r = Math.min(1.6 * r0, r0 * Math.sqrt((i + 1) / n));
        this.x[i] = cx + Math.cos(i * GOLDEN) * r;
        this.y[i] = cy + Math.sin(i * GOLDEN) * r;
      }
    } else {
      const member = new Int32Array(this.groupCount);
      let loose = 0;
      for (let i = 0; i < n; i++) {
        const g = this.group[i]!;
        if (g >= 0) {
          const t = member[g]!++;
          const r = 6 + 15 * Math.sqrt(t);
          const a = GOLDEN * t + 0.9 * g;
          this.x[i] = this.centreX[g]! + Math.cos(a) * r;
          this.y[i] = this.centreY[g]! + Math.sin(a) * r * 0.9;
        } else {
          const t = loose++;
          const r = 0.36 * short + 9 * Math.sqrt(t);
          this.x[i] = cx + Math.cos(GOLDEN * t) * r;
          this.y[i] = cy + Math.sin(GOLDEN * t) * r * 0.82;
        }
      }
    }
    this.vx.fill(0);
    this.vy.fill(0);
    if (!positions) return;
    for (let i = 0; i < n && i * 2 + 1 < positions.length; i++) {
      const px = positions[i * 2]!, py = positions[i * 2 + 1]!;
      if (Number.isFinite(px) && Number.isFinite(py)) {
        this.x[i] = px;
        this.y[i] = py;
      }
    }
  }

  private resize(width: number, height: number): void {
    const w = Math.max(200, width || 0), h = Math.max(200, height || 0);
    const dx = (w - this.width) / 2, dy = (h - this.height) / 2;
    this.width = w;
    this.height = h;
    this.placeGroups();
    if (this.settled) {
      for (let i = 0; i < this.n; i++) {
        this.x[i]! += dx;
        this.y[i]! += dy;
      }
      this.emitPositions();
      this.post({ type: 'settled', generation: this.generation, ticks: this.ticks, simMs: 0 });
      return;
    }
    this.alpha = Math.max(this.alpha, 0.2);
    this.start();
  }

  private start(): void {
    if (!this.n) {
      this.running = false;
      return;
    }
    if (!this.running) {
      this.startedAt = this.now();
      this.due = this.startedAt;
      this.ticks = 0;
    }
    this.running = true;
    this.settled = false;
  }

  private anyPinned(): boolean {
    for (let i = 0; i < this.n; i++) if (this.pinned[i]) return true;
    return false;
  }

  /** Runs the ticks that are due by now; the worker calls this from its timer. */
  pump(): void {
    const now = this.now();
    let ran = 0;
    while (this.running && now >= this.due && ran < MAX_CATCH_UP) {
      this.step();
      ran++;
      this.due += TICK_MS;
    }
    if (this.running && now - this.due > TICK_MS * MAX_CATCH_UP) this.due = now;
  }

  /** One tick: forces, integration, cooling, and the answer. */
  step(): void {
    if (!this.running) return;
    const big = this.n > 4000;
    this.repulse();
    this.springs();
    if (this.layout === 'network') this.networkPulls(); else this.groupedPulls();
    this.collide(this.n > 5000 ? 1 : 2);
    this.integrate();
    this.ticks++;
    const cooling = this.layout === 'network' ? (big ? 0.968 : 0.982) : (big ? 0.96 : 0.977);
    this.alpha *= cooling;
    this.emitPositions();
    if (!this.anyPinned() && this.alpha <= (big ? 0.005 : 0.001)) {
      this.running = false;
      this.settled = true;
      this.post({ type: 'settled', generation: this.generation, ticks: this.ticks, simMs: this.now() - this.startedAt });
    }
  }

  private emitPositions(): void {
    const out = new Float32Array(this.n * 2);
    for (let i = 0; i < this.n; i++) {
      out[i * 2] = this.x[i]!;
      out[i * 2 + 1] = this.y[i]!;
    }
    this.post({ type: 'positions', positions: out, generation: this.generation });
  }

  /** Buffers reused from tick to tick: predicted positions, and the grid's points in cell order. */
  private readonly grid = new SpatialGrid();
  private readonly tree = new QuadTree();
  /** Cells still to look at in a walk of the tree: at most three siblings per level wait. */
  private readonly treeStack = new Int32Array(256);
  private px = new Float64Array(0);
  private py = new Float64Array(0);
  private sx = new Float64Array(0);
  private sy = new Float64Array(0);
  private fx = new Float64Array(0);
  private fy = new Float64Array(0);
  private sDegree = new Float64Array(0);
  private sGroup = new Int32Array(0);

  private buffers(n: number): void {
    if (this.px.length >= n) return;
    this.px = new Float64Array(n);
    this.py = new Float64Array(n);
    this.sx = new Float64Array(n);
    this.sy = new Float64Array(n);
    this.fx = new Float64Array(n);
    this.fy = new Float64Array(n);
    this.sDegree = new Float64Array(n);
    this.sGroup = new Int32Array(n);
  }

  private repulse(): void {
    const n = this.n;
    if (n < 2) return;
    this.buffers(n);
    const c = this.c;
    const S = this.layout === 'network' ? 1.2 - 0.45 * c : 1 - 0.15 * c;
    const base = 900 * S * this.alpha;
    const { px, py } = this;
    for (let i = 0; i < n; i++) {
      px[i] = this.x[i]! + this.vx[i]!;
      py[i] = this.y[i]! + this.vy[i]!;
    }
    if (n > 4000) {
      this.repulseGrid(base, c);
      return;
    }
    this.repulseTree(base, c);
  }

  /**
   * Barnes–Hut repulsion up to 4,000 nodes: each node walks the quadtree over the predicted
   * positions, taking a far cell (side / distance < θ, the node outside it) as one force and the
   * points of a near leaf one by one.
   */
  private repulseTree(base: number, c: number): void {
    const n = this.n;
    const { px, py, tree, treeStack: stack, vx, vy, group, degree } = this;
    tree.build(px, py, n);
    const { x0, y0, size, count, mx, my, child, first, order } = tree;
    const across = this.layout === 'grouped' ? 2.4 - 1.2 * c : 1;
    const theta2 = THETA * THETA;
    for (let i = 0; i < n; i++) {
      const x = px[i]!, y = py[i]!, gi = group[i]!, di = Math.min(degree[i]!, 12);
      let top = 0;
      stack[top++] = 0;
      while (top) {
        const cell = stack[--top]!;
        const dx = x - mx[cell]!, dy = y - my[cell]!;
        const d2 = dx * dx + dy * dy;
        const side = size[cell]!;
        const inside = x >= x0[cell]! && x < x0[cell]! + side && y >= y0[cell]! && y < y0[cell]! + side;
        if (!inside && d2 > 0 && side * side < theta2 * d2) {
          const d = Math.sqrt(d2);
          const f = Math.min(6, (base * count[cell]!) / Math.max(400, d2));
          vx[i]! += (dx / d) * f;
          vy[i]! += (dy / d) * f;
          continue;
        }
        const from = first[cell]!;
        if (from < 0) {
          for (let q = 0; q < 4; q++) {
            const k = child[cell * 4 + q]!;
            if (k >= 0) stack[top++] = k;
          }
          continue;
        }
        for (let a = from, to = from + count[cell]!; a < to; a++) {
          const j = order[a]!;
          if (j === i) continue;
          let ex = x - px[j]!, ey = y - py[j]!;
          let e2 = ex * ex + ey * ey;
          if (e2 === 0) {
            // Two points in one place part in a direction fixed by their indices.
            const t = ((i < j ? i : j) * 2.399963) % (2 * Math.PI);
            ex = (i < j ? 1 : -1) * Math.cos(t);
            ey = (i < j ? 1 : -1) * Math.sin(t);
            e2 = 1;
          }
          const e = Math.sqrt(e2);
          const scale = (gi !== group[j] ? across : 1) * (1 + 0.03 * (di + Math.min(degree[j]!, 12)));
          const f = Math.min(4, (base * scale) / Math.max(400, e2));
          vx[i]! += (ex / e) * f;
          vy[i]! += (ey / e) * f;
        }
      }
    }
  }

  /**
   * Repulsion with a cut-off above 4,000 nodes: each pair closer than the cut-off once, both ends
   * pushed. The points are counting-sorted into a fine grid (a quarter of the cut-off, so the rows
   * and columns a point can reach hug its cut-off circle) and copied into cell order, so one grid
   * row's cells are one run of memory: a point scans, per row it can reach, the single run from its
   * leftmost to its rightmost reachable column. In its own row it looks only ahead of itself, below
   * it at every reachable row; so a pair is met once, from the point earlier in cell order.
   */
  private repulseGrid(base: number, c: number): void {
    const n = this.n;
    const { px, py, sx, sy, fx, fy, sDegree, sGroup, grid } = this;
    const cutoff = n > 5000 ? 80 : 120;
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (let i = 0; i < n; i++) {
      minX = Math.min(minX, px[i]!); maxX = Math.max(maxX, px[i]!);
      minY = Math.min(minY, py[i]!); maxY = Math.max(maxY, py[i]!);
    }
    const span = Math.max(maxX - minX, maxY - minY, 1);
    // At most 1,024 cells a side, whatever a stray node's distance.
    const cell = Math.max(cutoff / 4, span / 1024);
    grid.build(px, py, n, minX, minY, cell);
    const { cols, rows, start, items } = grid;
    for (let a = 0; a < n; a++) {
      const i = items[a]!;
      sx[a] = px[i]!;
      sy[a] = py[i]!;
      fx[a] = 0;
      fy[a] = 0;
      sDegree[a] = Math.min(this.degree[i]!, 12);
      sGroup[a] = this.group[i]!;
    }
    const cut2 = cutoff * cutoff;
    const across = this.layout === 'grouped' ? 2.4 - 1.2 * c : 1;
    const lastCol = cols - 1;
    for (let row = 0; row < rows; row++) {
      for (let a = start[row * cols]!, a1 = start[(row + 1) * cols]!; a < a1; a++) {
        const x = sx[a]!, y = sy[a]!, ga = sGroup[a]!, ma = 1 + 0.03 * sDegree[a]!;
        let ax = 0, ay = 0;
        const left = Math.max(0, Math.floor((x - cutoff - minX) / cell));
        const right = Math.min(lastCol, Math.floor((x + cutoff - minX) / cell));
        for (let r = row; r < rows; r++) {
          if (r > row && minY + r * cell - y > cutoff) break;
          const b0 = r === row ? a + 1 : start[r * cols + left]!;
          const b1 = start[r * cols + right + 1]!;
          for (let b = b0; b < b1; b++) {
            let dx = x - sx[b]!, dy = y - sy[b]!;
            let d2 = dx * dx + dy * dy;
            if (d2 > cut2) continue;
            if (d2 === 0) {
              // Two points in one place part in a direction fixed by their indices.
              const i = items[a]!, j = items[b]!;
              const t = ((i < j ? i : j) * 2.399963) % (2 * Math.PI);
              dx = (i < j ? 1 : -1) * Math.cos(t);
              dy = (i < j ? 1 : -1) * Math.sin(t);
              d2 = 1;
            }
            const scale = (ga !== sGroup[b] ? across : 1) * (ma + 0.03 * sDegree[b]!);
            // The force along the unit vector: min(4, strength / max(400, d²)) / d.
            const k = Math.min(4, (base * scale) / (d2 > 400 ? d2 : 400)) / Math.sqrt(d2);
            const kx = dx * k, ky = dy * k;
            ax += kx;
            ay += ky;
            fx[b]! -= kx;
            fy[b]! -= ky;
          }
        }
        fx[a]! += ax;
        fy[a]! += ay;
      }
    }
    for (let a = 0; a < n; a++) {
      const i = items[a]!;
      this.vx[i]! += fx[a]!;
      this.vy[i]! += fy[a]!;
    }
  }

  /** Per edge: rest length, pull factor (all but α and the stretch) and the first end's share; they change only with the layout and k. */
  private springTarget = new Float64Array(0);
  private springPull = new Float64Array(0);
  private springShare = new Float64Array(0);
  private springKey = '';

  private springConstants(): void {
    const key = `${this.layout} ${this.k}`;
    if (key === this.springKey) return;
    this.springKey = key;
    const e = this.edgeFrom.length;
    this.springTarget = new Float64Array(e);
    this.springPull = new Float64Array(e);
    this.springShare = new Float64Array(e);
    const c = this.c;
    const network = this.layout === 'network';
    const C = network ? 0.8 + 0.4 * c : 0.8 + 0.45 * c;
    for (let i = 0; i < e; i++) {
      const a = this.edgeFrom[i]!, b = this.edgeTo[i]!;
      const da = this.degree[a]!, db = this.degree[b]!;
      const capped = Math.min(da, 12) + Math.min(db, 12);
      if (network) {
        const hubs = (da >= 4 ? 1 : 0) + (db >= 4 ? 1 : 0);
        this.springTarget[i] = (hubs === 2 ? 130 - 50 * c : hubs === 1 ? 42 - 15 * c : 60 - 25 * c) + 0.6 * capped;
      } else {
        this.springTarget[i] = 60 * (1.35 - 0.7 * c) + 1.1 * capped;
      }
      const q = !network && this.group[a] !== this.group[b] ? 0.25 + 0.6 * c : 1;
      this.springPull[i] = 0.02 * C * q * Math.min(2, 0.8 + 0.12 * this.edgeWeight[i]!);
      this.springShare[i] = da / (da + db);
    }
  }

  private springs(): void {
    this.springConstants();
    const { x, y, vx, vy, edgeFrom, edgeTo, springTarget, springPull, springShare, alpha } = this;
    for (let e = 0; e < edgeFrom.length; e++) {
      const a = edgeFrom[e]!, b = edgeTo[e]!;
      const dx = x[b]! + vx[b]! - x[a]! - vx[a]!;
      const dy = y[b]! + vy[b]! - y[a]! - vy[a]!;
      const d = Math.sqrt(dx * dx + dy * dy) || 1;
      // The pull along the unit vector, divided by d once.
      const k = (clamp(d - springTarget[e]!, -200, 200) * springPull[e]! * alpha) / d;
      const share = springShare[e]!;
      vx[a]! += dx * k * share;
      vy[a]! += dy * k * share;
      vx[b]! -= dx * k * (1 - share);
      vy[b]! -= dy * k * (1 - share);
    }
  }

  private networkPulls(): void {
    const c = this.c;
    const cx = this.width / 2, cy = this.height / 2;
    const D = worldRadius(this.n);
    const toward = 0.012 * (0.6 + 0.8 * c) * Math.min(1, 4 * this.alpha);
    const centre = 0.0005 * (1.6 + 2.8 * c) * (0.3 + 0.7 * this.alpha);
    for (let i = 0; i < this.n; i++) {
      const s = this.strongest[i]!;
      if (s >= 0 && this.degree[i]! < 5) {
        const dx = this.x[s]! - this.x[i]!, dy = this.y[s]! - this.y[i]!;
        const d = Math.sqrt(dx * dx + dy * dy);
        const reach = 30 + 2.5 * this.degree[s]!;
        if (d > reach) {
          const f = toward * Math.min(2.5, 0.5 * Math.sqrt(this.degree[s]!)) * (d - reach);
          this.vx[i]! += (dx / d) * f;
          this.vy[i]! += (dy / d) * f;
        }
      }
      this.pullCentre(i, cx, cy, centre, 0.9 * D, (excess) => Math.min(3, 0.015 * excess));
    }
  }

  private groupedPulls(): void {
    const c = this.c;
    const cx = this.width / 2, cy = this.height / 2;
    const D = worldRadius(this.n);
    const centre = 0.0005 * (0.5 + 2.5 * c) * this.alpha;
    const own = 0.0045 * (0.5 + 1.2 * c) * this.alpha;
    const limit = 0.72 * D * (1.25 - 0.8 * c);
    for (let i = 0; i < this.n; i++) {
      const g = this.group[i]!;
      if (g >= 0) {
        this.vx[i]! += (this.centreX[g]! - this.x[i]!) * own;
        this.vy[i]! += (this.centreY[g]! - this.y[i]!) * own;
      }
      this.pullCentre(i, cx, cy, centre, limit, (excess) => Math.min(4, 0.03 * (0.55 + 0.9 * c) * excess));
    }
  }

  private pullCentre(i: number, cx: number, cy: number, strength: number, limit: number, push: (excess: number) => number): void {
    const dx = cx - this.x[i]!, dy = cy - this.y[i]!;
    this.vx[i]! += dx * strength;
    this.vy[i]! += dy * strength;
    const d = Math.sqrt(dx * dx + dy * dy);
    if (d > limit) {
      const f = push(d - limit);
      this.vx[i]! += (dx / d) * f;
      this.vy[i]! += (dy / d) * f;
    }
  }

  private collide(passes: number): void {
    const n = this.n;
    if (n < 2) return;
    const strength = Math.min(1, 3 * this.alpha) / 2;
    let minX = Infinity, minY = Infinity;
    for (let i = 0; i < n; i++) {
      minX = Math.min(minX, this.x[i]!);
      minY = Math.min(minY, this.y[i]!);
    }
    const cell = 2 * (5 + 0.35 * 12);
    const grid = this.grid;
    for (let pass = 0; pass < passes; pass++) {
      grid.build(this.x, this.y, n, minX, minY, cell);
      grid.pairs(1, (i, j) => {
        const dx = this.x[i]! - this.x[j]!, dy = this.y[i]! - this.y[j]!;
        const min = this.radius[i]! + this.radius[j]!;
        const d2 = dx * dx + dy * dy;
        if (d2 >= min * min) return;
        const d = Math.sqrt(d2) || 0.01;
        const push = (min - d) * strength;
        const ux = d2 ? dx / d : 1, uy = d2 ? dy / d : 0;
        if (!this.pinned[i]) {
          this.x[i]! += ux * push;
          this.y[i]! += uy * push;
        }
        if (!this.pinned[j]) {
          this.x[j]! -= ux * push;
          this.y[j]! -= uy * push;
        }
      });
    }
  }

  private integrate(): void {
    for (let i = 0; i < this.n; i++) {
      if (this.pinned[i]) {
        this.x[i] = this.pinX[i]!;
        this.y[i] = this.pinY[i]!;
        this.vx[i] = 0;
        this.vy[i] = 0;
        continue;
      }
      let vx = this.vx[i]! * 0.6, vy = this.vy[i]! * 0.6;
      const speed = Math.sqrt(vx * vx + vy * vy);
      if (speed > 10) {
        vx *= 10 / speed;
        vy *= 10 / speed;
      }
      this.vx[i] = vx;
      this.vy[i] = vy;
      this.x[i] = clamp(this.x[i]! + vx, -LIMIT, LIMIT);
      this.y[i] = clamp(this.y[i]! + vy, -LIMIT, LIMIT);
    }
  }
}
