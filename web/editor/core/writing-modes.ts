// Focus mode (the lines of the block around the cursor get `md-focus-line`;
// the theme dims the rest) and typewriter mode (the cursor line is kept at a
// chosen height of the visible area).

import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorState, RangeSetBuilder, StateEffect, type Extension, type Transaction } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { clampTypewriterLine } from './editor-settings';

const focusLine = Decoration.line({ class: 'md-focus-line' });

/** The line range that focus mode keeps bright: the top-level block around the cursor, else the cursor line. */
export function focusedLines(state: EditorState): { from: number; to: number } {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  // The block may lie past what the background parse has reached: parse up to it, briefly.
  const tree = ensureSyntaxTree(state, Math.min(state.doc.length, line.to + 5000), 20) ?? syntaxTree(state);
  let node = tree.resolveInner(head, 1);
  while (node.parent && node.parent.name !== 'Document') node = node.parent;
  if (!node.parent || node.to < line.from || node.from > line.to) return { from: line.from, to: line.to };
  return { from: state.doc.lineAt(node.from).from, to: state.doc.lineAt(node.to).to };
}

class FocusLines {
  decorations: DecorationSet;

  constructor(view: EditorView) {
    this.decorations = this.build(view);
  }

  update(update: ViewUpdate): void {
    if (update.docChanged || update.selectionSet || update.viewportChanged) this.decorations = this.build(update.view);
  }

  private build(view: EditorView): DecorationSet {
    const { from, to } = focusedLines(view.state);
    const builder = new RangeSetBuilder<Decoration>();
    const { from: vFrom, to: vTo } = view.viewport;
    for (let pos = Math.max(from, view.state.doc.lineAt(vFrom).from); pos <= Math.min(to, vTo);) {
      const line = view.state.doc.lineAt(pos);
      builder.add(line.from, line.from, focusLine);
      pos = line.to + 1;
    }
    return builder.finish();
  }
}

export function focusMode(): Extension {
  return [EditorView.editorAttributes.of({ class: 'md-focus-mode' }), ViewPlugin.fromClass(FocusLines, { decorations: (p) => p.decorations })];
}

const alignCursor = StateEffect.define<null>();

/** Whether a transaction asks typewriter mode to align the cursor. */
export function wantsTypewriterAlign(tr: Transaction): boolean {
  if (!tr.selection) return false;
  if (tr.isUserEvent('select.pointer')) return false;
  if (!(tr.isUserEvent('select') || tr.isUserEvent('input') || tr.isUserEvent('delete'))) return false;
  let lineBreak = false;
  tr.changes.iterChanges((_a, _b, _c, _d, inserted) => {
    if (inserted.lines > 1) lineBreak = true;
  });
  return !lineBreak;
}

/** The scroll top that puts a line's vertical middle at `percent` of the visible height, clamped to the range. */
export function typewriterScrollTop(lineMiddle: number, clientHeight: number, scrollHeight: number, percent: unknown): number {
  const target = lineMiddle - clientHeight * (clampTypewriterLine(percent) / 100);
  return Math.max(0, Math.min(scrollHeight - clientHeight, target));
}

export function typewriterMode(percent: number): Extension {
  const marker = EditorState.transactionExtender.of((tr) => (wantsTypewriterAlign(tr) ? { effects: alignCursor.of(null) } : null));
  const aligner = ViewPlugin.fromClass(class {
    update(update: ViewUpdate): void {
      if (update.transactions.some((tr) => tr.effects.some((e) => e.is(alignCursor)))) align(update.view, percent);
    }
  });
  return [EditorView.editorAttributes.of({ class: 'md-typewriter-mode' }), marker, aligner];
}

function align(view: EditorView, percent: number): void {
  let attempts = 0;
  let last = -1;
  const step = () => {
    if (!view.dom.isConnected) return;
    const scroller = view.scrollDOM;
    const block = view.lineBlockAt(view.state.selection.main.head);
    const middle = block.top + block.height / 2 + view.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;
    const target = typewriterScrollTop(middle, scroller.clientHeight, scroller.scrollHeight, percent);
    if (Math.abs(target - scroller.scrollTop) < 1.25) return;
    const before = scroller.scrollTop;
    scroller.scrollTop = target;
    attempts++;
    if (scroller.scrollTop === before && attempts === 1) return;
    if (attempts >= 12 || scroller.scrollTop === last) return;
    last = scroller.scrollTop;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}
