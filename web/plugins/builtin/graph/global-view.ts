// The global graph view: the whole workspace laid out by the simulation worker and drawn on a canvas,
// flat or as a rotating 3D scene, with its settings popover, pan and zoom, pinning by drag and a
// preview card for the clicked note.
import { el } from '../../../ui/dom';
import type { Texts } from './communities';
import { assembleGlobalGraph, emphasisedEdges, planStart, type GlobalGraph, type GraphPage, type LinkGraphData, type PreviousLayout } from './global-data';
import { placeLabels, type LabelCandidate } from './labels';
import type { GraphLayout, SimulationIn, SimulationOut } from './simulation';

export type GraphMode = 'space' | 'flat';
export type FlowSetting = 'auto' | 'full' | 'low' | 'off';

export const GRAPH_KEYS = {
  layout: 'velk.graph-layout',
  mode: 'velk.graph-mode',
  compact: 'velk.graph-compact',
  labels: 'velk.graph-labels',
  orphans: 'velk.graph-orphans',
  attachments: 'velk.graph-attachments',
  flow: 'velk.graph-flow',
} as const;

export interface GraphSettings { layout: GraphLayout; mode: GraphMode; compact: number; labels: boolean; orphans: boolean; attachments: boolean; flow: FlowSetting }

/** The stored settings, each checked and defaulted on its own. */
export function readGraphSettings(storage: Pick<Storage, 'getItem'>): GraphSettings {
  const get = (key: string) => {
    try {
      return storage.getItem(key);
    } catch {
      return null;
    }
  };
  const compact = Number(get(GRAPH_KEYS.compact));
  const flow = get(GRAPH_KEYS.flow);
  return {
    layout: get(GRAPH_KEYS.layout) === 'network' ? 'network' : 'grouped',
    mode: get(GRAPH_KEYS.mode) === 'space' ? 'space' : 'flat',
    compact: get(GRAPH_KEYS.compact) !== null && Number.isFinite(compact) ? Math.max(0, Math.min(100, Math.round(compact))) : 55,
    labels: get(GRAPH_KEYS.labels) === '1',
    orphans: get(GRAPH_KEYS.orphans) === '1',
    attachments: get(GRAPH_KEYS.attachments) === '1',
    flow: flow === 'full' || flow === 'low' || flow === 'off' ? flow : 'auto',
  };
}

/** Auto means off with reduced motion, the power saver on small machines, else full. */
export function effectiveFlow(flow: FlowSetting, env: { reducedMotion: boolean; cores: number; memoryGb: number | null }): 'full' | 'low' | 'off' {
  if (flow !== 'auto') return flow;
  if (env.reducedMotion) return 'off';
  if (env.cores <= 4 || (env.memoryGb !== null && env.memoryGb <= 4)) return 'low';
  return 'full';
}

export interface GlobalViewData {
  graph(): Promise<LinkGraphData>;
  pages(): Promise<GraphPage[]>;
  /** Every file of the workspace (for attachments). */
  files(): Promise<string[]>;
  hidden(path: string): boolean;
  excerpt?(path: string): Promise<string>;
}

export interface GlobalViewOptions {
  data: GlobalViewData;
  t: Texts;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  open(path: string): void;
  status(text: string): void;
  createWorker(): WorkerLike;
}

export interface WorkerLike {
  postMessage(message: SimulationIn): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<SimulationOut>) => void): void;
  terminate(): void;
}

const PALETTE = ['#6c8cff', '#f59e0b', '#10b981', '#ef4444', '#a855f7', '#06b6d4', '#ec4899', '#84cc16', '#f97316', '#14b8a6', '#eab308', '#94a3b8'];

/** Remembered between openings of the view in one page. */
let previous: PreviousLayout | null = null;

/** The faint edges drawn per frame while the layout still moves. */
const MOVING_EDGES = 3000;

/** A macrotask turn: what came before is painted and measured apart from what follows. */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export class GlobalGraphView {
  readonly element: HTMLElement;
  private readonly canvas: HTMLCanvasElement;
  private readonly overlay: HTMLElement;
  private readonly card: HTMLElement;
  private readonly worker: WorkerLike;
  private settings: GraphSettings;
  private graph: GlobalGraph | null = null;
  private groups: Int32Array<ArrayBufferLike> = new Int32Array(0);
  private names: string[] = [];
  private positions: Float32Array<ArrayBufferLike> = new Float32Array(0);
  private emphasis = new Set<number>();
  private generation = 0;
  private scale = 1;
  private panX = 0;
  private panY = 0;
  private yaw = -1.05;
  private pitch = 0.28;
  private frame = 0;
  private lastDraw = 0;
  private width = 0;
  private height = 0;
  private readonly win: Window;
  private readonly resizeObserver: ResizeObserver | null;
  /** The hovered node and its neighbours (-1 and empty when none). */
  private hovered = -1;
  private neighbours = new Set<number>();
  private hoverTimer: ReturnType<typeof setTimeout> | null = null;
  /** Node indices by degree, highest first: the order labels are offered in. */
  private byDegree: number[] = [];
  private colours: { edge: string; text: string } | null = null;
  private reloadTimer: ReturnType<typeof setTimeout> | null = null;
  private loading = 0;
  private destroyed = false;
  /** Whether the simulation is still moving the nodes (positions came, `settled` not yet). */
  private moving = false;
  private signature = '';

  constructor(private readonly doc: Document, private readonly options: GlobalViewOptions) {
    this.win = doc.defaultView!;
    this.settings = readGraphSettings(options.storage);
    this.element = doc.createElement('div');
    this.element.className = 'velk-global-graph';
    this.canvas = doc.createElement('canvas');
    this.overlay = doc.createElement('div');
    this.overlay.className = 'gg-overlay';
    this.card = doc.createElement('div');
    this.card.className = 'gg-card';
    this.card.hidden = true;
    this.element.append(this.canvas, this.overlay, this.card, this.settingsButton());
    this.worker = options.createWorker();
    this.worker.addEventListener('message', (event) => this.received(event.data));
    this.bindPointer();
    this.resizeObserver = typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.resize()) : null;
    this.resizeObserver?.observe(this.element);
  }

  /** Loads the graph again after the index changed (quietly, once things settle), when its notes or links differ. */
  reloadSoon(delay = 1500): void {
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = null;
      void this.load({ onlyWhenChanged: true });
    }, delay);
  }

  destroy(): void {
    this.destroyed = true;
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    if (this.hoverTimer) clearTimeout(this.hoverTimer);
    this.worker.postMessage({ type: 'stop' });
    this.worker.terminate();
    this.resizeObserver?.disconnect();
    if (this.frame) this.win.cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.remember();
    this.element.remove();
  }

  private remember(): void {
    if (!this.graph) return;
    const positions = new Map<string, readonly [number, number]>();
    this.graph.nodes.forEach((node, i) => {
      const x = this.positions[i * 2], y = this.positions[i * 2 + 1];
      if (x !== undefined && y !== undefined && Number.isFinite(x)) positions.set(node.path, [x, y]);
    });
    const groups = new Map(this.graph.nodes.map((node, i) => [node.path, this.groups[i]!]));
    previous = { positions, groups: this.names.length ? groups : null, names: this.names };
  }

  /** Reads the graph and starts the layout. */
  async load(options: { onlyWhenChanged?: boolean } = {}): Promise<void> {
    const { t, data } = this.options;
    const token = ++this.loading;
    const current = () => token === this.loading && !this.destroyed;
    if (!options.onlyWhenChanged) this.options.status(t('图谱：读取中…', 'Graph: loading…'));
    // Each step of a large graph is a task of its own, so that neither the page nor the command
    // that opened the view is held for the whole load at once.
    await nextTask();
    const links = await data.graph();
    await nextTask();
    const pages = await data.pages();
    const files = this.settings.attachments ? await data.files() : null;
    await nextTask();
    if (!current()) return;
    const graph = assembleGlobalGraph(links, pages, files, { orphans: this.settings.orphans, attachments: this.settings.attachments, hidden: data.hidden }, t);
    const signature = `${graph.nodes.map((node) => node.path).join('\n')}|${graph.edges.join(',')}|${graph.empty?.title ?? ''}`;
    if (options.onlyWhenChanged && signature === this.signature) return;
    await nextTask();
    if (!current()) return;
    this.remember();
    const start = planStart(graph, previous, t);
    this.signature = signature;
    this.graph = graph;
    this.hovered = -1;
    this.neighbours.clear();
    this.colours = null;
    this.byDegree = graph.nodes.map((_, i) => i).sort((a, b) => graph.nodes[b]!.degree - graph.nodes[a]!.degree);
    this.options.status(t(`${graph.nodes.length} 篇 · ${graph.edges.length / 3} 条链接`, `${graph.nodes.length} notes · ${graph.edges.length / 3} links`));
    this.showState(graph);
    this.groups = start.groups;
    this.names = start.names;
    this.emphasis = emphasisedEdges(graph);
    this.positions = new Float32Array(graph.nodes.length * 2);
    if (start.positions) start.positions.forEach((v, i) => (this.positions[i] = v));
    this.measure();
    this.generation++;
    this.worker.postMessage({
      type: 'init', generation: this.generation, layout: this.settings.layout, compact: this.settings.compact, count: graph.nodes.length,
      width: this.width, height: this.height, edges: graph.edges, groupCount: this.names.length, groups: Array.from(this.groups),
      ...(start.positions ? { positions: Array.from(start.positions), alpha: start.alpha } : {}),
    });
    this.schedule();
  }

  private showState(graph: GlobalGraph): void {
    const state = graph.empty ?? graph.notice;
    this.overlay.replaceChildren();
    this.overlay.hidden = !state;
    this.overlay.classList.toggle('is-empty', !!graph.empty);
    if (!state) return;
    const title = this.doc.createElement('strong');
    title.textContent = state.title;
    const body = this.doc.createElement('p');
    body.textContent = state.body;
    this.overlay.append(title, body);
  }

  private received(message: SimulationOut): void {
    if (message.generation !== this.generation) return;
    if (message.type === 'positions') {
      this.positions = message.positions;
      this.moving = true;
      this.schedule();
    } else if (message.type === 'settled') {
      // The still picture gets every edge again.
      this.moving = false;
      this.schedule();
    }
  }

  private measure(): void {
    const box = this.element.getBoundingClientRect();
    this.width = Math.max(200, Math.round(box.width));
    this.height = Math.max(200, Math.round(box.height));
    const ratio = this.win.devicePixelRatio || 1;
    this.canvas.width = this.width * ratio;
    this.canvas.height = this.height * ratio;
    this.canvas.style.width = `${this.width}px`;
    this.canvas.style.height = `${this.height}px`;
  }

  private resize(): void {
    const w = this.width, h = this.height;
    this.measure();
    if (this.graph && (w !== this.width || h !== this.height)) this.worker.postMessage({ type: 'resize', width: this.width, height: this.height });
    this.schedule();
  }

  private flow(): 'full' | 'low' | 'off' {
    const nav = this.win.navigator as Navigator & { deviceMemory?: number };
    return effectiveFlow(this.settings.flow, {
      reducedMotion: this.win.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false,
      cores: nav.hardwareConcurrency || 8,
      memoryGb: typeof nav.deviceMemory === 'number' ? nav.deviceMemory : null,
    });
  }

  private schedule(): void {
    if (this.frame) return;
    this.frame = this.win.requestAnimationFrame((now) => {
      this.frame = 0;
      const flow = this.settings.mode === 'space' ? this.flow() : 'off';
      if (flow !== 'off' && now - this.lastDraw < (flow === 'low' ? 33 : 0)) {
        this.schedule();
        return;
      }
      if (flow !== 'off' && this.lastDraw) this.yaw += (now - this.lastDraw) * 0.00008;
      this.lastDraw = now;
      this.draw();
      if (flow !== 'off') this.schedule();
    });
  }

  /** Screen position of node i. */
  private project(i: number): [number, number, number] {
    const x = this.positions[i * 2]! - this.width / 2, y = this.positions[i * 2 + 1]! - this.height / 2;
    if (this.settings.mode === 'flat') return [x * this.scale + this.width / 2 + this.panX, y * this.scale + this.height / 2 + this.panY, 1];
    const groups = Math.max(1, this.names.length);
    const g = this.groups[i]!;
    const z = (g >= 0 ? (g / Math.max(1, groups - 1) - 0.5) * 360 : 0) + this.graph!.nodes[i]!.depth * 120;
    const cy = Math.cos(this.yaw), sy = Math.sin(this.yaw), cp = Math.cos(this.pitch), sp = Math.sin(this.pitch);
    const x1 = x * cy - z * sy, z1 = x * sy + z * cy;
    const y1 = y * cp - z1 * sp, z2 = y * sp + z1 * cp;
    const depth = 1800 + z2;
    const f = (1200 / Math.max(200, depth)) * this.scale;
    return [x1 * f + this.width / 2 + this.panX, y1 * f + this.height / 2 + this.panY, f];
  }

  private draw(): void {
    const ctx = this.canvas.getContext('2d');
    const graph = this.graph;
    if (!ctx || !graph) return;
    const ratio = this.win.devicePixelRatio || 1;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, this.width, this.height);
    const n = graph.nodes.length;
    const screen = new Float32Array(n * 3);
    for (let i = 0; i < n; i++) {
      const [x, y, f] = this.project(i);
      screen[i * 3] = x;
      screen[i * 3 + 1] = y;
      screen[i * 3 + 2] = f;
    }
    // The colours are read once per load: a style lookup every frame costs a layout.
    if (!this.colours) {
      const style = this.win.getComputedStyle(this.element);
      this.colours = {
        edge: style.getPropertyValue('--graph-edge').trim() || 'rgba(128,128,128,0.35)',
        text: style.getPropertyValue('--text-normal').trim() || style.color || '#333',
      };
    }
    const focus = this.hovered;
    const near = (i: number) => focus < 0 || i === focus || this.neighbours.has(i);
    // An edge whose ends both lie beyond the same side of the view cannot cross it.
    const w = this.width, h = this.height;
    const offscreen = (a: number, b: number) => {
      const ax = screen[a * 3]!, ay = screen[a * 3 + 1]!, bx = screen[b * 3]!, by = screen[b * 3 + 1]!;
      return (ax < 0 && bx < 0) || (ax > w && bx > w) || (ay < 0 && by < 0) || (ay > h && by > h);
    };
    ctx.lineWidth = 0.6;
    ctx.strokeStyle = this.colours.edge;
    ctx.globalAlpha = focus < 0 ? 0.35 : 0.12;
    ctx.beginPath();
    // Stroking is most of a frame's cost: while the layout moves, only an even share of the faint
    // edges is drawn (every node and every emphasised edge still is); the still picture has all.
    const edgeCount = graph.edges.length / 3;
    const stride = this.moving && edgeCount > MOVING_EDGES ? Math.ceil(edgeCount / MOVING_EDGES) : 1;
    for (let e = 0; e * 3 < graph.edges.length; e += stride) {
      if (this.emphasis.has(e)) continue;
      const a = graph.edges[e * 3]!, b = graph.edges[e * 3 + 1]!;
      if (offscreen(a, b)) continue;
      ctx.moveTo(screen[a * 3]!, screen[a * 3 + 1]!);
      ctx.lineTo(screen[b * 3]!, screen[b * 3 + 1]!);
    }
    ctx.stroke();
    ctx.globalAlpha = focus < 0 ? 0.8 : 0.3;
    ctx.lineWidth = 1.1;
    ctx.beginPath();
    for (const e of this.emphasis) {
      const a = graph.edges[e * 3]!, b = graph.edges[e * 3 + 1]!;
      if (offscreen(a, b)) continue;
      ctx.moveTo(screen[a * 3]!, screen[a * 3 + 1]!);
      ctx.lineTo(screen[b * 3]!, screen[b * 3 + 1]!);
    }
    ctx.stroke();
    if (focus >= 0) {
      // The hovered node's own edges stand out.
      ctx.globalAlpha = 0.9;
      ctx.lineWidth = 1.4;
      ctx.beginPath();
      for (let e = 0; e * 3 < graph.edges.length; e++) {
        const a = graph.edges[e * 3]!, b = graph.edges[e * 3 + 1]!;
        if (a !== focus && b !== focus) continue;
        ctx.moveTo(screen[a * 3]!, screen[a * 3 + 1]!);
        ctx.lineTo(screen[b * 3]!, screen[b * 3 + 1]!);
      }
      ctx.stroke();
    }
    // Nodes are filled one path per colour and emphasis: a fill per node costs the canvas far
    // more than the circles themselves at thousands of nodes. Nodes outside the view are skipped.
    const radii = new Float32Array(n);
    const batches = new Map<string, { colour: string; alpha: number; nodes: number[] }>();
    for (let i = 0; i < n; i++) {
      const node = graph.nodes[i]!;
      const r = (3 + 0.6 * Math.min(node.degree, 12)) * Math.max(0.4, Math.min(2, screen[i * 3 + 2]!));
      radii[i] = r;
      const x = screen[i * 3]!, y = screen[i * 3 + 1]!;
      if (x < -r || y < -r || x > w + r || y > h + r) continue;
      const g = this.groups[i]!;
      const colour = node.kind !== 'note' ? '#94a3b8' : PALETTE[g >= 0 ? g % PALETTE.length : PALETTE.length - 1]!;
      const alpha = near(i) ? 1 : 0.2;
      const key = `${alpha}|${colour}`;
      const batch = batches.get(key);
      if (batch) batch.nodes.push(i); else batches.set(key, { colour, alpha, nodes: [i] });
    }
    // The dimmed ones first, so that the hovered neighbourhood lies on top.
    for (const batch of [...batches.values()].sort((a, b) => a.alpha - b.alpha)) {
      ctx.globalAlpha = batch.alpha;
      ctx.fillStyle = batch.colour;
      ctx.beginPath();
      for (const i of batch.nodes) {
        const x = screen[i * 3]!, y = screen[i * 3 + 1]!, r = radii[i]!;
        ctx.moveTo(x + r, y);
        ctx.arc(x, y, r, 0, Math.PI * 2);
      }
      ctx.fill();
    }
    ctx.globalAlpha = 1;
    ctx.fillStyle = this.colours.text;
    ctx.font = '11px sans-serif';
    for (const label of placeLabels(this.labelCandidates(screen, radii), { width: this.width, height: this.height })) {
      ctx.fillText(label.text, label.x, label.y);
    }
  }

  // Labels on offer, most important first: the hovered node and its neighbours, then (with labels
  // on, every node; else the well-linked ones) by degree. While a node is hovered only its
  // neighbourhood is labelled.
  private *labelCandidates(screen: Float32Array, radii: Float32Array): Generator<LabelCandidate> {
    const graph = this.graph!;
    const at = (i: number): LabelCandidate => ({ index: i, x: screen[i * 3]!, y: screen[i * 3 + 1]!, radius: radii[i]!, text: graph.nodes[i]!.label });
    if (this.hovered >= 0) {
      yield at(this.hovered);
      for (const i of this.neighbours) yield at(i);
      return;
    }
    for (const i of this.byDegree) {
      if (!this.settings.labels && graph.nodes[i]!.degree < 8) return;
      yield at(i);
    }
  }

  private hover(index: number): void {
    if (index === this.hovered || !this.graph) return;
    this.hovered = index;
    this.neighbours.clear();
    const edges = this.graph.edges;
    if (index >= 0) {
      for (let e = 0; e * 3 < edges.length; e++) {
        if (edges[e * 3] === index) this.neighbours.add(edges[e * 3 + 1]!);
        else if (edges[e * 3 + 1] === index) this.neighbours.add(edges[e * 3]!);
      }
    }
    this.schedule();
  }

  private nodeAt(x: number, y: number): number {
    if (!this.graph) return -1;
    let best = -1, bestD = 14 * 14;
    for (let i = 0; i < this.graph.nodes.length; i++) {
      const [sx, sy] = this.project(i);
      const d = (sx - x) ** 2 + (sy - y) ** 2;
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    return best;
  }

  private toWorld(x: number, y: number): [number, number] {
    return [(x - this.width / 2 - this.panX) / this.scale + this.width / 2, (y - this.height / 2 - this.panY) / this.scale + this.height / 2];
  }

  private bindPointer(): void {
    let drag: { index: number; x: number; y: number; px: number; py: number; moved: boolean } | null = null;
    const local = (event: PointerEvent | WheelEvent | MouseEvent) => {
      const box = this.canvas.getBoundingClientRect();
      return [event.clientX - box.left, event.clientY - box.top] as const;
    };
    const pointers = new Map<number, [number, number]>();
    let pinch: { d: number; scale: number } | null = null;
    this.canvas.addEventListener('pointerdown', (event) => {
      pointers.set(event.pointerId, [event.clientX, event.clientY]);
      if (pointers.size === 2) {
        const [a, b] = [...pointers.values()] as [[number, number], [number, number]];
        pinch = { d: Math.hypot(a[0] - b[0], a[1] - b[1]) || 1, scale: this.scale };
        drag = null;
        return;
      }
      const [x, y] = local(event);
      this.canvas.setPointerCapture?.(event.pointerId);
      drag = { index: this.nodeAt(x, y), x, y, px: this.panX, py: this.panY, moved: false };
    });
    this.canvas.addEventListener('pointermove', (event) => {
      if (pointers.has(event.pointerId)) pointers.set(event.pointerId, [event.clientX, event.clientY]);
      if (pinch && pointers.size === 2) {
        const [a, b] = [...pointers.values()] as [[number, number], [number, number]];
        this.scale = Math.max(0.1, Math.min(6, pinch.scale * (Math.hypot(a[0] - b[0], a[1] - b[1]) / pinch.d)));
        this.schedule();
        return;
      }
      if (!drag) {
        // Hovering settles after 70 ms before the neighbourhood is highlighted.
        const [hx, hy] = local(event);
        if (this.hoverTimer) clearTimeout(this.hoverTimer);
        this.hoverTimer = setTimeout(() => {
          this.hoverTimer = null;
          this.hover(this.nodeAt(hx, hy));
        }, 70);
        return;
      }
      const [x, y] = local(event);
      if (Math.hypot(x - drag.x, y - drag.y) > 3) drag.moved = true;
      if (!drag.moved) return;
      if (drag.index >= 0 && this.settings.mode === 'flat') {
        const [wx, wy] = this.toWorld(x, y);
        this.worker.postMessage({ type: 'pin', index: drag.index, x: wx, y: wy });
      } else if (drag.index < 0 || this.settings.mode === 'space') {
        if (this.settings.mode === 'space' && drag.index < 0) {
          this.yaw += (x - drag.x) * 0.005;
          this.pitch = Math.max(-1.2, Math.min(1.2, this.pitch + (y - drag.y) * 0.005));
          drag.x = x;
          drag.y = y;
        } else {
          this.panX = drag.px + x - drag.x;
          this.panY = drag.py + y - drag.y;
        }
        this.schedule();
      }
    });
    const end = (event: PointerEvent) => {
      pointers.delete(event.pointerId);
      if (pointers.size < 2) pinch = null;
      const d = drag;
      drag = null;
      if (!d) return;
      if (d.moved && d.index >= 0) this.worker.postMessage({ type: 'unpin' });
      if (!d.moved && event.type === 'pointerup') {
        if (d.index >= 0) void this.preview(d.index);
        else this.card.hidden = true;
      }
    };
    this.canvas.addEventListener('pointerleave', () => {
      if (this.hoverTimer) clearTimeout(this.hoverTimer);
      this.hoverTimer = null;
      this.hover(-1);
    });
    this.canvas.addEventListener('pointerup', end);
    this.canvas.addEventListener('pointercancel', end);
    this.canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const [x, y] = local(event);
      const next = Math.max(0.1, Math.min(6, this.scale * Math.exp(-event.deltaY * 0.0015)));
      const cx = x - this.width / 2 - this.panX, cy = y - this.height / 2 - this.panY;
      this.panX -= cx * (next / this.scale - 1);
      this.panY -= cy * (next / this.scale - 1);
      this.scale = next;
      this.schedule();
    }, { passive: false });
    this.canvas.addEventListener('dblclick', () => {
      if (this.settings.mode === 'space') {
        this.yaw = -1.05;
        this.pitch = 0.28;
        this.scale = 1;
        this.panX = this.panY = 0;
      } else {
        this.fit();
      }
      this.schedule();
    });
  }

  private fit(): void {
    const n = this.graph?.nodes.length ?? 0;
    if (!n) return;
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (let i = 0; i < n; i++) {
      minX = Math.min(minX, this.positions[i * 2]!); maxX = Math.max(maxX, this.positions[i * 2]!);
      minY = Math.min(minY, this.positions[i * 2 + 1]!); maxY = Math.max(maxY, this.positions[i * 2 + 1]!);
    }
    this.scale = Math.max(0.1, Math.min(6, Math.min((this.width - 60) / Math.max(1, maxX - minX), (this.height - 60) / Math.max(1, maxY - minY))));
    this.panX = -((minX + maxX) / 2 - this.width / 2) * this.scale;
    this.panY = -((minY + maxY) / 2 - this.height / 2) * this.scale;
  }

  private async preview(index: number): Promise<void> {
    const { t } = this.options;
    const graph = this.graph;
    if (!graph) return;
    const node = graph.nodes[index]!;
    const doc = this.doc;
    const line = (cls: string, text: string) => {
      const el = doc.createElement('div');
      el.className = cls;
      el.textContent = text;
      return el;
    };
    const neighbours: string[] = [];
    for (let e = 0; e * 3 < graph.edges.length; e++) {
      const a = graph.edges[e * 3]!, b = graph.edges[e * 3 + 1]!;
      if (a === index) neighbours.push(graph.nodes[b]!.label);
      else if (b === index) neighbours.push(graph.nodes[a]!.label);
    }
    const open = doc.createElement('button');
    open.type = 'button';
    open.className = 'gg-open';
    open.textContent = t('打开笔记', 'Open note');
    open.addEventListener('click', () => this.options.open(node.path));
    const date = (ms: number) => (ms ? new Date(ms).toLocaleString() : '—');
    this.card.replaceChildren(
      line('gg-card-kicker', t('笔记预览', 'Note preview')),
      line('gg-card-title', node.label),
      line('gg-card-path', node.path),
      line('gg-card-tags', node.tags.map((tag) => `#${tag}`).join(' ')),
      line('gg-card-excerpt', this.options.data.excerpt ? await this.options.data.excerpt(node.path).catch(() => '') : ''),
      line('gg-card-links', neighbours.slice(0, 12).join(' · ')),
      line('gg-card-times', `${date(node.ctime)} · ${date(node.mtime)}`),
      open,
    );
    this.card.hidden = false;
  }

  private settingsButton(): HTMLElement {
    const { t } = this.options;
    const doc = this.doc;
    const wrap = doc.createElement('div');
    wrap.className = 'gg-settings';
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'gg-settings-button';
    button.title = t('图谱设置', 'Graph settings');
    button.setAttribute('aria-label', button.title);
    button.textContent = '⚙';
    const panel = doc.createElement('div');
    panel.className = 'gg-settings-panel';
    panel.hidden = true;
    button.addEventListener('click', () => {
      panel.hidden = !panel.hidden;
    });
    const store = (key: string, value: string) => {
      try {
        this.options.storage.setItem(key, value);
      } catch {
        // Storage full or blocked: the setting holds for this view only.
      }
      this.settings = readGraphSettings(this.options.storage);
    };
    const row = (label: string, control: HTMLElement) => panel.append(settingRow(doc, label, control));
    const select = (options: [string, string][], value: string, change: (v: string) => void) => settingSelect(doc, options, value, change);
    const check = (value: boolean, change: (on: boolean) => void) => settingCheck(doc, value, change);
    const s = this.settings;
    row(t('布局', 'Layout'), select([['grouped', t('社区', 'Clustered')], ['network', t('网络', 'Network')], ['space', t('3D 星空', '3D space')]], s.mode === 'space' ? 'space' : s.layout, (v) => {
      if (v === 'space') store(GRAPH_KEYS.mode, 'space');
      else {
        store(GRAPH_KEYS.mode, 'flat');
        store(GRAPH_KEYS.layout, v);
        this.worker.postMessage({ type: 'style', layout: v as GraphLayout });
      }
      this.schedule();
    }));
    const compact = compactSlider(doc, s.compact, (value) => {
      store(GRAPH_KEYS.compact, String(value));
      this.worker.postMessage({ type: 'compact', value });
    });
    row(t('紧凑度', 'Compactness'), compact);
    row(t('孤立笔记', 'Orphans'), check(s.orphans, (on) => {
      store(GRAPH_KEYS.orphans, on ? '1' : '0');
      void this.load();
    }));
    row(t('附件', 'Attachments'), check(s.attachments, (on) => {
      store(GRAPH_KEYS.attachments, on ? '1' : '0');
      void this.load();
    }));
    row(t('标签', 'Labels'), check(s.labels, (on) => {
      store(GRAPH_KEYS.labels, on ? '1' : '0');
      this.schedule();
    }));
    row(t('3D 流动', '3D flow'), select([['auto', t('自动', 'Auto')], ['full', t('完整', 'Full')], ['low', t('省电（30fps）', 'Power saver (30fps)')], ['off', t('关闭', 'Off')]], s.flow, (v) => {
      store(GRAPH_KEYS.flow, v);
      this.schedule();
    }));
    const share = doc.createElement('button');
    share.type = 'button';
    share.className = 'gg-share';
    share.textContent = t('生成分享图', 'Create share card');
    share.addEventListener('click', () => this.shareCard());
    panel.append(share);
    wrap.append(button, panel);
    return wrap;
  }

  /** Saves the current drawing as a PNG. */
  private shareCard(): void {
    this.draw();
    this.canvas.toBlob((blob) => {
      if (!blob) return;
      const url = URL.createObjectURL(blob);
      const a = this.doc.createElement('a');
      a.href = url;
      a.download = 'graph.png';
      a.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    }, 'image/png');
  }
}

/** A labelled row of the graph settings panel. */
function settingRow(doc: Document, label: string, control: HTMLElement): HTMLElement {
  const row = el(doc, 'label', 'gg-row');
  row.append(el(doc, 'span', undefined, label), control);
  return row;
}

function settingSelect(doc: Document, options: [string, string][], value: string, change: (v: string) => void): HTMLSelectElement {
  const s = doc.createElement('select');
  for (const [v, label] of options) {
    const option = doc.createElement('option');
    option.value = v;
    option.textContent = label;
    option.selected = v === value;
    s.append(option);
  }
  s.addEventListener('change', () => change(s.value));
  return s;
}

function settingCheck(doc: Document, value: boolean, change: (on: boolean) => void): HTMLInputElement {
  const c = doc.createElement('input');
  c.type = 'checkbox';
  c.checked = value;
  c.addEventListener('change', () => change(c.checked));
  return c;
}

/** The compactness slider (0 to 100) with its percentage shown beside it. */
function compactSlider(doc: Document, value: number, change: (value: number) => void): HTMLElement {
  const slider = doc.createElement('input');
  slider.type = 'range';
  slider.min = '0';
  slider.max = '100';
  slider.value = String(value);
  const percent = doc.createElement('output');
  percent.textContent = `${value}%`;
  slider.addEventListener('input', () => {
    percent.textContent = `${slider.value}%`;
    change(Number(slider.value));
  });
  const compact = doc.createElement('span');
  compact.append(slider, percent);
  return compact;
}
