import { describe, expect, it } from 'vitest';
import { ForceSimulation, type InitMessage, type SimulationOut } from './simulation';

function ring(n: number): number[] {
  const edges: number[] = [];
  for (let i = 0; i < n; i++) edges.push(i, (i + 1) % n, 1);
  return edges;
}

function make(init: Partial<InitMessage> = {}) {
  const out: SimulationOut[] = [];
  let clock = 0;
  const sim = new ForceSimulation((m) => out.push(m), () => clock);
  sim.handle({ type: 'init', generation: 3, layout: 'grouped', compact: 55, count: 30, width: 800, height: 600, edges: ring(30), groupCount: 2, groups: Array.from({ length: 30 }, (_, i) => (i < 15 ? 0 : 1)), ...init });
  const run = (ticks: number) => {
    for (let i = 0; i < ticks && sim.running; i++) {
      clock += 16;
      sim.pump();
    }
  };
  return { sim, out, run, advance: (ms: number) => { clock += ms; sim.pump(); } };
}

const settledOf = (out: SimulationOut[]) => out.filter((m) => m.type === 'settled');

describe('force simulation', () => {
  it('cools to α ≤ 0.001 and then answers settled once, with the last positions before it', () => {
    const { sim, out, run } = make();
    run(2000);
    expect(sim.running).toBe(false);
    expect(sim.alpha).toBeLessThanOrEqual(0.001);
    // 0.977ⁿ ≤ 0.001 first at n = 297 ticks.
    expect(settledOf(out)).toEqual([{ type: 'settled', generation: 3, ticks: 297, simMs: expect.any(Number) }]);
    expect(out[out.length - 2]!.type).toBe('positions');
    const last = out[out.length - 2] as Extract<SimulationOut, { type: 'positions' }>;
    expect(last.positions).toHaveLength(60);
    expect([...last.positions].every(Number.isFinite)).toBe(true);
  });

  it('is deterministic: the same input gives the same layout', () => {
    const a = make(), b = make();
    a.run(100);
    b.run(100);
    expect([...a.sim.x]).toEqual([...b.sim.x]);
  });

  it('keeps ticking while a node is pinned, holding it at the pin, and settles after unpin', () => {
    const { sim, out, run } = make();
    sim.handle({ type: 'pin', index: 4, x: 10, y: 20 });
    run(3000);
    expect(sim.running).toBe(true);
    expect(settledOf(out)).toHaveLength(0);
    expect([sim.x[4], sim.y[4]]).toEqual([10, 20]);
    sim.handle({ type: 'unpin' });
    run(3000);
    expect(settledOf(out)).toHaveLength(1);
  });

  it('starts at the given α with given positions, and keeps finite ones', () => {
    const positions = Array.from({ length: 60 }, (_, i) => (i === 0 ? NaN : i * 3));
    const { sim } = make({ alpha: 0.05, positions });
    expect(sim.alpha).toBe(0.05);
    expect([sim.x[1], sim.y[1]]).toEqual([6, 9]);
    expect(Number.isFinite(sim.x[0])).toBe(true);
    expect(make().sim.alpha).toBe(1);
  });

  it('catches up after a late timer, a few ticks at a time', () => {
    const { sim, advance } = make();
    advance(160);
    expect(sim.ticks).toBe(4);
  });

  it('shifts a settled layout by half a resize and answers settled at once', () => {
    const { sim, out, run } = make();
    run(2000);
    const x0 = sim.x[0]!;
    out.length = 0;
    sim.handle({ type: 'resize', width: 1000, height: 600 });
    expect(sim.x[0]).toBeCloseTo(x0 + 100);
    expect(settledOf(out)).toEqual([{ type: 'settled', generation: 3, ticks: expect.any(Number), simMs: 0 }]);
    sim.handle({ type: 'compact', value: 90 });
    expect(sim.running).toBe(true);
    expect(sim.alpha).toBe(0.45);
  });

  it('lays out after a change of compactness or layout as if it had started with it', () => {
    const positions = Array.from({ length: 60 }, (_, i) => 300 + ((i * 37) % 200));
    for (const change of [{ type: 'compact', value: 90 }, { type: 'style', layout: 'network' }] as const) {
      const changed = make({ positions });
      changed.run(5);
      changed.sim.handle(change);
      const fresh = make(change.type === 'compact' ? { positions, compact: 90 } : { positions, layout: 'network' });
      if (change.type === 'style') fresh.sim.handle({ type: 'style', layout: 'network' });
      for (let i = 0; i < 60; i++) {
        changed.sim.x[i] = fresh.sim.x[i]!;
        changed.sim.y[i] = fresh.sim.y[i]!;
      }
      changed.sim.vx.fill(0);
      changed.sim.vy.fill(0);
      changed.sim.alpha = fresh.sim.alpha;
      changed.sim.step();
      fresh.sim.step();
      expect([...changed.sim.x]).toEqual([...fresh.sim.x]);
    }
  });

  it('separates nodes of one place and never moves past the world limit, also on the grid path', () => {
    const n = 4200;
    // Two nodes on each of 2,100 spots 30 px apart.
    const positions = Array.from({ length: n }, (_, i) => [((i >> 1) % 65) * 30, Math.floor((i >> 1) / 65) * 30]).flat();
    const { sim, run } = make({ count: n, edges: ring(n), groupCount: 0, groups: [], layout: 'network', positions });
    run(1);
    for (let i = 0; i < n; i += 2) expect(Math.hypot(sim.x[i]! - sim.x[i + 1]!, sim.y[i]! - sim.y[i + 1]!)).toBeGreaterThan(0.5);
    expect(Array.from(sim.x).every((v) => Math.abs(v) <= 20000)).toBe(true);
  });

  it.each([
    ['grouped', 4500, 120],
    ['network', 5200, 80],
  ] as const)('repels on the grid exactly the pairs within the cut-off (%s, %i nodes)', (layout, n, cutoff) => {
    let seed = 11;
    const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const positions = Array.from({ length: n * 2 }, () => rand() * 1500);
    // A few nodes on one spot, and one far out on its own.
    positions.splice(0, 6, 700, 700, 700, 700, 700, 700);
    positions[2 * n - 2] = 19000;
    const edges = Array.from({ length: 3 * n }, () => Math.floor(rand() * n)).map((v, i) => (i % 3 === 2 ? 1 : v));
    const groups = Array.from({ length: n }, (_, i) => i % 3);
    const { sim } = make({ count: n, layout, edges, groupCount: 3, groups, positions });
    sim.vx.fill(0);
    sim.vy.fill(0);
    (sim as unknown as { repulse(): void }).repulse();
    const c = 1 / (1 + Math.exp(-6 * 0.05));
    const base = 900 * (layout === 'network' ? 1.2 - 0.45 * c : 1 - 0.15 * c) * sim.alpha;
    const fx = new Float64Array(n), fy = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      for (let j = i + 1; j < n; j++) {
        let dx = sim.x[i]! - sim.x[j]!, dy = sim.y[i]! - sim.y[j]!;
        let d2 = dx * dx + dy * dy;
        if (d2 > cutoff * cutoff) continue;
        if (d2 === 0) {
          dx = Math.cos((i * 2.399963) % (2 * Math.PI));
          dy = Math.sin((i * 2.399963) % (2 * Math.PI));
          d2 = 1;
        }
        const p = layout === 'grouped' && groups[i] !== groups[j] ? 2.4 - 1.2 * c : 1;
        const m = 1 + 0.03 * (Math.min(sim.degree[i]!, 12) + Math.min(sim.degree[j]!, 12));
        const f = Math.min(4, (base * p * m) / Math.max(400, d2)) / Math.sqrt(d2);
        fx[i] += dx * f; fy[i] += dy * f;
        fx[j] -= dx * f; fy[j] -= dy * f;
      }
    }
    for (let i = 0; i < n; i++) {
      expect(sim.vx[i]).toBeCloseTo(fx[i]!, 9);
      expect(sim.vy[i]).toBeCloseTo(fy[i]!, 9);
    }
    expect(Math.hypot(fx[0]!, fy[0]!)).toBeGreaterThan(1);
  });
});
