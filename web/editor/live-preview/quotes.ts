// Quotes and callouts: quote line classes, hidden quote marks, the lazy
// lines of a callout, and the callout title widget in place of its marker.

import type { SyntaxNode } from '@lezer/common';
import { fenceOpener } from '../../markdown/fences';
import { calloutKind, calloutLine, type CalloutKind } from '../../markdown/syntax';
import { maxContainerDepth } from '../markdown-dialect';
import { countAncestors, hasAncestor, quotePrefixRe, type InlineBuilder } from './builder';
import { calloutTitleEditField } from './reveal';
import { CalloutTitleWidget } from './widgets';

function bareQuoteLine(b: InlineBuilder, lineNumber: number): boolean {
  const line = b.doc.line(lineNumber);
  if (!/^[ \t]*>[ \t]*$/.test(line.text)) return false;
  if (lineNumber < b.doc.lines) b.reads(b.doc.line(lineNumber + 1).from);
  const quoted = (n: number) => n >= 1 && n <= b.doc.lines && /^[ \t]*>/.test(b.doc.line(n).text);
  return !quoted(lineNumber - 1) && !quoted(lineNumber + 1);
}

/**
 * Whether a line opens more quote levels than the parser nests (the markers past the bound
 * are paragraph text). Such a line is shown as plain source: no quote frame and no hidden
 * markers, so nothing drawn for it scales with the nesting. Counts no further than the bound.
 */
export function quoteNestsPastLimit(text: string): boolean {
  let depth = 0;
  for (let pos = 0; pos < text.length; pos++) {
    const ch = text.charCodeAt(pos);
    if (ch === 62 && ++depth > maxContainerDepth) return true; // >
    else if (ch !== 62 && ch !== 32 && ch !== 9) return false;
  }
  return false;
}

export function blockquote(b: InlineBuilder, node: SyntaxNode): void {
  const first = b.doc.lineAt(node.from);
  const callout = calloutLine(first.text);
  const kind = callout ? calloutKind(callout.name) : null;
  const nested = countAncestors(node, ['Blockquote']) > 0;
  if (nested && !kind) return;
  if (!b.once(`q${first.from}:${b.range.from}`)) return;
  let last = b.doc.lineAt(node.to);
  if (first.number === last.number && bareQuoteLine(b, first.number)) return;
  if (kind) last = calloutEnd(b, last.number);
  const folded = callout?.fold === '-';
  const inOutlineItem = b.outline && hasAncestor(node, new Set(['ListItem']));
  const firstShown = Math.max(first.number, b.doc.lineAt(b.range.from).number);
  const lastShown = Math.min(last.number, b.doc.lineAt(b.range.to).number);
  for (let n = firstShown; n <= lastShown; n++) {
    const line = b.doc.line(n);
    if (quoteNestsPastLimit(line.text)) continue;
    const depth = (quotePrefixRe.exec(line.text)?.[0].match(/>/g) ?? []).length;
    b.lineClass(line.from, 'md-quote', `md-quote-${Math.min(4, Math.max(1, depth))}`);
    if (kind) b.lineClass(line.from, 'md-alert', `md-alert-${kind.kind}`, `md-alert-name-${kind.nameSlug}`);
    if (inOutlineItem) b.lineClass(line.from, 'md-outline-note');
    if (n === first.number) b.lineClass(line.from, 'md-quote-first');
    if (n === last.number && !folded || folded && n === first.number) b.lineClass(line.from, 'md-quote-last');
    if (folded && n > first.number) b.lineClass(line.from, 'md-callout-folded');
  }
  if (kind && callout) calloutTitle(b, first, kind, callout.fold, callout.title, last.number > first.number);
}

/** The last line of a callout: its quote plus the lazy lines the editor styles as body. */
function calloutEnd(b: InlineBuilder, lastQuoteLine: number) {
  let n = lastQuoteLine;
  while (n < b.doc.lines) {
    const next = b.doc.line(n + 1);
    b.reads(next.from);
    const text = next.text;
    if (!text.trim() || /^[ \t]*(?:#{1,6}(?:[ \t]|$)|[-*+][ \t]|\d{1,9}[.)][ \t]|>|\||<)/.test(text) || fenceOpener(text)
      || /^[ \t]*(?:={2,}|-{3,})[ \t]*$/.test(text)) break;
    n++;
  }
  return b.doc.line(n);
}

function calloutTitle(b: InlineBuilder, line: { from: number; to: number; text: string }, kind: CalloutKind, fold: '' | '+' | '-',
  title: string, hasBody: boolean): void {
  const markerFrom = line.from + line.text.indexOf('[!');
  const main = b.state.selection.main;
  const editing = b.state.field(calloutTitleEditField, false) === line.from;
  if (!editing && main.empty && b.reveal.enabled && main.head >= markerFrom && main.head <= line.to) {
    b.lineClass(line.from, 'is-callout-source');
    return;
  }
  if (main.head >= line.from && main.head <= line.to) b.lineClass(line.from, 'is-callout-source');
  const leading = /^[ \t]*/.exec(line.text)?.[0].length ?? 0;
  b.hide(line.from, line.from + leading, false);
  b.replace(markerFrom, line.to, new CalloutTitleWidget(kind, title, fold, hasBody, !b.state.readOnly, editing));
}

export function quoteMark(b: InlineBuilder, node: SyntaxNode): void {
  const line = b.doc.lineAt(node.from);
  if (bareQuoteLine(b, line.number) || quoteNestsPastLimit(line.text)) return;
  const end = b.doc.sliceString(node.to, node.to + 1) === ' ' ? node.to + 1 : node.to;
  if (calloutLine(line.text) && b.reveal.line(line.from)) b.mark(node.from, end, 'md-meta');
  else b.hide(node.from, end, true);
}
