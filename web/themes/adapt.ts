// Rewrites a flat theme (written for one `#write` document of real HTML elements, or
// for another note application's editor) so it also styles the live editor's lines.
import postcss, { type AtRule, type Container, type Declaration, type Root, type Rule } from 'postcss';
import selectorParser from 'postcss-selector-parser';
import {
  cleanThemeCss,
  collectVariables,
  eachRuleIn,
  hasVar,
  isPrintOnly,
  mediaScheme,
  referencedVariables,
  resolveVariables,
  selectorAppliesIn,
  type ThemeMode,
} from './css-tools';

const RESOLVE_DEPTH = 6;
const ROOT_LIKE = /(^|[^\w-])(html|body)(?![\w-])|:root|#velk(?![\w-])|#write(?![\w-])|\.theme-dark(?![\w-])|\.theme-light(?![\w-])/i;
const KEEPS_ALL_PARTS = /(^|[^\w-])(html|body)(?![\w-])|:root|\.theme-dark(?![\w-])|\.theme-light(?![\w-])/i;

/** Class names of the other editors, mapped onto ours. */
const CLASS_TABLE: Readonly<Record<string, string>> = {
  'CodeMirror-lines': 'md-fences',
  'CodeMirror-code': 'md-fences',
  CodeMirror: 'md-fences',
  'HyperMD-quote': 'md-quote',
  'cm-quote': 'md-quote',
  'HyperMD-codeblock': 'md-fences',
  'cm-inline-code': 'md-code',
  'HyperMD-list-line': 'md-li',
  'cm-hmd-list-indent': 'md-li',
  'cm-formatting-list': 'md-li',
  'cm-link': 'md-link',
  'cm-hmd-internal-link': 'md-link',
  'internal-link': 'md-link',
  'external-link': 'md-link',
  'cm-url': 'md-link-url',
  'cm-strong': 'md-strong',
  'cm-em': 'md-em',
  'cm-strikethrough': 'md-del',
  'cm-highlight': 'md-mark',
  'cm-tag': 'md-tag',
  tag: 'md-tag',
  'cm-kbd': 'md-kbd',
  'callout-title-inner': 'md-alert-text',
  'callout-title': 'md-alert-text',
  callout: 'md-alert',
};

/** View containers of the other application: they have no counterpart and are removed. */
const REMOVED_CLASSES = new Set([
  'markdown-preview-view', 'markdown-preview-sizer', 'markdown-preview-section', 'markdown-preview-container',
  'markdown-preview-pusher', 'markdown-rendered', 'markdown-reading-view', 'markdown-source-view', 'cm-s-obsidian',
  'cm-scroller', 'cm-content', 'view-content', 'workspace-leaf-content', 'workspace-leaf', 'is-live-preview',
  'is-readable-line-width', 'mod-cm6',
]);

const ELEMENT_TABLE: Readonly<Record<string, string>> = {
  h1: 'md-h1', h2: 'md-h2', h3: 'md-h3', h4: 'md-h4', h5: 'md-h5', h6: 'md-h6',
  p: 'md-p', blockquote: 'md-quote', pre: 'md-fences', code: 'md-code', a: 'md-link',
  strong: 'md-strong', b: 'md-strong', em: 'md-em', i: 'md-em', del: 'md-del', s: 'md-del',
  mark: 'md-mark', hr: 'md-hr-widget', li: 'md-li', kbd: 'md-kbd', u: 'md-u', sup: 'md-sup', sub: 'md-sub',
  table: 'md-table',
};

const HEADING_CLASS = /^md-h[1-6]$/;
/** `md-alert` and its kind classes; the title's and widgets' own classes are not callout lines. */
const CALLOUT_CLASS = /^md-alert(-(?!text\b|icon\b|fold\b|add-body\b|title-|name-|color\b)[\w-]+)?$/;
const LINE_CLASS = /^(md-h[1-6]|md-p|md-quote|md-fences|md-li)$/;

function isLineClass(name: string): boolean {
  return LINE_CLASS.test(name) || CALLOUT_CLASS.test(name);
}

const LAYOUT_PROPS = new Set([
  'display', 'position', 'float', 'width', 'max-width', 'min-width', 'height', 'max-height',
  'page-break-before', 'page-break-after', 'page-break-inside', 'break-before', 'break-after', 'break-inside',
  'column-break-before', 'column-break-after', 'column-break-inside',
  'overflow', 'overflow-x', 'overflow-y', 'white-space',
]);

interface Targets {
  line: boolean;
  heading: boolean;
  fences: boolean;
  quote: boolean;
  listItem: boolean;
  paragraph: boolean;
  inlineCode: boolean;
}

type Selector = selectorParser.Selector;
type Node = selectorParser.Node;

/** The compounds of a selector part: runs of nodes between combinators. */
function compounds(part: Selector): Node[][] {
  const out: Node[][] = [[]];
  for (const node of part.nodes) {
    if (node.type === 'combinator') out.push([]);
    else out[out.length - 1]!.push(node);
  }
  return out;
}

function classesOf(nodes: readonly Node[]): string[] {
  return nodes.filter((n): n is selectorParser.ClassName => n.type === 'class').map((n) => n.value);
}

/** Removes a node; when its compound becomes empty, removes the combinator that joined it. */
function removeFromCompound(node: Node): void {
  const part = node.parent as Selector;
  const index = part.index(node);
  node.remove();
  const prev = part.at(index - 1);
  const next = part.at(index);
  const prevIsBoundary = !prev || prev.type === 'combinator';
  const nextIsBoundary = !next || next.type === 'combinator';
  if (!prevIsBoundary || !nextIsBoundary) return;
  if (next && next.type === 'combinator') next.remove();
  else if (prev && prev.type === 'combinator') prev.remove();
}

function mapPart(part: Selector, external: boolean): void {
  // Attribute `data-callout` on a `.callout` compound names the kind.
  part.walkClasses((cls) => {
    if (cls.value !== 'callout') return;
    const compound = compounds(part).find((c) => c.includes(cls));
    const attr = compound?.find(
      (n): n is selectorParser.Attribute => n.type === 'attribute' && n.attribute === 'data-callout' && Boolean(n.value),
    );
    if (!attr) return;
    cls.value = `md-alert-${attr.value!.toLowerCase()}`;
    attr.remove();
  });
  for (const cls of [...collect(part, 'class')] as selectorParser.ClassName[]) {
    const name = cls.value;
    if (REMOVED_CLASSES.has(name)) {
      removeFromCompound(cls);
      continue;
    }
    const header = /^(?:HyperMD-header-|cm-header-)([1-6])$/.exec(name);
    if (header) cls.value = `md-h${header[1]}`;
    else if (CLASS_TABLE[name]) cls.value = CLASS_TABLE[name]!;
  }
  for (const id of [...collect(part, 'id')] as selectorParser.Identifier[]) {
    if (id.value === 'typora-sidebar') id.value = 'sidebar';
  }
  for (const tag of [...collect(part, 'tag')] as selectorParser.Tag[]) {
    const name = tag.value.toLowerCase();
    const mapped = name === 'content' ? 'editor-pane' : ELEMENT_TABLE[name];
    if (mapped) tag.replaceWith(selectorParser.className({ value: mapped }));
  }
  if (external) {
    for (const compound of compounds(part)) {
      const classes = classesOf(compound);
      const lineClass = compound.find((n) => n.type === 'class' && isLineClass(n.value ?? ''));
      if (lineClass && !classes.includes('cm-line')) part.insertBefore(lineClass, selectorParser.className({ value: 'cm-line' }));
    }
  }
  collapseCodeInFences(part);
}

function collect(part: Selector, type: 'class' | 'id' | 'tag'): Node[] {
  const found: Node[] = [];
  part.walk((node) => {
    if (node.type === type) found.push(node);
  });
  return found;
}

/** `.md-fences .md-code` styles the block itself: the code compound is dropped. */
function collapseCodeInFences(part: Selector): void {
  let seenFences = false;
  for (const compound of compounds(part)) {
    const classes = classesOf(compound);
    if (seenFences && classes.includes('md-code')) {
      for (const node of compound) {
        if (node.type === 'class' && node.value === 'md-code') removeFromCompound(node);
      }
    }
    if (classes.includes('md-fences')) seenFences = true;
  }
}

function targetsOf(parts: readonly Selector[]): Targets {
  const t: Targets = { line: false, heading: false, fences: false, quote: false, listItem: false, paragraph: false, inlineCode: false };
  for (const part of parts) {
    const all = compounds(part);
    const classes = classesOf(all[all.length - 1] ?? []);
    for (const c of classes) {
      if (isLineClass(c)) t.line = true;
      if (HEADING_CLASS.test(c)) t.heading = true;
      if (c === 'md-fences') t.fences = true;
      if (c === 'md-quote') t.quote = true;
      if (c === 'md-li') t.listItem = true;
      if (c === 'md-p') t.paragraph = true;
      if (c === 'md-code') t.inlineCode = true;
    }
  }
  if (t.fences) t.inlineCode = false;
  return t;
}

/** The scoped copies of one mapped part. */
function scopePart(part: Selector): string[] {
  const text = part.toString().trim();
  if (/#write(?![\w-])|\.md-live(?![\w-])/.test(text)) return [text];
  const calloutCompound = compounds(part).find((c) => classesOf(c).some((cls) => CALLOUT_CLASS.test(cls)));
  if (!calloutCompound) return [`.md-live ${text}`];
  const copies = [`.md-live #write ${text}`];
  if (classesOf(calloutCompound).includes('cm-line')) {
    const last = calloutCompound[calloutCompound.length - 1]!;
    last.parent!.insertAfter(last, selectorParser.className({ value: 'md-quote-first' }));
    copies.push(`.md-live #write ${part.toString().trim()}`);
  }
  return copies;
}

/** The mapped and scoped selector of a rule, or null when it maps to nothing. */
function mapSelector(selector: string, external: boolean): { selector: string; targets: Targets } | null {
  let result: { selector: string; targets: Targets } | null = null;
  selectorParser((root) => {
    root.each((part) => mapPart(part, external));
    const parts = root.nodes.filter((part) => part.toString().trim() !== '');
    if (parts.length === 0) return;
    const targets = targetsOf(parts);
    const keepAll = KEEPS_ALL_PARTS.test(parts.map(String).join(','));
    const scoped = keepAll ? parts.map((p) => p.toString().trim()) : parts.flatMap(scopePart);
    result = { selector: scoped.join(', '), targets };
  }).processSync(selector);
  return result;
}

function dropsProperty(prop: string, t: Targets): boolean {
  if (!t.line) return false;
  if (LAYOUT_PROPS.has(prop)) return true;
  if (t.fences && (/^border/.test(prop) || /^padding/.test(prop) || prop === 'box-shadow')) return true;
  if (t.quote && /^(border-(top|bottom)|padding-(top|bottom))/.test(prop)) return true;
  if (t.quote && (prop === 'border-width' || prop === 'border' || prop === 'padding')) return true;
  if (t.listItem && ['padding-left', 'text-indent', 'list-style', 'list-style-type'].includes(prop)) return true;
  return false;
}

/** The property a line-level target uses instead of a margin, null to drop it, or the prop itself. */
function lineMargin(prop: string, t: Targets, paragraphPadding: boolean): string | null {
  if (!t.line || !prop.startsWith('margin')) return prop;
  if (t.fences || t.quote) return null;
  if (t.paragraph && paragraphPadding) return null;
  if (prop === 'margin-top') return 'padding-top';
  if (prop === 'margin-bottom') return 'padding-bottom';
  return null;
}

interface AdaptContext {
  values: ReadonlyMap<string, string>;
  rootLevel: ReadonlySet<string>;
  paragraphPadding: boolean;
  external: boolean;
  mode: ThemeMode;
}

function declarationValue(decl: Declaration, ctx: AdaptContext): string {
  if (!hasVar(decl.value)) return decl.value;
  const names = referencedVariables(decl.value);
  if (names.length > 0 && names.every((n) => ctx.rootLevel.has(n))) return decl.value;
  return resolveVariables(decl.value, ctx.values, RESOLVE_DEPTH);
}

function adaptRule(rule: Rule, ctx: AdaptContext, out: Container): void {
  if (!selectorAppliesIn(rule.selector, ctx.mode)) return;
  const mapped = mapSelector(rule.selector, ctx.external);
  if (!mapped) return;
  const t = mapped.targets;
  const next = postcss.rule({ selector: mapped.selector });
  let color: string | null = null;
  rule.each((node) => {
    if (node.type !== 'decl') return;
    const prop = node.prop.toLowerCase();
    if (prop.startsWith('--')) {
      next.append({ prop: node.prop, value: declarationValue(node, ctx), important: node.important });
      return;
    }
    if (dropsProperty(prop, t)) return;
    const target = lineMargin(prop, t, ctx.paragraphPadding);
    if (target === null) return;
    const value = declarationValue(node, ctx);
    if (prop === 'color') color = value;
    next.append({ prop: target, value, important: node.important });
  });
  if (next.nodes.length > 0) out.append(next);
  if (color && t.heading) out.append(postcss.rule({ selector: '.md-source #write .cm-header:not(.cm-meta)' }).append({ prop: 'color', value: color }));
  if (color && t.inlineCode) out.append(postcss.rule({ selector: '.md-source #write .md-source-code' }).append({ prop: 'color', value: color }));
}

function adaptContainer(source: Container, ctx: AdaptContext, out: Container): void {
  source.each((node) => {
    if (node.type === 'rule') {
      adaptRule(node, ctx, out);
      return;
    }
    if (node.type !== 'atrule') return;
    const name = node.name.toLowerCase();
    if (name === 'media') {
      if (isPrintOnly(node.params)) return;
      const scheme = mediaScheme(node.params);
      if (scheme && scheme !== ctx.mode) return;
    } else if (name !== 'supports') {
      return;
    }
    const wrapper: AtRule = postcss.atRule({ name: node.name, params: node.params });
    adaptContainer(node, ctx, wrapper);
    if (wrapper.nodes && wrapper.nodes.length > 0) out.append(wrapper);
  });
}

function paragraphHasPadding(root: Root, mode: ThemeMode): boolean {
  let found = false;
  eachRuleIn(root, mode, (rule) => {
    if (found || !/\.cm-line\.md-p(?![\w-])/.test(rule.selector)) return;
    if (inPrintMedia(rule)) return;
    rule.each((node) => {
      if (node.type === 'decl' && /^padding(-top|-bottom)?$/i.test(node.prop)) found = true;
    });
  });
  return found;
}

function inPrintMedia(rule: Rule): boolean {
  for (let p = rule.parent; p && p.type !== 'root'; p = p.parent) {
    if (p.type === 'atrule' && (p as AtRule).name.toLowerCase() === 'media' && isPrintOnly((p as AtRule).params)) return true;
  }
  return false;
}

/**
 * CSS for the live editor derived from a flat theme in one mode; empty when the
 * theme cannot be read (the page then keeps the base sheet).
 */
export function adaptTheme(css: string, external: boolean, mode: ThemeMode): string {
  try {
    const root = postcss.parse(cleanThemeCss(css));
    root.walkAtRules(/^import$/i, (rule) => void rule.remove());
    const { values, rootLevel } = collectVariables(root, mode, (selector) => ROOT_LIKE.test(selector));
    const ctx: AdaptContext = { values, rootLevel, paragraphPadding: paragraphHasPadding(root, mode), external, mode };
    const out = postcss.root();
    adaptContainer(root, ctx, out);
    return out.toString();
  } catch {
    return '';
  }
}

