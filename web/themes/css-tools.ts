// Reading theme CSS: cleaning, which rules apply in a mode, custom-property values and
// `var()` resolution. Shared by the adapter, the swatches and the fallback block.
import postcss, { type AtRule, type ChildNode, type Container, type Root, type Rule } from 'postcss';

export type { ThemeMode } from './theme-record';
import type { ThemeMode } from './theme-record';

const INCLUDE_WHEN_EXPORT = /@include-when-export\b[^;]*;?/gi;
const IMPORT_URL = /@import\s+url\(\s*(['"]?)(.*?)\1\s*\)[^;]*;?/gi;

/** Drops `@include-when-export` statements and `@import url()` of anything but https. */
export function cleanThemeCss(css: string): string {
  return css
    .replace(INCLUDE_WHEN_EXPORT, '')
    .replace(IMPORT_URL, (statement, _quote: string, address: string) =>
      address.trim().toLowerCase().startsWith('https:') ? statement : '');
}

export function parseCss(css: string): Root {
  return postcss.parse(css);
}

const DARK_MARKER = /\.theme-dark\b|\[\s*data-appearance\s*=\s*(['"]?)dark\1\s*\]/i;
const LIGHT_MARKER = /\.theme-light\b|\[\s*data-appearance\s*=\s*(['"]?)light\1\s*\]/i;

/** The mode a selector is limited to by its markers, or null when it applies in both. */
export function selectorMode(selector: string): ThemeMode | null {
  const dark = DARK_MARKER.test(selector);
  const light = LIGHT_MARKER.test(selector);
  if (dark && !light) return 'dark';
  if (light && !dark) return 'light';
  return null;
}

export function selectorAppliesIn(selector: string, mode: ThemeMode): boolean {
  const only = selectorMode(selector);
  return only === null || only === mode;
}

/** True for media queries that target print only. */
export function isPrintOnly(params: string): boolean {
  const queries = params.split(',').map((q) => q.trim().toLowerCase());
  return queries.length > 0 && queries.every((q) => /\bprint\b/.test(q) && !/\b(screen|all)\b/.test(q));
}

/** The mode a `prefers-color-scheme` query asks for, or null. */
export function mediaScheme(params: string): ThemeMode | null {
  const match = /prefers-color-scheme\s*:\s*(dark|light)/i.exec(params);
  return match ? (match[1]!.toLowerCase() as ThemeMode) : null;
}

/** Whether an at-rule's body counts in a mode: no print-only media, no other mode's scheme. */
export function atRuleAppliesIn(rule: AtRule, mode: ThemeMode): boolean {
  const name = rule.name.toLowerCase();
  if (name === 'media') {
    if (isPrintOnly(rule.params)) return false;
    const scheme = mediaScheme(rule.params);
    return scheme === null || scheme === mode;
  }
  return name === 'supports' || name === 'layer' || name === 'container';
}

/** Calls `visit` for every style rule that applies in the mode, nested ones included. */
export function eachRuleIn(container: Container, mode: ThemeMode, visit: (rule: Rule) => void): void {
  container.each((node: ChildNode) => {
    if (node.type === 'rule') {
      if (!selectorAppliesIn(node.selector, mode)) return;
      visit(node);
      eachRuleIn(node, mode, visit);
    } else if (node.type === 'atrule' && atRuleAppliesIn(node, mode)) {
      eachRuleIn(node, mode, visit);
    }
  });
}

/** Custom-property values (last one wins) of the rules that apply in the mode. */
export function collectVariables(root: Root, mode: ThemeMode, isRootLike?: (selector: string) => boolean) {
  const values = new Map<string, string>();
  const rootLevel = new Set<string>();
  eachRuleIn(root, mode, (rule) => {
    const rootLike = isRootLike?.(rule.selector) ?? false;
    rule.each((node) => {
      if (node.type !== 'decl' || !node.prop.startsWith('--')) return;
      values.set(node.prop, node.value.trim());
      if (rootLike) rootLevel.add(node.prop);
    });
  });
  return { values, rootLevel };
}

interface VarReference {
  start: number;
  end: number;
  name: string;
  fallback: string | null;
}

/** The top-level `var()` references of a value, with their fallbacks. */
export function varReferences(value: string): VarReference[] {
  const found: VarReference[] = [];
  const pattern = /var\(\s*/gi;
  let match: RegExpExecArray | null;
  while ((match = pattern.exec(value))) {
    let depth = 1;
    let i = match.index + match[0].length;
    let comma = -1;
    for (; i < value.length && depth > 0; i++) {
      const c = value[i];
      if (c === '(') depth++;
      else if (c === ')') depth--;
      else if (c === ',' && depth === 1 && comma < 0) comma = i;
    }
    if (depth !== 0) break;
    const inner = value.slice(match.index + match[0].length, i - 1);
    const name = (comma < 0 ? inner : value.slice(match.index + match[0].length, comma)).trim();
    const fallback = comma < 0 ? null : value.slice(comma + 1, i - 1).trim();
    found.push({ start: match.index, end: i, name, fallback });
    pattern.lastIndex = i;
  }
  return found;
}

/** Every variable name a value refers to, fallbacks included. */
export function referencedVariables(value: string): string[] {
  const names: string[] = [];
  for (const ref of varReferences(value)) {
    names.push(ref.name);
    if (ref.fallback) names.push(...referencedVariables(ref.fallback));
  }
  return names;
}

/**
 * Replaces `var()` references by the known value of their variable, else their
 * fallback, up to `depth` levels; unknown references without a fallback stay.
 */
export function resolveVariables(value: string, values: ReadonlyMap<string, string>, depth: number): string {
  let current = value;
  for (let level = 0; level < depth; level++) {
    const refs = varReferences(current);
    if (refs.length === 0) break;
    let out = '';
    let last = 0;
    let changed = false;
    for (const ref of refs) {
      const known = values.get(ref.name);
      const replacement = known ?? ref.fallback;
      out += current.slice(last, ref.start) + (replacement ?? current.slice(ref.start, ref.end));
      last = ref.end;
      if (replacement !== null && replacement !== undefined) changed = true;
    }
    out += current.slice(last);
    current = out;
    if (!changed) break;
  }
  return current;
}

export function hasVar(value: string): boolean {
  return /var\(/i.test(value);
}
