// A drawn SVG (an image, not a part of the page) sees neither the page's CSS variables nor,
// in every rasteriser, `color-mix()`. Diagrams use both: presentation attributes such as
// `fill="var(--_node-fill)"`, whose value is defined in the SVG's own style element as a
// `color-mix()` of the theme colours. This resolves them to plain colours before drawing.

type Rgba = [number, number, number, number];

const NAMED: Record<string, Rgba> = {
  transparent: [0, 0, 0, 0], white: [255, 255, 255, 1], black: [0, 0, 0, 1], red: [255, 0, 0, 1],
  green: [0, 128, 0, 1], blue: [0, 0, 255, 1], gray: [128, 128, 128, 1], grey: [128, 128, 128, 1],
};

const VAR = /var\(\s*(--[\w-]+)\s*(?:,\s*((?:[^()]|\((?:[^()]|\([^()]*\))*\))*))?\)/g;
const MIX = /color-mix\(\s*in\s+srgb\s*,((?:[^()]|\([^()]*\))*)\)/gi;

/** A colour as red, green, blue (0–255) and alpha (0–1), or null for what is not one. */
export function parseColor(text: string): Rgba | null {
  const value = text.trim().toLowerCase();
  if (NAMED[value]) return [...NAMED[value]!];
  const hex = /^#([0-9a-f]{3,8})$/.exec(value)?.[1];
  if (hex && [3, 4, 6, 8].includes(hex.length)) {
    const full = hex.length <= 4 ? [...hex].map((c) => c + c).join('') : hex;
    const n = (i: number) => parseInt(full.slice(i * 2, i * 2 + 2), 16);
    return [n(0), n(1), n(2), full.length === 8 ? n(3) / 255 : 1];
  }
  const rgb = /^rgba?\(\s*([\d.]+%?)[\s,]+([\d.]+%?)[\s,]+([\d.]+%?)(?:\s*[,/]\s*([\d.]+%?))?\s*\)$/.exec(value);
  if (rgb) {
    const channel = (part: string) => (part.endsWith('%') ? (parseFloat(part) * 255) / 100 : parseFloat(part));
    const alpha = rgb[4] === undefined ? 1 : rgb[4].endsWith('%') ? parseFloat(rgb[4]) / 100 : parseFloat(rgb[4]);
    return [channel(rgb[1]!), channel(rgb[2]!), channel(rgb[3]!), alpha];
  }
  return null;
}

function formatColor([r, g, b, a]: Rgba): string {
  const hex = (n: number) => Math.round(Math.min(255, Math.max(0, n))).toString(16).padStart(2, '0');
  const base = `#${hex(r)}${hex(g)}${hex(b)}`;
  return a >= 1 ? base : `rgba(${Math.round(r)},${Math.round(g)},${Math.round(b)},${Math.round(a * 1000) / 1000})`;
}

function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === ',' && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((part) => part.trim());
}

/** `color-mix(in srgb, a p%, b q%)` as a plain colour (premultiplied, as CSS mixes); null when a part is no colour. */
export function mixColors(args: string): string | null {
  const parts = splitTopLevel(args);
  if (parts.length !== 2) return null;
  const read = (part: string) => {
    const m = /^(.*?)(?:\s+([\d.]+)%)?$/.exec(part)!;
    const pct = /^([\d.]+)%\s+(.*)$/.exec(part);
    return pct ? { color: parseColor(pct[2]!), pct: parseFloat(pct[1]!) } : { color: parseColor(m[1]!), pct: m[2] === undefined ? NaN : parseFloat(m[2]) };
  };
  const a = read(parts[0]!);
  const b = read(parts[1]!);
  if (!a.color || !b.color) return null;
  let p1 = a.pct;
  let p2 = b.pct;
  if (Number.isNaN(p1) && Number.isNaN(p2)) p1 = p2 = 50;
  else if (Number.isNaN(p1)) p1 = 100 - p2;
  else if (Number.isNaN(p2)) p2 = 100 - p1;
  const sum = p1 + p2;
  if (!(sum > 0)) return null;
  const scale = Math.min(1, sum / 100);
  const w1 = p1 / sum;
  const w2 = p2 / sum;
  const alpha = a.color[3] * w1 + b.color[3] * w2;
  const channel = (i: number) => (alpha > 0 ? (a.color![i]! * a.color![3] * w1 + b.color![i]! * b.color![3] * w2) / alpha : 0);
  return formatColor([channel(0), channel(1), channel(2), alpha * scale]);
}

/** The custom properties an SVG defines on itself: its root `style` attribute and `svg { … }` rules of its style elements. */
function ownVariables(svg: string): Map<string, string> {
  const vars = new Map<string, string>();
  const declarations = (text: string) => {
    for (const m of text.matchAll(/(--[\w-]+)\s*:\s*((?:[^;(){}]|\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\))+)/g)) vars.set(m[1]!, m[2]!.trim());
  };
  for (const block of svg.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/gi)) {
    for (const rule of block[1]!.matchAll(/(?:^|[}\s])(?::root|svg)\s*\{([^}]*)\}/g)) declarations(rule[1]!);
  }
  const root = /<svg\b[^>]*?\sstyle\s*=\s*"([^"]*)"/i.exec(svg);
  if (root) declarations(root[1]!.replace(/&quot;/g, '"'));
  return vars;
}

/**
 * Resolves a CSS value: variables from `vars` (then their fallbacks), then `color-mix()` of
 * plain colours, repeated while anything changed.
 */
export function resolveValue(value: string, vars: ReadonlyMap<string, string>): string {
  let out = value;
  for (let pass = 0; pass < 12; pass++) {
    const before = out;
    out = out.replace(VAR, (_m, name: string, fallback?: string) => vars.get(name) ?? (fallback ?? '').trim());
    out = out.replace(MIX, (whole, args: string) => (args.includes('var(') || /color-mix/i.test(args) ? whole : mixColors(args) ?? whole));
    if (out === before) break;
  }
  return out;
}

/**
 * SVG markup with every `var()` and `color-mix()` in its attributes and style text replaced by
 * plain values. `theme` gives the page's theme variables (they win over none: the SVG's own
 * definitions are read on top of them). Outside imports (web fonts) are dropped.
 */
export function resolveSvgColors(svg: string, theme: Readonly<Record<string, string>> = {}): string {
  const vars = new Map<string, string>(Object.entries(theme));
  for (const [name, value] of ownVariables(svg)) vars.set(name, value);
  for (const [name, value] of vars) vars.set(name, resolveValue(value, new Map([...vars].filter(([key]) => key !== name))));
  const noImports = svg.replace(/@import\s+url\([^)]*\)\s*;?/gi, '');
  return noImports
    .replace(/(<style[^>]*>)([\s\S]*?)(<\/style>)/gi, (_m, open: string, css: string, close: string) => open + resolveValue(css, vars) + close)
    .replace(/(\s[\w:-]+\s*=\s*")([^"]*(?:var\(|color-mix\()[^"]*)(")/gi, (_m, start: string, value: string, end: string) => start + resolveValue(value, vars) + end);
}

/** Width and height of an SVG's markup: its width and height attributes, else its view box. */
function svgBox(svg: Element): { width: number; height: number } | null {
  const number = (name: string) => {
    const value = parseFloat(svg.getAttribute(name) ?? '');
    return Number.isFinite(value) && value > 0 && !/%/.test(svg.getAttribute(name) ?? '') ? value : null;
  };
  const width = number('width');
  const height = number('height');
  if (width && height) return { width, height };
  const box = (svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  if (box.length !== 4 || !(box[2]! > 0 && box[3]! > 0)) return null;
  if (width) return { width, height: (width * box[3]!) / box[2]! };
  return { width: box[2]!, height: box[3]! };
}

/**
 * Every drawn diagram of the tree as one picture (an SVG image with its colours resolved): a
 * paginator then moves it whole, where it would otherwise break the drawing's inside across
 * two pages. `themed` gives the copy of an SVG with the current diagram colours written in.
 */
export function diagramsAsPictures(root: ParentNode, themed: (svg: SVGSVGElement) => SVGSVGElement): void {
  for (const svg of Array.from(root.querySelectorAll<SVGSVGElement>('.md-diagram svg'))) {
    if (svg.parentElement?.closest('svg')) continue;
    const box = svgBox(svg);
    const copy = themed(svg);
    if (!copy.getAttribute('xmlns')) copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
    const img = svg.ownerDocument.createElement('img');
    img.className = 'md-diagram-picture';
    img.alt = Array.from(svg.querySelectorAll('text'), (text) => text.textContent ?? '').join(' ').replace(/\s+/g, ' ').trim().slice(0, 200);
    img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(resolveSvgColors(new XMLSerializer().serializeToString(copy)))}`;
    if (box) {
      img.width = Math.round(box.width);
      img.height = Math.round(box.height);
    }
    img.style.maxWidth = '100%';
    img.style.height = 'auto';
    svg.replaceWith(img);
  }
}
