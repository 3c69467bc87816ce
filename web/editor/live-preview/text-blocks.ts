// Headings and paragraphs: heading line classes and markers, setext
// underlines, paragraph lines and hard line breaks.

import type { SyntaxNode } from '@lezer/common';
import { hasAncestor, type InlineBuilder } from './builder';
import { inlineHtml } from './inline-html';
import { continuationLines } from './lists';

export function atxHeading(b: InlineBuilder, node: SyntaxNode, level: number): void {
  const marks = node.getChildren('HeaderMark');
  const open = marks[0];
  if (!open || open.from !== node.from && b.doc.sliceString(node.from, open.from).trim()) return;
  let textStart = open.to;
  while (textStart < node.to && /[ \t]/.test(b.doc.sliceString(textStart, textStart + 1))) textStart++;
  const close = marks.length > 1 ? marks[marks.length - 1] : null;
  const textEnd = close ? close.from : node.to;
  if (textStart >= node.to || textStart >= textEnd && !b.doc.sliceString(textStart, node.to).replace(/#/g, '').trim()) return;
  const revealed = b.reveal.line(node.from, node.to);
  b.lineClass(node.from, 'md-heading', `md-h${level}`);
  if (revealed) b.lineClass(node.from, 'md-heading-active');
  if (b.outline && hasAncestor(node, new Set(['ListItem']))) b.lineClass(node.from, 'md-outline-heading');
  const main = b.state.selection.main;
  const showMarker = revealed && (b.host.showHeadingMarkers?.() === true
    || main.empty && main.head === textStart || b.options.compositionAt === textStart);
  if (showMarker) b.mark(open.from, textStart, 'md-meta');
  else b.hide(open.from, textStart, true);
  if (close && !revealed) {
    let spaceFrom = close.from;
    while (spaceFrom > textStart && /[ \t]/.test(b.doc.sliceString(spaceFrom - 1, spaceFrom))) spaceFrom--;
    b.hide(spaceFrom, close.to, false);
  }
}

export function setextHeading(b: InlineBuilder, node: SyntaxNode, level: number): void {
  const underline = node.getChild('HeaderMark');
  if (!underline) return;
  const underlineLine = b.doc.lineAt(underline.from);
  const plain = /^[ \t]*(?:={1,2}|-{1,2})[ \t]*$/.test(underlineLine.text);
  b.eachLine(node.from, underlineLine.from - 1, (line) => {
    if (plain) {
      b.lineClass(line.from, 'md-p');
      return;
    }
    b.lineClass(line.from, 'md-heading', `md-h${level}`);
    if (b.reveal.line(line.from)) b.lineClass(line.from, 'md-heading-active');
  });
  if (plain) {
    b.lineClass(underlineLine.from, 'md-p');
    return;
  }
  if (b.reveal.line(underlineLine.from)) {
    b.lineClass(underlineLine.from, 'md-setext-underline-active');
  } else {
    b.lineClass(underlineLine.from, 'md-setext-underline');
    b.hide(underline.from, underline.to, false);
  }
}

export function paragraph(b: InlineBuilder, node: SyntaxNode): void {
  const parent = node.parent?.name;
  const first = b.doc.lineAt(node.from);
  const last = b.doc.lineAt(node.to);
  b.eachLine(node.from, node.to, (line) => {
    if (parent === 'Document' || parent === 'Blockquote') b.lineClass(line.from, 'md-p');
    if (line.number < last.number) {
      const trailing = /[ ]{2,}$/.exec(line.text);
      if (trailing) b.mark(line.to - trailing[0].length, line.to, 'md-linebreak');
    }
  });
  if (parent === 'ListItem' && node.parent) continuationLines(b, node.parent, first.number + 1, last.number);
  inlineHtml(b, node);
}
