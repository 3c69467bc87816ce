// The global graph's force simulation against d3-force on the same graphs. Run with
//   node bench/graph-sim.mjs [sizes=1000,4000,5000,10000,20000]
// Each graph has N nodes and E = 3N random links (fixed seed), a few hubs and eight clusters.
// Figures per size: milliseconds per tick (median), ticks per second, ticks until the layout has
// settled and the time that takes, for
//   velk   ForceSimulation (the worker's engine, called directly; grouped layout, 55 % compact)
//   d3     forceSimulation with forceManyBody (Barnes–Hut, θ 0.9) and forceLink, default cooling
// and community detection at 10,000 nodes. The goal at 10k: a tick well inside the 16 ms cadence
// and settled within a few seconds. (The canvas frame time needs the real window: see the
// in-app graph test.)
import { performance } from 'node:perf_hooks';
import { createJiti } from 'jiti';
import { forceLink, forceManyBody, forceSimulation } from 'd3-force';

const jiti = createJiti(import.meta.url);
const { ForceSimulation } = await jiti.import('../web/plugins/builtin/graph/simulation.ts');
const { detectCommunities } = await jiti.import('../web/plugins/builtin/graph/communities.ts');

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s ^ (s >>> 15), 0x2c1b3c6d) + 0x6d2b79f5) >>> 0;
    return s / 4294967296;
  };
}

function graph(n) {
  const rand = random(n);
  const edges = [];
  for (let e = 0; e < 3 * n; e++) {
    const a = Math.floor(rand() * n);
    // Mostly inside one of eight clusters, some to a hub.
    const cluster = a % 8;
    const b = rand() < 0.1 ? Math.floor(rand() * 20) : (Math.floor(rand() * (n / 8)) * 8 + cluster) % n;
    if (a !== b) edges.push(a, b, 1);
  }
  return edges;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

function runVelk(n, edges, groups, groupCount) {
  const sim = new ForceSimulation(() => {}, () => performance.now());
  sim.handle({ type: 'init', generation: 1, layout: 'grouped', compact: 55, count: n, width: 1600, height: 1000, edges, groupCount, groups });
  const times = [];
  const start = performance.now();
  while (sim.running && times.length < 2000) {
    const t0 = performance.now();
    sim.step();
    times.push(performance.now() - t0);
  }
  return { tick: median(times), ticks: times.length, total: performance.now() - start };
}

function runD3(n, edges) {
  const nodes = Array.from({ length: n }, () => ({}));
  const links = [];
  for (let i = 0; i < edges.length; i += 3) links.push({ source: edges[i], target: edges[i + 1] });
  const sim = forceSimulation(nodes).force('charge', forceManyBody().theta(0.9)).force('link', forceLink(links)).stop();
  const times = [];
  const start = performance.now();
  while (sim.alpha() > sim.alphaMin() && times.length < 2000) {
    const t0 = performance.now();
    sim.tick();
    times.push(performance.now() - t0);
  }
  return { tick: median(times), ticks: times.length, total: performance.now() - start };
}

const sizes = (process.argv[2] ?? '1000,4000,5000,10000,20000').split(',').map(Number);
console.log('nodes  edges   engine  ms/tick  ticks/s  ticks  settle ms');
for (const n of sizes) {
  const edges = graph(n);
  const groups = Array.from({ length: n }, (_, i) => i % 8);
  for (const [name, run] of [['velk', () => runVelk(n, edges, groups, 8)], ['d3', () => runD3(n, edges)]]) {
    const r = run();
    console.log(`${String(n).padStart(5)}  ${String(edges.length / 3).padStart(6)}  ${name.padEnd(6)}  ${r.tick.toFixed(2).padStart(7)}  ${(1000 / r.tick).toFixed(0).padStart(7)}  ${String(r.ticks).padStart(5)}  ${r.total.toFixed(0).padStart(9)}`);
  }
}

const n = 10000;
const edges = graph(n);
const nodes = Array.from({ length: n }, (_, i) => ({ note: true, folder: `f${i % 8}`, tags: [] }));
const t0 = performance.now();
const found = detectCommunities(nodes, edges, (_zh, en) => en);
console.log(`communities at ${n} nodes: ${(performance.now() - t0).toFixed(0)} ms, ${found.names.length} named groups`);
