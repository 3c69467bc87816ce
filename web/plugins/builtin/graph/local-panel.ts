// The local graph panel: the open note with its links both ways as an SVG, laid out on animation
// frames, with hover highlighting, dragging, pan and zoom.
import type { ActiveMembers, MetaMembers } from '../sdk-members';
import type { Texts } from './communities';
import { localGraph, localSettled, placeLocal, shortLabel, stepLocal, visibleLabels, type LocalData, type LocalEdge, type LocalNode } from './local-graph';

const SVG = 'http://www.w3.org/2000/svg';
const REDRAW_DELAY = 250;
const HOVER_DELAY = 70;

export interface LocalPanelOptions {
  meta: Pick<MetaMembers, 'outgoing' | 'backlinks' | 'onChange'>;
  active: Pick<ActiveMembers, 'path' | 'onPathChange' | 'onChange'>;
  t: Texts;
  hidden(path: string): boolean;
  open(path: string): void;
  /** Animation frames; a test passes its own. */
  frame?(callback: () => void): number;
  cancelFrame?(id: number): void;
}

const labelOf = (path: string) => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');
const linkKey = (rows: readonly LocalEdge[]) => rows.filter((r) => r.count > 0).map((r) => `${r.from}>${r.to}:${r.count}`).sort().join('|');
const LINK_SYNTAX = /\[\[|\]\(|<[a-z]+:/i;

export class LocalGraphPanel {
  readonly element: HTMLElement;
  private readonly svg: SVGSVGElement;
  private readonly note: HTMLElement;
  private readonly remembered = new Map<string, readonly [number, number]>();
  private data: LocalData | null = null;
  private drawnOutgoing = '';
  private frameId = 0;
  private alpha = 1;
  private dragged: string | null = null;
  private hovered: string | null = null;
  private hoverTimer: ReturnType<typeof setTimeout> | null = null;
  private redrawTimer: ReturnType<typeof setTimeout> | null = null;
  private scale = 1;
  private panX = 0;
  private panY = 0;
  private width = 200;
  private height = 240;
  private readonly off: (() => void)[] = [];
  private readonly win: Window;

  constructor(private readonly doc: Document, private readonly options: LocalPanelOptions) {
    this.win = doc.defaultView!;
    this.element = doc.createElement('div');
    this.element.className = 'velk-local-graph';
    this.svg = doc.createElementNS(SVG, 'svg');
    this.svg.classList.add('velk-local-graph-svg');
    this.note = doc.createElement('div');
    this.note.className = 'velk-graph-note';
    this.element.append(this.svg, this.note);
    this.off.push(options.active.onPathChange(() => this.refresh()));
    this.off.push(options.meta.onChange(() => this.later()));
    this.off.push(options.active.onChange((text) => void this.textChanged(text)));
    const onFilter = () => this.refresh();
    this.win.addEventListener('velk:type-filter', onFilter);
    this.off.push(() => this.win.removeEventListener('velk:type-filter', onFilter));
    this.bindPointer();
  }

  destroy(): void {
    for (const off of this.off.splice(0)) off();
    this.stop();
    if (this.redrawTimer) clearTimeout(this.redrawTimer);
    if (this.hoverTimer) clearTimeout(this.hoverTimer);
    this.element.remove();
  }

  private later(): void {
    if (this.redrawTimer) clearTimeout(this.redrawTimer);
    this.redrawTimer = setTimeout(() => {
      this.redrawTimer = null;
      void this.refresh();
    }, REDRAW_DELAY);
  }

  private async textChanged(text: string): Promise<void> {
    if (!this.data && !LINK_SYNTAX.test(text)) return;
    const path = this.options.active.path();
    if (!path) return;
    const rows = await this.options.meta.outgoing(path);
    const next = linkKey(rows.filter((r) => r.resolved).map((r) => ({ from: path, to: r.path, count: r.count })));
    if (next !== this.drawnOutgoing) this.later();
  }

  private async links(path: string): Promise<LocalEdge[]> {
    const [out, back] = await Promise.all([this.options.meta.outgoing(path), this.options.meta.backlinks(path)]);
    const rows: LocalEdge[] = out.filter((r) => r.resolved).map((r) => ({ from: path, to: r.path, count: r.count }));
    this.drawnOutgoing = linkKey(rows);
    return [...rows, ...back.map((r) => ({ from: r.path, to: path, count: r.count }))];
  }

  /** Reads the links of the open note and draws them. */
  async refresh(): Promise<void> {
    const { t } = this.options;
    const path = this.options.active.path();
    this.stop();
    this.measure();
    if (!path) {
      this.data = null;
      this.showMessage(t('没有打开的文档', 'No document is open'));
      return;
    }
    const data = localGraph(path, await this.links(path), this.options.hidden);
    if (data.nodes.length < 2) {
      this.data = null;
      this.showMessage(t('当前文档没有链接。', 'This document has no links.'));
      return;
    }
    this.data = data;
    this.note.textContent = data.cut ? t(`只画了前 ${data.cut} 个节点`, `Only the first ${data.cut} nodes are drawn`) : '';
    this.note.hidden = !data.cut;
    placeLocal(data, this.width, this.height, this.remembered);
    this.alpha = 1;
    this.draw();
    this.run();
  }

  private measure(): void {
    const box = this.element.parentElement?.getBoundingClientRect();
    this.width = Math.max(200, Math.round(box?.width ?? 0));
    this.height = Math.max(240, Math.round(box?.height ?? 0));
    this.svg.setAttribute('width', String(this.width));
    this.svg.setAttribute('height', String(this.height));
    this.svg.setAttribute('viewBox', `0 0 ${this.width} ${this.height}`);
  }

  private showMessage(text: string): void {
    this.svg.replaceChildren();
    this.note.hidden = false;
    this.note.textContent = text;
  }

  private run(): void {
    const frame = this.options.frame ?? ((cb) => this.win.requestAnimationFrame(cb));
    const tick = () => {
      const data = this.data;
      if (!data) return;
      const moved = stepLocal(data, this.width, this.height, this.alpha, this.dragged);
      this.alpha *= 0.972;
      this.draw();
      if (localSettled(this.alpha, moved, this.dragged !== null)) {
        this.frameId = 0;
        for (const node of data.nodes) this.remembered.set(node.path, [node.x, node.y]);
        return;
      }
      this.frameId = frame(tick);
    };
    this.frameId = frame(tick);
  }

  private stop(): void {
    if (!this.frameId) return;
    (this.options.cancelFrame ?? ((id) => this.win.cancelAnimationFrame(id)))(this.frameId);
    this.frameId = 0;
  }

  private neighbours(path: string): Set<string> {
    const set = new Set([path]);
    for (const e of this.data?.edges ?? []) {
      if (e.from === path) set.add(e.to);
      if (e.to === path) set.add(e.from);
    }
    return set;
  }

  private draw(): void {
    const data = this.data;
    if (!data) return;
    const doc = this.doc;
    const byPath = new Map(data.nodes.map((n) => [n.path, n]));
    const lit = this.hovered ? this.neighbours(this.hovered) : null;
    const root = doc.createElementNS(SVG, 'g');
    root.setAttribute('transform', `translate(${this.panX} ${this.panY}) scale(${this.scale})`);
    data.edges.forEach((e, i) => {
      const a = byPath.get(e.from), b = byPath.get(e.to);
      if (!a || !b) return;
      const mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
      const dx = b.x - a.x, dy = b.y - a.y;
      const len = Math.hypot(dx, dy) || 1;
      const bend = Math.min(9, len * 0.07) * (i % 2 ? -1 : 1);
      const path = doc.createElementNS(SVG, 'path');
      path.setAttribute('d', `M${a.x.toFixed(1)},${a.y.toFixed(1)} Q${(mx - (dy / len) * bend).toFixed(1)},${(my + (dx / len) * bend).toFixed(1)} ${b.x.toFixed(1)},${b.y.toFixed(1)}`);
      path.setAttribute('class', 'lg-edge');
      path.setAttribute('stroke-width', String(1 + 0.35 * Math.min(e.count - 1, 2)));
      if (lit) path.classList.toggle(lit.has(e.from) && lit.has(e.to) && (e.from === this.hovered || e.to === this.hovered) ? 'is-lit' : 'is-dim', true);
      root.append(path);
    });
    const labels = visibleLabels(data.nodes, this.width, this.hovered, (n) => shortLabel(labelOf(n.path)));
    for (const node of data.nodes) root.append(this.nodeElement(node, lit, labels.get(node.path)));
    this.svg.replaceChildren(root);
  }

  private nodeElement(node: LocalNode, lit: Set<string> | null, label: { x: number; y: number; anchor: 'start' | 'end' } | undefined): SVGGElement {
    const doc = this.doc;
    const g = doc.createElementNS(SVG, 'g');
    g.setAttribute('class', `lg-node${node.centre ? ' is-current' : ''}${lit ? (lit.has(node.path) ? ' is-lit' : ' is-dim') : ''}`);
    g.dataset.path = node.path;
    const hit = doc.createElementNS(SVG, 'circle');
    hit.setAttribute('class', 'lg-hit');
    hit.setAttribute('cx', node.x.toFixed(1));
    hit.setAttribute('cy', node.y.toFixed(1));
    hit.setAttribute('r', String(Math.max(14, node.r + 9)));
    g.append(hit);
    if (node.centre) {
      const halo = doc.createElementNS(SVG, 'circle');
      halo.setAttribute('class', 'lg-halo');
      halo.setAttribute('cx', node.x.toFixed(1));
      halo.setAttribute('cy', node.y.toFixed(1));
      halo.setAttribute('r', String(node.r + 5));
      g.append(halo);
    }
    const dot = doc.createElementNS(SVG, 'circle');
    dot.setAttribute('class', 'lg-dot');
    dot.setAttribute('cx', node.x.toFixed(1));
    dot.setAttribute('cy', node.y.toFixed(1));
    dot.setAttribute('r', node.r.toFixed(1));
    g.append(dot);
    const title = doc.createElementNS(SVG, 'title');
    title.textContent = node.path;
    g.append(title);
    if (label) {
      const text = doc.createElementNS(SVG, 'text');
      text.setAttribute('x', label.x.toFixed(1));
      text.setAttribute('y', (label.y + 4).toFixed(1));
      text.setAttribute('text-anchor', label.anchor);
      text.textContent = shortLabel(labelOf(node.path));
      g.append(text);
    }
    return g;
  }

  private toLocal(event: PointerEvent | WheelEvent): [number, number] {
    const box = this.svg.getBoundingClientRect();
    return [(event.clientX - box.left - this.panX) / this.scale, (event.clientY - box.top - this.panY) / this.scale];
  }

  private bindPointer(): void {
    let panning: { x: number; y: number; px: number; py: number } | null = null;
    let moved = false;
    const pointers = new Map<number, [number, number]>();
    let pinch: { d: number; scale: number } | null = null;
    this.svg.addEventListener('pointerdown', (event) => {
      pointers.set(event.pointerId, [event.clientX, event.clientY]);
      if (pointers.size === 2) {
        const [a, b] = [...pointers.values()] as [[number, number], [number, number]];
        pinch = { d: Math.hypot(a[0] - b[0], a[1] - b[1]) || 1, scale: this.scale };
        return;
      }
      moved = false;
      const path = (event.target as Element).closest?.('.lg-node')?.getAttribute('data-path') ?? null;
      this.svg.setPointerCapture?.(event.pointerId);
      if (path) {
        this.dragged = path;
        this.alpha = Math.max(this.alpha, 0.3);
        if (!this.frameId) this.run();
      } else {
        panning = { x: event.clientX, y: event.clientY, px: this.panX, py: this.panY };
      }
    });
    this.svg.addEventListener('pointermove', (event) => {
      if (pointers.has(event.pointerId)) pointers.set(event.pointerId, [event.clientX, event.clientY]);
      if (pinch && pointers.size === 2) {
        const [a, b] = [...pointers.values()] as [[number, number], [number, number]];
        this.scale = Math.max(0.35, Math.min(2.8, pinch.scale * (Math.hypot(a[0] - b[0], a[1] - b[1]) / pinch.d)));
        this.draw();
        return;
      }
      if (this.dragged) {
        const node = this.data?.nodes.find((n) => n.path === this.dragged);
        if (node) {
          [node.x, node.y] = this.toLocal(event);
          moved = true;
        }
        return;
      }
      if (panning) {
        this.panX = panning.px + event.clientX - panning.x;
        this.panY = panning.py + event.clientY - panning.y;
        moved = true;
        this.draw();
        return;
      }
      const path = (event.target as Element).closest?.('.lg-node')?.getAttribute('data-path') ?? null;
      if (path === this.hovered) return;
      if (this.hoverTimer) clearTimeout(this.hoverTimer);
      this.hoverTimer = setTimeout(() => {
        this.hovered = path;
        this.draw();
      }, HOVER_DELAY);
    });
    const end = (event: PointerEvent) => {
      pointers.delete(event.pointerId);
      if (pointers.size < 2) pinch = null;
      const path = this.dragged;
      this.dragged = null;
      panning = null;
      if (path && !moved && event.type === 'pointerup') this.options.open(path);
    };
    this.svg.addEventListener('pointerup', end);
    this.svg.addEventListener('pointercancel', end);
    this.svg.addEventListener('wheel', (event) => {
      event.preventDefault();
      const [x, y] = this.toLocal(event);
      const next = Math.max(0.35, Math.min(2.8, this.scale * Math.exp(-event.deltaY * 0.0015)));
      this.panX += x * (this.scale - next);
      this.panY += y * (this.scale - next);
      this.scale = next;
      this.draw();
    }, { passive: false });
  }
}
