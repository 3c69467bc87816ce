// Source mode's two marks: the content of inline code spans and of highlights.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Range } from '@codemirror/state';
import { Decoration, type DecorationSet } from '@codemirror/view';
import { leadingHighlightColor } from '../../markdown/vocabulary';

/** Source mode: inline code content `md-source-code`, highlight content after its colour emoji `md-mark`. */
export function buildSourceMarks(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const marks: Range<Decoration>[] = [];
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    tree.iterate({
      from, to,
      enter: (node) => {
        if (node.name !== 'InlineCode' && node.name !== 'Highlight') return;
        const children = node.node.getChildren(node.name === 'InlineCode' ? 'CodeMark' : 'HighlightMark');
        if (children.length < 2) return false;
        let start = children[0].to;
        const end = children[children.length - 1].from;
        let cls = node.name === 'InlineCode' ? 'md-source-code' : 'md-mark';
        if (node.name === 'Highlight') {
          const color = leadingHighlightColor(state.sliceDoc(start, Math.min(start + 4, end)));
          if (color) {
            cls = `md-mark md-mark-${color.color.name}`;
            start += color.length;
          }
        }
        if (end > start) marks.push(Decoration.mark({ class: cls }).range(start, end));
        return node.name === 'Highlight';
      },
    });
  }
  return Decoration.set(marks, true);
}
