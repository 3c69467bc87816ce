// Syntax highlighting of the visible text. It draws what CodeMirror's own
// tree highlighter draws, but a long note's redraw no longer walks every
// top-level block before the visible lines: the walk starts from a copy of the
// tree's top level that holds only the blocks reaching into the range, found
// through the balancing nodes (a handful of steps instead of one per block).

import { syntaxTree } from '@codemirror/language';
import { Prec, RangeSetBuilder, type Extension } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { NodeProp, Tree, type TreeBuffer } from '@lezer/common';
import { highlightTree, type Highlighter } from '@lezer/highlight';

/**
 * `tree` with its top level cut to the nodes that reach into from..to (a
 * node ending at `from` or starting at `to` is left out, as the highlighter
 * skips those). Positions stay those of the document. A tree with content
 * mounted on its top node is returned whole.
 */
export function topLevelAround(tree: Tree, from: number, to: number): Tree {
  if (tree.prop(NodeProp.mounted)) return tree;
  const children: (Tree | TreeBuffer)[] = [];
  const positions: number[] = [];
  const collect = (node: Tree, offset: number) => {
    for (let i = 0; i < node.children.length; i++) {
      const child = node.children[i];
      const start = offset + node.positions[i];
      if (start >= to) break;
      if (start + child.length <= from) continue;
      if (child instanceof Tree && child.type.isAnonymous && !child.prop(NodeProp.mounted)) collect(child, start);
      else {
        children.push(child);
        positions.push(start);
      }
    }
  };
  collect(tree, 0);
  return new Tree(tree.type, children, positions, tree.length);
}

class VisibleHighlighter {
  decorations: DecorationSet;
  private tree: Tree;
  private decoratedTo: number;
  private readonly marks = new Map<string, Decoration>();

  constructor(view: EditorView, private readonly highlighters: readonly Highlighter[]) {
    this.tree = syntaxTree(view.state);
    this.decorations = this.build(view);
    this.decoratedTo = view.viewport.to;
  }

  update(update: ViewUpdate) {
    const tree = syntaxTree(update.state);
    const { viewport } = update.view;
    const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
    // The same choice as CodeMirror's highlighter: while the parse has not reached
    // the end of the viewport, keep the marks (mapped) rather than drop them.
    if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
      this.decorations = this.decorations.map(update.changes);
      this.decoratedTo = decoratedTo;
    } else if (tree !== this.tree || update.viewportChanged) {
      this.tree = tree;
      this.decorations = this.build(update.view);
      this.decoratedTo = viewport.to;
    }
  }

  private build(view: EditorView): DecorationSet {
    if (!this.tree.length) return Decoration.none;
    const builder = new RangeSetBuilder<Decoration>();
    const put = (from: number, to: number, style: string) => {
      let mark = this.marks.get(style);
      if (!mark) this.marks.set(style, (mark = Decoration.mark({ class: style })));
      builder.add(from, to, mark);
    };
    for (const { from, to } of view.visibleRanges) {
      highlightTree(topLevelAround(this.tree, from, to), this.highlighters, put, from, to);
    }
    return builder.finish();
  }
}

/** Highlighting of the visible text by the given highlighters' classes. */
export function visibleSyntaxHighlighting(...highlighters: Highlighter[]): Extension {
  return Prec.high(ViewPlugin.define((view) => new VisibleHighlighter(view, highlighters), {
    decorations: (plugin) => plugin.decorations,
  }));
}
