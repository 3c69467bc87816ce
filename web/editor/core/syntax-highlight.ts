// Syntax highlighting of the visible text. It draws what CodeMirror's own
// tree highlighter draws, but a long note's redraw no longer walks every
// top-level block before the visible lines: the walk starts from a copy of the
// tree's top level that holds only the blocks reaching into the range, found
// through the balancing nodes (a handful of steps instead of one per block).
// After an edit, the top-level blocks the parser kept keep their marks, mapped.

import { syntaxTree } from '@codemirror/language';
import { Prec, RangeSetBuilder, type ChangeDesc, type Extension, type Range } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { NodeProp, Tree, type TreeBuffer } from '@lezer/common';
import { getStyleTags, highlightTree, type Highlighter } from '@lezer/highlight';

/** A node of a tree's top level (under its anonymous balancing nodes) and where it starts. */
export interface TopLevelNode {
  node: Tree | TreeBuffer;
  from: number;
  to: number;
}

/**
 * The top-level nodes of `tree` that reach into from..to (a node ending at
 * `from` or starting at `to` is left out, as the highlighter skips those),
 * found through the balancing nodes.
 */
function topLevelNodes(tree: Tree, from: number, to: number): TopLevelNode[] {
  const out: TopLevelNode[] = [];
  const collect = (node: Tree, offset: number) => {
    for (let i = 0; i < node.children.length; i++) {
      const child = node.children[i];
      const start = offset + node.positions[i];
      if (start >= to) break;
      if (start + child.length <= from) continue;
      if (child instanceof Tree && child.type.isAnonymous && !child.prop(NodeProp.mounted)) collect(child, start);
      else out.push({ node: child, from: start, to: start + child.length });
    }
  };
  collect(tree, 0);
  return out;
}

function treeOf(tree: Tree, nodes: readonly TopLevelNode[]): Tree {
  return new Tree(tree.type, nodes.map((n) => n.node), nodes.map((n) => n.from), tree.length);
}

/**
 * `tree` with its top level cut to the nodes that reach into from..to.
 * Positions stay those of the document. A tree with content mounted on its
 * top node is returned whole.
 */
export function topLevelAround(tree: Tree, from: number, to: number): Tree {
  if (tree.prop(NodeProp.mounted)) return tree;
  return treeOf(tree, topLevelNodes(tree, from, to));
}

type Span = { from: number; to: number };

/** The highlight marks of some visible ranges, and the top-level nodes they came from. */
export interface HighlightMarks {
  decorations: DecorationSet;
  tree: Tree;
  ranges: readonly Span[];
  /** Top-level nodes that lay wholly inside a range, by where they start. */
  nodes: Map<Tree | TreeBuffer, number>;
}

/** The marks of `tree` over `ranges`, from scratch. */
export function highlightMarks(tree: Tree, ranges: readonly Span[], highlighters: readonly Highlighter[],
  mark: (style: string) => Decoration): HighlightMarks {
  const builder = new RangeSetBuilder<Decoration>();
  const nodes = new Map<Tree | TreeBuffer, number>();
  if (tree.length) {
    for (const { from, to } of ranges) {
      const top = topLevelNodes(tree, from, to);
      for (const n of top) if (n.from >= from && n.to <= to) nodes.set(n.node, n.from);
      const walked = tree.prop(NodeProp.mounted) ? tree : treeOf(tree, top);
      highlightTree(walked, highlighters, (a, b, style) => builder.add(a, b, mark(style)), from, to);
    }
  }
  return { decorations: builder.finish(), tree, ranges, nodes };
}

const mapsTo = (changes: ChangeDesc, pos: number, to: number) => changes.mapPos(pos, -1) === to && changes.mapPos(pos, 1) === to;

/**
 * The marks of `tree` over `ranges` after `changes`, from those of the tree
 * before: top-level nodes the parser kept (the same node, moved only by the
 * changes, wholly inside a range before and after) keep their marks, mapped;
 * the others are highlighted again. Null when the ranges are not the old ones
 * mapped or the top node itself is styled or holds another grammar; then a
 * build from scratch is needed.
 */
export function patchHighlightMarks(old: HighlightMarks, tree: Tree, ranges: readonly Span[], changes: ChangeDesc,
  highlighters: readonly Highlighter[], mark: (style: string) => Decoration): HighlightMarks | null {
  if (!old.tree.length || !tree.length || tree.type !== old.tree.type || tree.prop(NodeProp.mounted)
    || getStyleTags(tree.topNode) || !old.nodes.size || ranges.length !== old.ranges.length) return null;
  for (let i = 0; i < ranges.length; i++) {
    const was = old.ranges[i];
    if (changes.mapPos(was.from, -1) !== ranges[i].from && changes.mapPos(was.from, 1) !== ranges[i].from) return null;
    if (changes.mapPos(was.to, -1) !== ranges[i].to && changes.mapPos(was.to, 1) !== ranges[i].to) return null;
  }
  const nodes = new Map<Tree | TreeBuffer, number>();
  const kept: Span[] = [];
  const dirty: Span[] = [];
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => void dirty.push({ from: fromB, to: toB }));
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of ranges) {
    const redo: TopLevelNode[] = [];
    for (const n of topLevelNodes(tree, from, to)) {
      const inside = n.from >= from && n.to <= to;
      if (inside) nodes.set(n.node, n.from);
      const start = old.nodes.get(n.node);
      if (inside && start !== undefined && mapsTo(changes, start, n.from) && mapsTo(changes, start + n.node.length, n.to)) {
        kept.push(n);
      } else {
        redo.push(n);
        dirty.push({ from: Math.max(from, n.from), to: Math.min(to, n.to) });
      }
    }
    if (redo.length) highlightTree(treeOf(tree, redo), highlighters, (a, b, style) => builder.add(a, b, mark(style)), from, to);
  }
  const add = builder.finish();
  let decorations = old.decorations.map(changes);
  if (dirty.length) {
    const filterFrom = Math.min(...dirty.map((d) => d.from));
    const filterTo = Math.max(...dirty.map((d) => d.to));
    const near = kept.filter((k) => k.to >= filterFrom && k.from <= filterTo);
    const fresh: Range<Decoration>[] = [];
    for (const cursor = add.iter(); cursor.value; cursor.next()) fresh.push(cursor.value.range(cursor.from, cursor.to));
    decorations = decorations.update({
      filter: (from) => near.some((k) => from >= k.from && from < k.to), filterFrom, filterTo, add: fresh,
    });
  }
  return { decorations, tree, ranges, nodes };
}

class VisibleHighlighter {
  decorations: DecorationSet;
  private marks: HighlightMarks;
  private decoratedTo: number;
  private readonly cache = new Map<string, Decoration>();
  private readonly mark = (style: string) => {
    let mark = this.cache.get(style);
    if (!mark) this.cache.set(style, (mark = Decoration.mark({ class: style })));
    return mark;
  };

  constructor(view: EditorView, private readonly highlighters: readonly Highlighter[]) {
    this.marks = highlightMarks(syntaxTree(view.state), view.visibleRanges, highlighters, this.mark);
    this.decorations = this.marks.decorations;
    this.decoratedTo = view.viewport.to;
  }

  update(update: ViewUpdate) {
    const tree = syntaxTree(update.state);
    const { viewport } = update.view;
    const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
    // The same choice as CodeMirror's highlighter: while the parse has not reached
    // the end of the viewport, keep the marks (mapped) rather than drop them.
    if (tree.length < viewport.to && tree.type === this.marks.tree.type && decoratedTo >= viewport.to) {
      this.decorations = this.decorations.map(update.changes);
      this.marks = { ...this.marks, decorations: this.decorations, ranges: [], nodes: new Map() };
      this.decoratedTo = decoratedTo;
    } else if (tree !== this.marks.tree || update.viewportChanged) {
      const ranges = update.view.visibleRanges;
      this.marks = patchHighlightMarks(this.marks, tree, ranges, update.changes, this.highlighters, this.mark)
        ?? highlightMarks(tree, ranges, this.highlighters, this.mark);
      this.decorations = this.marks.decorations;
      this.decoratedTo = viewport.to;
    }
  }
}

/** Highlighting of the visible text by the given highlighters' classes. */
export function visibleSyntaxHighlighting(...highlighters: Highlighter[]): Extension {
  return Prec.high(ViewPlugin.define((view) => new VisibleHighlighter(view, highlighters), {
    decorations: (plugin) => plugin.decorations,
  }));
}
