import { afterEach, describe, expect, it, vi } from 'vitest';
import { GlobalGraphView, readGraphSettings, effectiveFlow, type WorkerLike } from './global-view';
import { LocalGraphPanel } from './local-panel';
import type { SimulationIn, SimulationOut } from './simulation';

const t = (_zh: string, en: string) => en;

class FakeWorker implements WorkerLike {
  sent: SimulationIn[] = [];
  listener: ((event: MessageEvent<SimulationOut>) => void) | null = null;
  postMessage(message: SimulationIn) { this.sent.push(message); }
  addEventListener(_type: 'message', listener: (event: MessageEvent<SimulationOut>) => void) { this.listener = listener; }
  terminate() {}
  answer(message: SimulationOut) { this.listener?.({ data: message } as MessageEvent<SimulationOut>); }
}

class MemoryStore {
  map = new Map<string, string>();
  getItem(k: string) { return this.map.get(k) ?? null; }
  setItem(k: string, v: string) { this.map.set(k, v); }
}

afterEach(() => document.body.replaceChildren());

describe('global graph view', () => {
  it('reports loading then counts, starts the worker, and ignores answers of an older generation', async () => {
    const worker = new FakeWorker();
    const status = vi.fn();
    const view = new GlobalGraphView(document, {
      t, storage: new MemoryStore(), open: vi.fn(), status, createWorker: () => worker,
      data: {
        graph: async () => ({ nodes: [], edges: [{ from: 'a.md', to: 'b.md', count: 1 }, { from: 'b.md', to: 'c.md', count: 1 }] }),
        pages: async () => [{ path: 'a.md' }, { path: 'b.md' }, { path: 'c.md' }],
        files: async () => [],
        hidden: () => false,
      },
    });
    document.body.append(view.element);
    await view.load();
    expect(status.mock.calls.map((c) => c[0])).toEqual(['Graph: loading…', '3 notes · 2 links']);
    const init = worker.sent.find((m) => m.type === 'init') as Extract<SimulationIn, { type: 'init' }>;
    expect(init).toMatchObject({ count: 3, layout: 'grouped', compact: 55, edges: [0, 1, 1, 1, 2, 1], generation: 1 });
    await view.load();
    worker.answer({ type: 'positions', positions: new Float32Array([9, 9, 9, 9, 9, 9]), generation: 1 });
    expect((view as unknown as { positions: Float32Array }).positions[0]).not.toBe(9);
    // The second drawing reuses every position and starts cool.
    expect(worker.sent.filter((m) => m.type === 'init').pop()).toMatchObject({ generation: 2, alpha: 0.05 });
    view.destroy();
  });

  it('loads again after the index changed, only when notes or links differ', async () => {
    vi.useFakeTimers();
    const worker = new FakeWorker();
    let edges: { from: string; to: string; count: number }[] = [];
    const view = new GlobalGraphView(document, {
      t, storage: new MemoryStore(), open: vi.fn(), status: vi.fn(), createWorker: () => worker,
      data: { graph: async () => ({ nodes: [], edges }), pages: async () => [{ path: 'a.md' }, { path: 'b.md' }], files: async () => [], hidden: () => false },
    });
    document.body.append(view.element);
    const loading = view.load();
    await vi.advanceTimersByTimeAsync(50);
    await loading;
    expect(view.element.querySelector('.gg-overlay')!.textContent).not.toBe('');
    const inits = () => worker.sent.filter((m) => m.type === 'init').length;
    view.reloadSoon();
    await vi.advanceTimersByTimeAsync(2000);
    expect(inits()).toBe(1);
    edges = [{ from: 'a.md', to: 'b.md', count: 1 }];
    view.reloadSoon();
    view.reloadSoon();
    await vi.advanceTimersByTimeAsync(2000);
    expect(inits()).toBe(2);
    expect((view as unknown as { graph: { nodes: unknown[] } }).graph.nodes).toHaveLength(2);
    view.destroy();
    vi.useRealTimers();
  });

  it('stores its settings and sends the compactness to the worker', async () => {
    const worker = new FakeWorker();
    const storage = new MemoryStore();
    const view = new GlobalGraphView(document, { t, storage, open: vi.fn(), status: vi.fn(), createWorker: () => worker, data: { graph: async () => ({ nodes: [], edges: [] }), pages: async () => [], files: async () => [], hidden: () => false } });
    const slider = view.element.querySelector('input[type="range"]') as HTMLInputElement;
    slider.value = '80';
    slider.dispatchEvent(new Event('input'));
    expect(storage.getItem('velk.graph-compact')).toBe('80');
    expect(worker.sent.pop()).toEqual({ type: 'compact', value: 80 });
    expect(view.element.querySelector('.gg-settings-button')?.getAttribute('title')).toBe('Graph settings');
    view.destroy();
  });

  it('reads stored settings defensively and decides the flow animation', () => {
    const store = new MemoryStore();
    store.setItem('velk.graph-compact', 'x');
    store.setItem('velk.graph-layout', 'network');
    store.setItem('velk.graph-flow', 'fast');
    expect(readGraphSettings(store)).toEqual({ layout: 'network', mode: 'flat', compact: 55, labels: false, orphans: false, attachments: false, flow: 'auto' });
    expect([
      effectiveFlow('auto', { reducedMotion: true, cores: 16, memoryGb: 16 }),
      effectiveFlow('auto', { reducedMotion: false, cores: 4, memoryGb: null }),
      effectiveFlow('auto', { reducedMotion: false, cores: 8, memoryGb: 4 }),
      effectiveFlow('auto', { reducedMotion: false, cores: 8, memoryGb: null }),
      effectiveFlow('off', { reducedMotion: false, cores: 8, memoryGb: null }),
    ]).toEqual(['off', 'low', 'low', 'full', 'off']);
  });
});

describe('local graph panel', () => {
  it('draws 60 of 80 linked notes and says so; without a note or links it says that', async () => {
    let path: string | null = 'a.md';
    const outgoing = Array.from({ length: 80 }, (_, i) => ({ path: `n${i}.md`, resolved: true, count: 1 }));
    const frames: (() => void)[] = [];
    const panel = new LocalGraphPanel(document, {
      meta: { outgoing: () => (path === 'a.md' ? outgoing : []), backlinks: () => [], onChange: () => () => {} },
      active: { path: () => path, onPathChange: () => () => {}, onChange: () => () => {} },
      t, hidden: () => false, open: vi.fn(), frame: (cb) => frames.push(cb), cancelFrame: () => {},
    });
    document.body.append(panel.element);
    await panel.refresh();
    expect(panel.element.querySelectorAll('.lg-node')).toHaveLength(60);
    expect(panel.element.querySelector('.velk-graph-note')?.textContent).toBe('Only the first 60 nodes are drawn');
    for (let i = 0; i < 200 && frames.length; i++) frames.shift()!();
    expect(frames).toHaveLength(0);
    path = 'b.md';
    await panel.refresh();
    expect(panel.element.textContent).toBe('This document has no links.');
    path = null;
    await panel.refresh();
    expect(panel.element.textContent).toBe('No document is open');
    panel.destroy();
  });
});
