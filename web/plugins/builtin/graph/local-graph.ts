// The local graph's model: the open note with its links both ways, cut to 60 nodes, and the small
// force layout that runs on animation frames in the panel.

export interface LocalNode { path: string; degree: number; centre: boolean; x: number; y: number; vx: number; vy: number; r: number }
export interface LocalEdge { from: string; to: string; count: number }
export interface LocalData { nodes: LocalNode[]; edges: LocalEdge[]; cut: number | null }

export const MAX_LOCAL_NODES = 60;
const GOLDEN = 2.399963;

/** Pairs counted once with their counts added (at least 1 each); hidden file types left out. */
export function localGraph(path: string, links: readonly LocalEdge[], hidden: (path: string) => boolean): LocalData {
  const pairs = new Map<string, LocalEdge>();
  for (const link of links) {
    if (link.from === link.to || hidden(link.from) || hidden(link.to)) continue;
    if (link.from !== path && link.to !== path) continue;
    const key = `${link.from}\u0000${link.to}`;
    const known = pairs.get(key);
    if (known) known.count += Math.max(1, link.count);
    else pairs.set(key, { from: link.from, to: link.to, count: Math.max(1, link.count) });
  }
  const degree = new Map<string, number>([[path, 0]]);
  for (const e of pairs.values()) {
    degree.set(e.from, (degree.get(e.from) ?? 0) + 1);
    degree.set(e.to, (degree.get(e.to) ?? 0) + 1);
  }
  const others = [...degree.keys()].filter((p) => p !== path).sort((a, b) => degree.get(b)! - degree.get(a)! || (a < b ? -1 : 1));
  const kept = [path, ...others].slice(0, MAX_LOCAL_NODES);
  const keep = new Set(kept);
  const nodes = kept.map((p) => {
    const d = degree.get(p)!;
    return { path: p, degree: d, centre: p === path, x: 0, y: 0, vx: 0, vy: 0, r: p === path ? 8 : 4.5 + 0.7 * Math.min(d, 6) };
  });
  const edges = [...pairs.values()].filter((e) => keep.has(e.from) && keep.has(e.to));
  return { nodes, edges, cut: others.length + 1 > MAX_LOCAL_NODES ? MAX_LOCAL_NODES : null };
}

/** Labels show 16 characters at most (15 and "…"). */
export function shortLabel(text: string): string {
  const chars = [...text];
  return chars.length > 16 ? `${chars.slice(0, 15).join('')}…` : text;
}

/** Estimated width: 11 px per unit plus 8; CJK and full-width characters count 1.05, others 0.6; at most 160. */
export function labelWidth(text: string): number {
  let units = 0;
  for (const ch of text) units += /[\u1100-\u11ff\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef]|[\u{20000}-\u{2fa1f}]/u.test(ch) ? 1.05 : 0.6;
  return Math.min(160, units * 11 + 8);
}

/** Start positions: remembered ones clamped inside, else the open note in the middle and a golden-angle spiral. */
export function placeLocal(data: LocalData, width: number, height: number, remembered: ReadonlyMap<string, readonly [number, number]>): void {
  const cx = width / 2, cy = height / 2;
  data.nodes.forEach((node, i) => {
    const known = remembered.get(node.path);
    if (known) {
      node.x = Math.max(18, Math.min(width - 18, known[0]));
      node.y = Math.max(18, Math.min(height - 18, known[1]));
      return;
    }
    if (node.centre) {
      node.x = cx;
      node.y = cy;
      return;
    }
    const r = Math.min(0.38 * Math.min(width, height), 30 + Math.sqrt(i) * 0.14 * width);
    node.x = cx + Math.cos(i * GOLDEN) * r;
    node.y = cy + Math.sin(i * GOLDEN) * r * 0.86;
  });
}

/** One animation frame of the layout; answers the largest movement. */
export function stepLocal(data: LocalData, width: number, height: number, alpha: number, dragged: string | null): number {
  const nodes = data.nodes;
  const byPath = new Map(nodes.map((n) => [n.path, n]));
  const strength = 900 + 1.5 * width;
  for (let i = 0; i < nodes.length; i++) {
    for (let j = i + 1; j < nodes.length; j++) {
      const a = nodes[i]!, b = nodes[j]!;
      let dx = a.x - b.x, dy = a.y - b.y;
      let d2 = dx * dx + dy * dy;
      if (d2 === 0) {
        dx = 0.5;
        dy = 0.5 * (j - i);
        d2 = dx * dx + dy * dy;
      }
      const d = Math.sqrt(d2);
      if (d >= 250) continue;
      let f = (strength * alpha) / Math.max(64, d2);
      const overlap = a.r + b.r + 6 - d;
      if (overlap > 0) f += 0.42 * overlap * alpha;
      const ux = dx / d, uy = dy / d;
      a.vx += ux * f; a.vy += uy * f;
      b.vx -= ux * f; b.vy -= uy * f;
    }
  }
  const target = Math.max(76, Math.min(150, width * (nodes.length > 6 ? 0.34 : 0.42)));
  for (const e of data.edges) {
    const a = byPath.get(e.from), b = byPath.get(e.to);
    if (!a || !b) continue;
    const dx = b.x - a.x, dy = b.y - a.y;
    const d = Math.sqrt(dx * dx + dy * dy) || 1;
    const f = 0.02 * (d - target) * alpha;
    a.vx += (dx / d) * f; a.vy += (dy / d) * f;
    b.vx -= (dx / d) * f; b.vy -= (dy / d) * f;
  }
  let moved = 0;
  for (const node of nodes) {
    const pull = (node.centre ? 0.009 : 0.0018) * alpha;
    node.vx = (node.vx + (width / 2 - node.x) * pull) * 0.87;
    node.vy = (node.vy + (height / 2 - node.y) * pull) * 0.87;
    if (node.path === dragged) continue;
    const x = Math.max(14, Math.min(width - 14, node.x + node.vx));
    const y = Math.max(14, Math.min(height - 14, node.y + node.vy));
    moved = Math.max(moved, Math.hypot(x - node.x, y - node.y));
    node.x = x;
    node.y = y;
  }
  return moved;
}

/** Whether the loop stops after a frame at `alpha` with this largest movement. */
export function localSettled(alpha: number, moved: number, dragging: boolean): boolean {
  if (dragging) return false;
  return alpha <= 0.04 || moved < 0.06 || (moved < 0.28 && alpha < 0.2);
}

/** Labels that fit, by priority: hovered, open note, then degree; overlapping ones are hidden. */
export function visibleLabels(nodes: readonly LocalNode[], width: number, hovered: string | null, label: (n: LocalNode) => string): Map<string, { x: number; y: number; anchor: 'start' | 'end' }> {
  const order = [...nodes].sort((a, b) => Number(b.path === hovered) - Number(a.path === hovered) || Number(b.centre) - Number(a.centre) || b.degree - a.degree);
  const placed: { x0: number; x1: number; y0: number; y1: number }[] = [];
  const out = new Map<string, { x: number; y: number; anchor: 'start' | 'end' }>();
  for (const node of order) {
    const w = labelWidth(label(node));
    const right = node.x + node.r + 4 + w <= width;
    const x0 = right ? node.x + node.r + 4 : node.x - node.r - 4 - w;
    const box = { x0, x1: x0 + w, y0: node.y - 8, y1: node.y + 8 };
    if (placed.some((p) => p.x0 < box.x1 && box.x0 < p.x1 && p.y0 < box.y1 && box.y0 < p.y1)) continue;
    placed.push(box);
    out.set(node.path, { x: right ? box.x0 : box.x1, y: node.y, anchor: right ? 'start' : 'end' });
  }
  return out;
}
