// The global graph's force simulation against d3-force on the same graphs. Run with
//   node bench/graph-sim.mjs [sizes=1000,4000,5000,10000,20000]
// Each graph has N nodes and E = 3N random links (fixed seed), a few hubs and eight clusters.
// Figures per size: milliseconds per tick (median), ticks per second, ticks until the layout has
// settled and the time that takes, for
//   velk   ForceSimulation (the worker's engine, called directly; grouped layout, 55 % compact)
//   d3     forceSimulation with forceManyBody (Barnes–Hut, θ 0.9) and forceLink, default cooling
// and community detection at 10,000 nodes. The goal at 10k: a tick well inside the 16 ms cadence
// and settled within a few seconds.
// Last, the canvas frame at 5,000 nodes: the global view (happy-dom for its element) draws the
// settled layout onto a 2D-context stub that counts its calls. That is the script's share of a
// frame — projecting every node, building the edge paths, one arc and fill per node — not the
// rasterisation, which only a real canvas does. `GRAPH_BENCH_CANVAS_ONLY=1` runs just that part.
import { performance } from 'node:perf_hooks';
import { createJiti } from 'jiti';
import { forceLink, forceManyBody, forceSimulation } from 'd3-force';
import { Window } from 'happy-dom';

const jiti = createJiti(import.meta.url);
const { ForceSimulation } = await jiti.import('../web/plugins/builtin/graph/simulation.ts');
const { detectCommunities } = await jiti.import('../web/plugins/builtin/graph/communities.ts');
const { GlobalGraphView } = await jiti.import('../web/plugins/builtin/graph/global-view.ts');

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

/** A 2D context that only counts what is drawn. */
function countingContext() {
  const calls = {};
  const count = (name) => () => { calls[name] = (calls[name] ?? 0) + 1; };
  const ctx = { calls };
  for (const name of ['setTransform', 'clearRect', 'beginPath', 'moveTo', 'lineTo', 'stroke', 'arc', 'fill', 'fillText']) ctx[name] = count(name);
  return ctx;
}

async function canvasFrame(n) {
  const window = new Window({ width: 1600, height: 1000 });
  const document = window.document;
  const ctx = countingContext();
  window.HTMLCanvasElement.prototype.getContext = () => ctx;
  const edges = graph(n);
  const paths = Array.from({ length: n }, (_, i) => `f${i % 8}/note ${String(i).padStart(5, '0')}.md`);
  const links = [];
  for (let e = 0; e < edges.length; e += 3) links.push({ from: paths[edges[e]], to: paths[edges[e + 1]], count: 1 });
  let listener = null;
  let init = null;
  const worker = {
    postMessage: (m) => { if (m.type === 'init') init = m; },
    addEventListener: (_type, l) => { listener = l; },
    terminate() {},
  };
  const store = new Map();
  const view = new GlobalGraphView(document, {
    t: (_zh, en) => en,
    storage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) },
    open() {}, status() {}, createWorker: () => worker,
    data: { graph: async () => ({ nodes: [], edges: links }), pages: async () => paths.map((path) => ({ path, folder: path.split('/')[0], tags: [] })), files: async () => [], hidden: () => false },
  });
  document.body.append(view.element);
  await view.load();
  // Lay the graph out with the worker's engine until it settles, and hand the view the result.
  let positions = null;
  const sim = new ForceSimulation((m) => { if (m.type === 'positions') positions = m.positions; }, () => performance.now());
  sim.handle(init);
  while (sim.running) sim.step();
  listener({ data: { type: 'positions', positions, generation: init.generation } });
  const times = [];
  for (let round = 0; round < 60; round++) {
    for (const key of Object.keys(ctx.calls)) delete ctx.calls[key];
    const t0 = performance.now();
    view.draw();
    times.push(performance.now() - t0);
  }
  const sorted = [...times].sort((a, b) => a - b);
  view.destroy();
  await window.happyDOM.close();
  const calls = Object.entries(ctx.calls).map(([k, v]) => `${k} ${v}`).join(', ');
  console.log(`canvas frame at ${n} nodes (${init.edges.length / 3} links), script side against a counting stub: median ${median(times).toFixed(2)} ms, p95 ${sorted[Math.floor(sorted.length * 0.95)].toFixed(2)} ms over ${times.length} frames; per frame: ${calls}`);
}

if (!process.env.GRAPH_BENCH_CANVAS_ONLY) {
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
}

await canvasFrame(5000);
