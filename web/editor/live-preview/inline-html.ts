// Inline HTML in paragraphs and headings: tags paired by name with a stack;
// known pairs style their content, other one-line pairs become a rendered
// widget, `<img>` an image, `<br>` a line break, and whatever stays unpaired
// shows as markup. Sidenote spans are left to the margin layout while it is on.

import type { SyntaxNode } from '@lezer/common';
import type { InlineBuilder } from './builder';
import {
  InlineHtmlWidget, InlineImageWidget, inlineImageAttributeNames, LineBreakWidget, type InlineImageAttributes,
} from './widgets';

const knownHtmlTags: Readonly<Record<string, string>> = {
  u: 'md-u', ins: 'md-u', s: 'md-del', del: 'md-del', strike: 'md-del', mark: 'md-mark', kbd: 'md-kbd',
  sub: 'md-sub', sup: 'md-sup', b: 'md-strong', strong: 'md-strong', i: 'md-em', em: 'md-em', cite: 'md-em',
  small: 'md-small', big: 'md-big', span: 'md-span', font: 'md-span', a: 'md-link', code: 'md-code', q: 'md-q',
};
const voidHtmlTags = new Set(['br', 'img', 'hr', 'input', 'wbr', 'area', 'base', 'col', 'embed', 'link', 'meta', 'source', 'track']);

interface HtmlTag {
  from: number;
  to: number;
  name: string;
  closing: boolean;
  selfClosing: boolean;
  attrs: string;
}

function parseHtmlTag(text: string, from: number): HtmlTag | null {
  const m = /^<\s*(\/)?\s*([a-zA-Z][\w-]*)([\s\S]*?)(\/)?\s*>$/.exec(text);
  if (!m) return null;
  const name = m[2].toLowerCase();
  return { from, to: from + text.length, name, closing: !!m[1], selfClosing: !!m[4] || voidHtmlTags.has(name), attrs: m[3] };
}

function htmlAttribute(attrs: string, name: string): string | null {
  const m = new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s"'>]+))`, 'i').exec(attrs);
  return m ? (m[1] ?? m[2] ?? m[3] ?? '') : null;
}

/** The `style` of an inline HTML pair, made harmless and at most 300 characters. */
export function safeInlineStyle(style: string): string {
  return style.replace(/url\(|expression\(|position\s*:/gi, '').slice(0, 300);
}

function pairAttributes(open: HtmlTag): Record<string, string> {
  const attributes: Record<string, string> = {};
  let style = safeInlineStyle(htmlAttribute(open.attrs, 'style') ?? '');
  if (open.name === 'font') {
    const clean = (v: string) => v.replace(/[;"]/g, '');
    const color = htmlAttribute(open.attrs, 'color');
    const face = htmlAttribute(open.attrs, 'face');
    if (color) style += `${style && !style.trim().endsWith(';') ? ';' : ''}color:${clean(color)}`;
    if (face) style += `${style && !style.trim().endsWith(';') ? ';' : ''}font-family:${clean(face)}`;
  }
  if (style) attributes.style = style;
  if (open.name === 'a') {
    const href = htmlAttribute(open.attrs, 'href');
    if (href !== null) attributes['data-href'] = href;
  }
  return attributes;
}

export function inlineHtml(b: InlineBuilder, container: SyntaxNode): void {
  if (!b.once(`html${container.from}:${b.range.from}`)) return;
  const tags: HtmlTag[] = [];
  const cursor = container.cursor();
  const near = { from: b.range.from - 4000, to: b.range.to + 4000 };
  if (cursor.firstChild()) {
    do {
      if (cursor.to < near.from) continue;
      if (cursor.from > near.to) break;
      if (cursor.name === 'HTMLTag') {
        const tag = parseHtmlTag(b.doc.sliceString(cursor.from, cursor.to), cursor.from);
        if (tag) tags.push(tag);
      }
    } while (cursor.nextSibling());
  }
  if (!tags.length) return;
  const paired = pairTags(tags);
  const sidenotes = b.sidenotes
    ? paired.filter((p) => p.close && p.tag.name === 'span' && isSidenoteSpan(p.tag)).map((p) => ({ from: p.tag.from, to: p.close!.to }))
    : [];
  for (const { tag, close } of paired) {
    if (sidenotes.some((r) => tag.from >= r.from && tag.to <= r.to)) continue;
    if (close) htmlPair(b, tag, close);
    else if (tag.selfClosing && !tag.closing) voidTag(b, tag);
    else b.mark(tag.from, tag.to, 'md-meta');
  }
}

/** Tags paired by name with a stack: pairs (with `close`), void tags and unpaired tags (without). */
function pairTags(tags: readonly HtmlTag[]): { tag: HtmlTag; close?: HtmlTag }[] {
  const out: { tag: HtmlTag; close?: HtmlTag }[] = [];
  const open: HtmlTag[] = [];
  for (const tag of tags) {
    if (tag.selfClosing && !tag.closing) {
      out.push({ tag });
      continue;
    }
    if (!tag.closing) {
      open.push(tag);
      continue;
    }
    const index = open.map((t) => t.name).lastIndexOf(tag.name);
    if (index < 0) {
      out.push({ tag });
      continue;
    }
    const [opening, ...unclosed] = open.splice(index);
    for (const t of unclosed) out.push({ tag: t });
    out.push({ tag: opening, close: tag });
  }
  for (const t of open) out.push({ tag: t });
  return out;
}

/** A span that the margin layout shows as a sidenote: its class list holds `sidenote`. */
function isSidenoteSpan(tag: HtmlTag): boolean {
  return (htmlAttribute(tag.attrs, 'class') ?? '').split(/\s+/).includes('sidenote');
}

function voidTag(b: InlineBuilder, tag: HtmlTag): void {
  const oneLine = b.doc.lineAt(tag.from).number === b.doc.lineAt(tag.to).number;
  const touched = b.reveal.inline(tag.from, tag.to);
  if (tag.name === 'br' && oneLine && !touched) {
    b.replace(tag.from, tag.to, new LineBreakWidget(), false);
    return;
  }
  if (tag.name !== 'img' || !oneLine) {
    b.mark(tag.from, tag.to, 'md-meta');
    return;
  }
  const widget = new InlineImageWidget(imageAttributes(tag.attrs));
  if (!touched) {
    b.replace(tag.from, tag.to, widget, false);
    return;
  }
  b.mark(tag.from, tag.to, 'md-meta md-image-source');
  b.insert(tag.to, widget, 1);
}

function imageAttributes(attrs: string): InlineImageAttributes {
  const out: InlineImageAttributes = {};
  for (const name of inlineImageAttributeNames) {
    const value = htmlAttribute(attrs, name);
    if (value !== null) out[name] = value;
  }
  return out;
}

function htmlPair(b: InlineBuilder, open: HtmlTag, close: HtmlTag): void {
  const touched = b.reveal.inline(open.from, close.to);
  const cls = knownHtmlTags[open.name];
  if (cls) {
    b.mark(open.to, close.from, cls, pairAttributes(open));
    for (const tag of [open, close]) {
      if (touched) b.mark(tag.from, tag.to, 'md-meta');
      else b.hide(tag.from, tag.to, false);
    }
    return;
  }
  const oneLine = b.doc.lineAt(open.from).number === b.doc.lineAt(close.to).number;
  if (oneLine && !touched) {
    b.replace(open.from, close.to, new InlineHtmlWidget(b.doc.sliceString(open.from, close.to), open.from), false);
    return;
  }
  b.mark(open.from, open.to, 'md-meta');
  b.mark(close.from, close.to, 'md-meta');
}
