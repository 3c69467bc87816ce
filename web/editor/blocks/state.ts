// The block engine's small state: which blocks show their source instead of
// their widget, the window effect, and the headings of the table of contents.

import { syntaxTree } from '@codemirror/language';
import { StateEffect, StateField, type EditorState, type Transaction } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import { headingOutline } from '../../markdown/syntax';
import type { TocHeading } from './widgets';

export interface BlockRange { from: number; to: number }

/** Reveals the block at a position (widgets' source buttons). */
export const revealAtEffect = StateEffect.define<number>();
/** Reveals a given range. */
export const revealRangeEffect = StateEffect.define<BlockRange>();
/** Rebuilds the blocks of a range (the catch-up engine). */
export const blockWindowEffect = StateEffect.define<BlockRange>();
/** A new list of headings for the table of contents. */
export const tocUpdateEffect = StateEffect.define<readonly TocHeading[]>();

const revealableNodes = new Set(['FencedCode', 'BlockMath', 'HTMLBlock', 'FrontMatter']);
const htmlIndentRe = /^[\u3000\u00a0]/;

/** The block at `pos` that can show its source, or null. */
export function revealableBlockAt(state: EditorState, pos: number): SyntaxNode | null {
  const tree = syntaxTree(state);
  for (const side of [1, -1] as const) {
    for (let n: SyntaxNode | null = tree.resolveInner(pos, side); n; n = n.parent) {
      if (revealableNodes.has(n.name)) return n;
      if (n.name === 'Paragraph' && htmlIndentRe.test(state.sliceDoc(n.from, n.from + 1))) return n;
    }
  }
  return null;
}

function insideFencedCode(node: SyntaxNode): boolean {
  for (let p: SyntaxNode | null = node; p; p = p.parent) if (p.name === 'FencedCode') return true;
  return false;
}

function addRange(list: BlockRange[], range: BlockRange): BlockRange[] {
  if (list.some((r) => r.from === range.from && r.to === range.to)) return list;
  return [...list, range];
}

/** Ranges whose source shows instead of their widget. */
export const revealedBlocks = StateField.define<readonly BlockRange[]>({
  create: () => [],
  update(list, tr) {
    let next: BlockRange[] = list as BlockRange[];
    if (tr.docChanged) {
      next = list.map((r) => ({ from: tr.changes.mapPos(r.from, -1), to: tr.changes.mapPos(r.to, 1) })).filter((r) => r.to > r.from);
    }
    if (tr.selection) {
      const ranges = tr.state.selection.ranges;
      next = next.filter((r) => ranges.some((s) => s.from <= r.to && s.to >= r.from));
    }
    if (tr.docChanged && !tr.isUserEvent('input.frontmatter')) next = revealTyped(tr, next);
    for (const effect of tr.effects) {
      if (effect.is(revealAtEffect)) {
        const node = revealableBlockAt(tr.state, effect.value);
        if (node) next = addRange(next, { from: node.from, to: node.to });
      } else if (effect.is(revealRangeEffect)) {
        next = addRange(next, effect.value);
      }
    }
    return sameRanges(next, list) ? list : next;
  },
});

function revealTyped(tr: Transaction, list: BlockRange[]): BlockRange[] {
  const head = tr.state.selection.main.head;
  const node = revealableBlockAt(tr.state, head);
  if (!node || insideFencedCode(node) || head <= node.from || head >= node.to) return list;
  let touched = false;
  tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    if (fromB <= node.to && toB >= node.from) touched = true;
  });
  return touched ? addRange(list, { from: node.from, to: node.to }) : list;
}

export function sameRanges(a: readonly BlockRange[], b: readonly BlockRange[]): boolean {
  return a.length === b.length && a.every((r, i) => r.from === b[i].from && r.to === b[i].to);
}

/** Whether a block starting at `from` is revealed. */
export function isRevealed(state: EditorState, from: number): boolean {
  return (state.field(revealedBlocks, false) ?? []).some((r) => r.from === from);
}

const tocRe = /\[toc\]/i;

/** The headings of a document, as the table of contents lists them. */
export function tocHeadings(state: EditorState): TocHeading[] {
  const lines = state.doc.toString().split('\n');
  return headingOutline(lines).map((h) => ({ level: h.level, text: h.text, pos: h.offset }));
}

export function containsToc(state: EditorState): boolean {
  for (const line of state.doc.iterLines()) if (tocRe.test(line)) return true;
  return false;
}

/** Headings of the document, kept only while it contains `[toc]`. */
export const tocField = StateField.define<readonly TocHeading[]>({
  create: (state) => (containsToc(state) ? tocHeadings(state) : []),
  update(list, tr) {
    for (const effect of tr.effects) if (effect.is(tocUpdateEffect)) return effect.value;
    if (!tr.docChanged || !list.length) return list;
    return list.map((h) => ({ ...h, pos: tr.changes.mapPos(h.pos, -1) }));
  },
});

export function sameHeadings(a: readonly TocHeading[], b: readonly TocHeading[]): boolean {
  return a.length === b.length && a.every((h, i) => h.level === b[i].level && h.text === b[i].text && h.pos === b[i].pos);
}
