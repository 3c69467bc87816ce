// The block decoration field and the engine that keeps it current: typing in
// a paragraph only maps the set, structural edits rebuild the blocks they
// touch, full builds happen only for notes up to 300,000 characters, and a
// catch-up plugin follows the background parser window by window.

import { ensureSyntaxTree, syntaxTree, syntaxTreeAvailable } from '@codemirror/language';
import { StateField, type EditorState, type Range, type Transaction } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode, Tree } from '@lezer/common';
import { focusEffect, pointerState, refreshEffect } from '../live-preview/reveal';
import { frontMatterOpenRe } from '../../markdown/syntax';
import { buildBlockRanges } from './builder';
import { countScroll, measurePhase } from './runtime';
import {
  blockWindowEffect, containsToc, revealedBlocks, sameHeadings, sameRanges, tocField, tocHeadings, tocUpdateEffect,
  type BlockRange,
} from './state';

export const fullBuildLimit = 300000;
export const windowMargin = 600;

export interface BlockSet {
  decorations: DecorationSet;
  /** The syntax tree of the last full build. */
  tree: Tree;
  /** Built while a pointer drag was under way. */
  duringDrag: boolean;
  /** The last window asked for (the range that stands in for a full build of a long note). */
  lastWindow: BlockRange | null;
}

function sortedSet(ranges: Range<Decoration>[]): DecorationSet {
  return Decoration.set(ranges, true);
}

function fullBuild(state: EditorState, lastWindow: BlockRange | null): BlockSet {
  if (state.doc.length > fullBuildLimit) {
    const window = lastWindow ?? { from: 0, to: Math.min(state.doc.length, 20000) };
    const set = windowBuild(state, Decoration.none, [window, cursorRange(state)]);
    return { decorations: set, tree: syntaxTree(state), duringDrag: pointerState(state).drag, lastWindow };
  }
  countScroll('blockAll');
  const decorations = measurePhase('block.all.build', () => sortedSet(buildBlockRanges(state, 0, state.doc.length)));
  return { decorations, tree: syntaxTree(state), duringDrag: pointerState(state).drag, lastWindow };
}

function cursorRange(state: EditorState): BlockRange {
  const head = state.selection.main.head;
  return { from: head, to: head };
}

const structuralLineRe = /^(?:[ \t]*(?:>|`{3}|~{3}|\$\$|\||<|#{1,6}(?:[ \t]|$)|\[toc\]))|`{3}|~{3}|\$\$|<!--|^-{3,}[ \t]*$/i;

const underlineRe = /^[ \t]{0,3}(?:-+|=+)[ \t]*$/;

/**
 * Whether an edit can change the block structure around it: the line count
 * changed, a changed line holds block syntax, a changed line turned blank or
 * stopped being blank, or the line after a changed line is a setext underline
 * (or a rule) that the changed line may start or stop being the heading of.
 */
export function isStructural(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  if (tr.startState.doc.lines !== tr.state.doc.lines) return true;
  let structural = false;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (structural) return;
    const oldLines: string[] = [], newLines: string[] = [];
    for (const [doc, from, to, out] of [[tr.startState.doc, fromA, toA, oldLines], [tr.state.doc, fromB, toB, newLines]] as const) {
      for (let pos = from; pos <= to;) {
        const line = doc.lineAt(pos);
        out.push(line.text);
        if (structuralLineRe.test(line.text)) { structural = true; return; }
        pos = line.to + 1;
      }
      const last = doc.lineAt(to);
      if (last.number < doc.lines && underlineRe.test(doc.line(last.number + 1).text)) { structural = true; return; }
    }
    if (oldLines.some((text, i) => !text.trim() !== !(newLines[i] ?? '').trim())) structural = true;
  });
  return structural;
}

const blockNodes = new Set(['FencedCode', 'CodeBlock', 'BlockMath', 'HTMLBlock', 'CommentBlock', 'FrontMatter',
  'HorizontalRule', 'Blockquote', 'ListItem', 'Table', 'ATXHeading1', 'ATXHeading2', 'ATXHeading3', 'ATXHeading4',
  'ATXHeading5', 'ATXHeading6', 'SetextHeading1', 'SetextHeading2', 'Paragraph']);

/** The block around a position: an existing block decoration, else the enclosing block node, else the line. */
export function blockAround(state: EditorState, set: DecorationSet, pos: number): BlockRange {
  let found: BlockRange | null = null;
  set.between(pos, pos, (from, to, deco) => {
    if (deco.spec.block && from <= pos && to >= pos && to > from) {
      found = found ? { from: Math.min(found.from, from), to: Math.max(found.to, to) } : { from, to };
    }
  });
  // The outermost block on either side of the position (a position at a line
  // end belongs to the block that ends there too).
  let node: { from: number; to: number; name: string } | null = null;
  for (const side of [1, -1] as const) {
    let best: SyntaxNode | null = null;
    for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(pos, side); n; n = n.parent) {
      if (blockNodes.has(n.name) && (n.name !== 'Paragraph' || !best)) best = n;
    }
    if (best) node = node ? { from: Math.min(node.from, best.from), to: Math.max(node.to, best.to), name: best.name } : best;
  }
  let range: BlockRange = node ? { from: node.from, to: node.to } : { from: pos, to: pos };
  if (found) range = { from: Math.min(range.from, (found as BlockRange).from), to: Math.max(range.to, (found as BlockRange).to) };
  if (node?.name === 'Table' || (!node && /\|/.test(state.doc.lineAt(pos).text))) range = tableRun(state, pos, range);
  const first = state.doc.lineAt(range.from), last = state.doc.lineAt(Math.min(range.to, state.doc.length));
  const widened = { from: first.from, to: last.to };
  if (found) {
    const f = found as BlockRange;
    return { from: Math.min(widened.from, f.from), to: Math.max(widened.to, f.to) };
  }
  return widened;
}

function tableRun(state: EditorState, pos: number, range: BlockRange): BlockRange {
  const doc = state.doc;
  let first = doc.lineAt(pos).number, last = first;
  while (first > 1 && doc.line(first - 1).text.includes('|')) first--;
  while (last < doc.lines && doc.line(last + 1).text.includes('|')) last++;
  return { from: Math.min(range.from, doc.line(first).from), to: Math.max(range.to, doc.line(last).to) };
}

/** Rebuilds the blocks of the given ranges (widened to whole blocks and merged). */
export function rebuildWindows(state: EditorState, set: DecorationSet, ranges: readonly BlockRange[]): DecorationSet {
  const widened = ranges.map((r) => {
    const a = blockAround(state, set, Math.min(r.from, state.doc.length));
    const b = blockAround(state, set, Math.min(r.to, state.doc.length));
    return { from: Math.min(a.from, b.from, r.from), to: Math.max(a.to, b.to, Math.min(r.to, state.doc.length)) };
  }).sort((x, y) => x.from - y.from);
  const merged: BlockRange[] = [];
  for (const r of widened) {
    const last = merged[merged.length - 1];
    if (last && r.from <= last.to + 1) last.to = Math.max(last.to, r.to);
    else merged.push({ ...r });
  }
  let result = set;
  for (const r of merged) {
    const added = buildBlockRanges(state, r.from, r.to).filter((d) => d.from >= r.from && d.from <= r.to);
    result = result.update({
      filter: (from, to) => to < r.from || from > r.to,
      filterFrom: r.from, filterTo: r.to,
      add: added, sort: true,
    });
  }
  return result;
}

function windowBuild(state: EditorState, set: DecorationSet, ranges: readonly BlockRange[]): DecorationSet {
  countScroll('blockWindow');
  return measurePhase('block.window.build', () => rebuildWindows(state, set, ranges));
}

/**
 * Widens a range of the new document until it covers whole blocks of both
 * the new and the old document (an edit can merge or split blocks far from
 * where it happened: a fence or front matter that now closes elsewhere).
 */
function closeOver(tr: Transaction, oldSet: DecorationSet, mapped: DecorationSet, range: BlockRange): BlockRange {
  let { from, to } = range;
  const inverse = tr.changes.invertedDesc;
  for (let round = 0; round < 6; round++) {
    let grown = false;
    for (const pos of [from, to]) {
      const b = blockAround(tr.state, mapped, Math.min(pos, tr.state.doc.length));
      const oldPos = Math.min(inverse.mapPos(pos), tr.startState.doc.length);
      const o = blockAround(tr.startState, oldSet, oldPos);
      const f = Math.min(b.from, tr.changes.mapPos(o.from, -1));
      const t = Math.max(b.to, tr.changes.mapPos(o.to, 1));
      if (f < from) { from = f; grown = true; }
      if (t > to) { to = t; grown = true; }
    }
    if (!grown) break;
  }
  return { from, to };
}

/**
 * The changed ranges in the new document, each widened to the blocks it
 * touches before and after the edit, and to the blocks on the line after it
 * (an edit can open or close a block below it).
 */
function changedRanges(tr: Transaction, oldSet: DecorationSet): BlockRange[] {
  const out: BlockRange[] = [];
  const newDoc = tr.state.doc;
  const mapped = oldSet.map(tr.changes);
  tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    const next = Math.min(newDoc.length, newDoc.lineAt(toB).to + 1);
    out.push(closeOver(tr, oldSet, mapped, { from: fromB, to: next }));
  });
  // Front matter is found by looking ahead for its closing line, so an edit
  // anywhere below an opening `---` may start or end it.
  if (frontMatterOpenRe.test(tr.startState.doc.line(1).text) || frontMatterOpenRe.test(newDoc.line(1).text)) {
    out.push(closeOver(tr, oldSet, mapped, { from: 0, to: 0 }));
  }
  return out;
}

/** The next block set for a transaction. */
export function updateBlockSet(value: BlockSet, tr: Transaction): BlockSet {
  const state = tr.state;
  const newHead = state.selection.main.head;
  const oldHead = tr.changes.mapPos(tr.startState.selection.main.head);
  const lineChanged = state.doc.lineAt(newHead).number !== state.doc.lineAt(oldHead).number;
  const revealChanged = !sameRanges(tr.startState.field(revealedBlocks, false) ?? [], state.field(revealedBlocks, false) ?? []);
  const effects = tr.effects.some((e) => e.is(focusEffect) || e.is(refreshEffect) || e.is(tocUpdateEffect));
  const windows = tr.effects.filter((e) => e.is(blockWindowEffect)).map((e) => e.value as BlockRange);
  const lastWindow = windows.length ? windows[windows.length - 1] : value.lastWindow;

  if (revealChanged || effects || tr.reconfigured) return fullBuild(state, lastWindow && tr.docChanged ? mapRange(lastWindow, tr) : lastWindow);
  if (!tr.docChanged) {
    if (windows.length && !lineChanged) {
      return { ...value, decorations: windowBuild(state, value.decorations, windows), lastWindow };
    }
    if (!lineChanged) return value;
    return cursorMove(value, tr, value.decorations, windows, lastWindow);
  }
  const mapped = value.decorations.map(tr.changes);
  countScroll('blockMap');
  const structural = isStructural(tr);
  const shiftedWindow = lastWindow ? mapRange(lastWindow, tr) : null;
  const insideWidget = !structural && editsReplacedBlock(value.decorations, tr);
  if (!structural && !insideWidget && !lineChanged && !windows.length) return { ...value, decorations: mapped, lastWindow: shiftedWindow };
  if (lineChanged && !structural && !insideWidget) return cursorMove(value, tr, mapped, windows, shiftedWindow);
  const ready = changedRanges(tr, value.decorations).filter((r) => syntaxTreeAvailable(state, r.to) || syntaxTree(state).length >= r.to);
  const ranges = [...ready, ...windows, ...(lineChanged ? [{ from: oldHead, to: oldHead }, cursorRange(state)] : [])];
  if (!ranges.length) return { ...value, decorations: mapped, lastWindow: shiftedWindow };
  return { ...value, decorations: windowBuild(state, mapped, ranges), lastWindow: shiftedWindow };
}

/** Whether an edit changes text that a block widget stands in for (a formula, front matter, a table). */
function editsReplacedBlock(set: DecorationSet, tr: Transaction): boolean {
  let inside = false;
  tr.changes.iterChangedRanges((fromA, toA) => {
    set.between(fromA, toA, (from, to, deco) => {
      if (deco.spec.block && to > from && fromA >= from && toA <= to) inside = true;
    });
  });
  return inside;
}

function mapRange(r: BlockRange, tr: Transaction): BlockRange {
  return { from: tr.changes.mapPos(r.from, -1), to: tr.changes.mapPos(r.to, 1) };
}

function cursorMove(value: BlockSet, tr: Transaction, set: DecorationSet, windows: BlockRange[], lastWindow: BlockRange | null): BlockSet {
  if (pointerState(tr.state).drag && value.duringDrag) return { ...value, decorations: set, lastWindow };
  const oldHead = tr.docChanged ? tr.changes.mapPos(tr.startState.selection.main.head) : tr.startState.selection.main.head;
  const head = tr.state.selection.main.head;
  const decorations = windowBuild(tr.state, set, [{ from: oldHead, to: oldHead }, { from: head, to: head }, ...windows]);
  return { ...value, decorations, duringDrag: pointerState(tr.state).drag, lastWindow };
}

/** The block decorations of the live editor. */
export const blockField = StateField.define<BlockSet>({
  create: (state) => fullBuild(state, null),
  update: (value, tr) => measurePhase('block.dispatch', () => updateBlockSet(value, tr)),
  provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
});

// ---------------------------------------------------------------------------
// Catch-up engine

class CatchUp {
  private windows: { tree: Tree; range: BlockRange }[] = [];
  private dispatching = false;
  private queued = false;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private editTimer: ReturnType<typeof setTimeout> | null = null;
  private destroyed = false;
  /** The viewport's catch-up gave up before the parse reached it: the parser's progress resumes it. */
  private waitingForParse = false;

  constructor(private readonly view: EditorView) {
    if (view.state.doc.length <= fullBuildLimit) {
      this.later(600, () => {
        const tree = ensureSyntaxTree(this.view.state, this.view.state.doc.length, 2000);
        if (tree && tree !== this.view.state.field(blockField).tree) this.dispatch({ effects: refreshEffect.of(null) });
      });
    }
    this.queueViewport();
  }

  update(update: ViewUpdate): void {
    if (update.docChanged) {
      this.windows = [];
      // An edit that cannot change the block structure, made with the syntax tree covering
      // what is shown, is already exact in the mapped set: a catch-up would only redraw the
      // visible blocks a second time after every keystroke.
      const structural = update.transactions.some((tr) => isStructural(tr));
      if (structural || !syntaxTreeAvailable(update.state, update.view.viewport.to)) this.scheduleAfterEdit(0);
    }
    // Typing in view moves the visible ranges' ends by mapping alone; the
    // edit's own rebuild and the catch-up after it cover that, so only a
    // viewport that really moved (a scroll, a jump, a fold) is caught up at once.
    if (update.viewportChanged && !this.dispatching && (update.viewportMoved || !update.docChanged)) this.queueViewport();
    // After a jump far into a long note the background parse reaches the view later than the
    // catch-up's few tries: each step it makes tries again, so the blocks there get drawn.
    else if (this.waitingForParse && syntaxTree(update.state) !== syntaxTree(update.startState)) this.queueViewport();
  }

  private later(ms: number, fn: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.destroyed) fn();
    }, ms);
    this.timers.add(timer);
  }

  private dispatch(spec: Parameters<EditorView['dispatch']>[0]): void {
    this.dispatching = true;
    try {
      this.view.dispatch(spec);
    } finally {
      this.dispatching = false;
    }
  }

  private queueViewport(): void {
    if (this.queued) return;
    this.queued = true;
    queueMicrotask(() => {
      this.queued = false;
      if (!this.destroyed) this.catchUpViewport(0);
    });
  }

  private visibleRange(): BlockRange {
    const { from, to } = this.view.viewport;
    return { from, to };
  }

  private catchUpViewport(attempt: number): void {
    if (this.view.composing) return;
    const visible = this.visibleRange();
    const target = Math.min(this.view.state.doc.length, visible.to + 2000);
    const tree = ensureSyntaxTree(this.view.state, target, 20);
    if (!tree) {
      if (attempt < 6) this.later(40, () => this.catchUpViewport(attempt + 1));
      else this.waitingForParse = true;
      return;
    }
    this.waitingForParse = false;
    this.dispatchWindow(tree, visible);
  }

  /** Answers whether a window effect was dispatched. */
  private dispatchWindow(tree: Tree, visible: BlockRange): boolean {
    if (tree === this.view.state.field(blockField).tree) return false;
    const range = {
      from: Math.max(0, visible.from - windowMargin),
      to: Math.min(this.view.state.doc.length, visible.to + windowMargin),
    };
    this.windows = this.windows.filter((w) => w.tree === tree);
    if (this.windows.some((w) => w.range.from <= range.from && w.range.to >= range.to)) return false;
    this.windows.push({ tree, range });
    if (this.windows.length > 64) this.windows.splice(0, 32);
    this.dispatch({ effects: blockWindowEffect.of(range) });
    return true;
  }

  private scheduleAfterEdit(attempt: number): void {
    if (this.editTimer) {
      clearTimeout(this.editTimer);
      this.timers.delete(this.editTimer);
    }
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      this.editTimer = null;
      if (this.destroyed) return;
      if (this.view.composing) { this.scheduleAfterEdit(attempt); return; }
      const sent = this.dispatchWindow(syntaxTree(this.view.state), this.visibleRange());
      if (!sent && attempt < 4) this.scheduleAfterEdit(attempt + 1);
    }, 80);
    this.editTimer = timer;
    this.timers.add(timer);
  }

  destroy(): void {
    this.destroyed = true;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}

export const catchUpEngine = ViewPlugin.fromClass(CatchUp);

// ---------------------------------------------------------------------------
// Table of contents refresher

class TocRefresher {
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** Whether the document holds `[toc]`: kept from the changes, so typing does not scan the whole text. */
  private hasToc: boolean;

  constructor(private readonly view: EditorView) {
    this.hasToc = containsToc(view.state);
  }

  update(update: ViewUpdate): void {
    if (!update.docChanged) return;
    // A `[toc]` the document did not hold before overlaps a changed range; one it held may be gone.
    this.hasToc = tocAroundChanges(update) || (this.hasToc && containsToc(update.state));
    if (!this.hasToc) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      const state = this.view.state;
      const headings = containsToc(state) ? tocHeadings(state) : [];
      if (!sameHeadings(headings, state.field(tocField))) this.view.dispatch({ effects: tocUpdateEffect.of(headings) });
    }, 400);
  }

  destroy(): void {
    if (this.timer) clearTimeout(this.timer);
  }
}

/** Whether `[toc]` stands in the new text of a change or across its edges. */
function tocAroundChanges(update: ViewUpdate): boolean {
  const doc = update.state.doc;
  let found = false;
  update.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    if (!found) found = /\[toc\]/i.test(doc.sliceString(Math.max(0, fromB - 4), Math.min(doc.length, toB + 4)));
  });
  return found;
}

export const tocRefresher = ViewPlugin.fromClass(TocRefresher);
