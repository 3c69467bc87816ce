// Inline syntax: formatting marks, links, autolinks and bare URLs, inline
// math, footnote references and definitions, emoji and entities.

import type { SyntaxNode } from '@lezer/common';
import emojiTable from 'markdown-it-emoji/lib/data/full.mjs';
import { leadingHighlightColor, highlightStyle } from '../../markdown/vocabulary';
import { calloutLine } from '../../markdown/syntax';
import { hasAncestor, type InlineBuilder } from './builder';
import { decodeEntity, footnoteIndex } from './doc-indexes';
import { emojiWidget, entityWidget, FootnoteWidget, LinkOpenWidget } from './widgets';

/** Formatting nodes and the class their text gets. */
export const inlineFormats: Readonly<Record<string, string>> = {
  Emphasis: 'md-em', StrongEmphasis: 'md-strong', Strikethrough: 'md-del', Highlight: 'md-mark',
  InlineCode: 'md-code', Subscript: 'md-sub', Superscript: 'md-sup',
};
const formatMarks = new Set(['EmphasisMark', 'StrikethroughMark', 'HighlightMark', 'CodeMark', 'SubscriptMark', 'SuperscriptMark']);
const entityExcluded = new Set(['InlineCode', 'CodeText', 'URL', 'Autolink', 'InlineMath', 'BlockMath', 'HTMLTag',
  'Attribute', 'Comment', 'FrontMatter']);
const emojis = emojiTable as Readonly<Record<string, string>>;

export function inlineFormat(b: InlineBuilder, node: SyntaxNode, className: string): void {
  const revealed = b.reveal.inline(node.from, node.to);
  let cls = className;
  let style: Record<string, string> | undefined;
  const children: SyntaxNode[] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (formatMarks.has(c.name)) children.push(c);
  if (node.name === 'Highlight' && children.length >= 2) {
    const open = children[0];
    const color = leadingHighlightColor(b.doc.sliceString(open.to, Math.min(open.to + 4, node.to)));
    if (color) {
      cls = `md-mark md-mark-${color.color.name}`;
      style = { style: highlightStyle(color.color) };
      if (!revealed) b.hide(open.to, open.to + color.length, true);
    }
  }
  b.mark(node.from, node.to, cls, style);
  for (const mark of children) {
    if (revealed) b.mark(mark.from, mark.to, 'md-meta');
    else b.hide(mark.from, mark.to, true);
  }
}

export function link(b: InlineBuilder, node: SyntaxNode): void {
  if (b.doc.sliceString(node.from - 1, node.from) === '[') return;
  const line = b.doc.lineAt(node.from);
  if (b.doc.sliceString(node.from, node.from + 2) === '[!' && calloutLine(line.text)) return;
  const marks = node.getChildren('LinkMark');
  const url = node.getChild('URL');
  const close = marks.find((m) => b.doc.sliceString(m.from, m.to) === ']');
  if (!url || !close) return;
  const href = b.doc.sliceString(url.from, url.to);
  const action = href.startsWith('velk-action:');
  let cls = 'md-link';
  if (action) cls += ' md-action-link';
  else if (href.startsWith('file://')) cls += ' md-file-link';
  if (close.from > node.from + 1) b.mark(node.from + 1, close.from, cls, { 'data-href': href });
  b.hide(node.from, node.from + 1, true);
  b.hide(close.from, node.to, true);
  if (!action && b.doc.lineAt(node.to).number === line.number) b.insert(node.to, new LinkOpenWidget(href, null), 1);
}

export function autolink(b: InlineBuilder, node: SyntaxNode): void {
  const url = node.getChild('URL');
  if (!url) return;
  b.mark(url.from, url.to, 'md-link', { 'data-href': b.doc.sliceString(url.from, url.to) });
  if (b.reveal.inline(node.from, node.to)) return;
  for (const mark of node.getChildren('LinkMark')) b.hide(mark.from, mark.to, false);
}

export function bareUrl(b: InlineBuilder, node: SyntaxNode): void {
  const parent = node.parent?.name ?? '';
  if (['Link', 'Autolink', 'Image', 'LinkReference'].includes(parent)) return;
  const text = b.doc.sliceString(node.from, node.to);
  let found = false;
  for (const m of text.matchAll(/(?:https?:\/\/|www\.)[^\s，。、；：！？（）【】《》「」『』〈〉…—～·“”‘’]+/gi)) {
    found = true;
    const href = /^www\./i.test(m[0]) ? `https://${m[0]}` : m[0];
    b.mark(node.from + m.index, node.from + m.index + m[0].length, 'md-link', { 'data-href': href });
  }
  if (found) return;
  const cut = text.search(/[，。、；：！？（）【】《》「」『』〈〉…—～·“”‘’]/);
  const end = cut < 0 ? text.length : cut;
  if (end > 0) b.mark(node.from, node.from + end, 'md-link', { 'data-href': text.slice(0, end) });
}

export function inlineMath(b: InlineBuilder, node: SyntaxNode): void {
  const multiLine = b.doc.lineAt(node.from).number !== b.doc.lineAt(node.to).number;
  if (multiLine || !b.math) {
    b.mark(node.from, node.to, 'md-math-source');
    return;
  }
  const delimiter = node.firstChild ? node.firstChild.to - node.firstChild.from : 1;
  const source = b.doc.sliceString(node.from + delimiter, node.to - delimiter);
  const inside = b.state.selection.ranges.some((r) => r.from <= node.from && r.to >= node.to && !r.empty);
  if (b.reveal.inline(node.from, node.to) && !inside) {
    b.mark(node.from, node.to, 'md-math-source');
    b.insert(node.to, b.math.preview(source, node.from, node.to, delimiter), 1);
    return;
  }
  b.replace(node.from, node.to, b.math.formula(source, node.from, node.to, delimiter));
}

export function footnoteReference(b: InlineBuilder, node: SyntaxNode): void {
  const multiLine = b.doc.lineAt(node.from).number !== b.doc.lineAt(node.to).number;
  if (multiLine || b.reveal.inline(node.from, node.to)) {
    b.mark(node.from, node.to, 'md-footnote-source');
    return;
  }
  const labelNode = node.getChild('FootnoteLabel');
  const label = labelNode ? b.doc.sliceString(labelNode.from, labelNode.to) : b.doc.sliceString(node.from + 2, node.to - 1);
  b.wholeDocument = true;
  const index = footnoteIndex(b.doc, b.sidenotes);
  const widget = new FootnoteWidget(label, index.numbers.get(label) ?? null, index.definitions.get(label) ?? null);
  b.replace(node.from, node.to, widget);
}

export function footnoteDefinition(b: InlineBuilder, node: SyntaxNode): void {
  b.eachLine(node.from, node.to, (line) => b.lineClass(line.from, 'md-footnote-def'));
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name === 'FootnoteMark' || c.name === 'FootnoteLabel') b.mark(c.from, c.to, 'md-footnote-label');
  }
}

export function emoji(b: InlineBuilder, node: SyntaxNode): void {
  const name = b.doc.sliceString(node.from + 1, node.to - 1);
  const emoji = Object.hasOwn(emojis, name) ? emojis[name] : undefined;
  if (emoji && !b.reveal.inline(node.from, node.to)) b.replace(node.from, node.to, emojiWidget(emoji, name), false);
}

export function entity(b: InlineBuilder, node: SyntaxNode): void {
  if (hasAncestor(node, entityExcluded)) return;
  const source = b.doc.sliceString(node.from, node.to);
  const decoded = decodeEntity(source);
  if (decoded !== source && !b.reveal.inline(node.from, node.to)) {
    b.replace(node.from, node.to, entityWidget(decoded, source), false);
  }
}
