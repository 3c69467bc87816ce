// Upkeep of an outline note while it is shown: blank lines between items are
// removed after each change (outside the undo history), and a structure check
// 180 ms after the last change reports how many lines stand off the outline.

import { Facet, Transaction, type EditorState, type Extension } from '@codemirror/state';
import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view';
import { indentOf, outlineItem } from './items';
import { outlineBlankRanges, outlineStructure } from '../../markdown/outline';
import { indentWidth } from '../commands/line-prefix';

export const STRUCTURE_DELAY_MS = 180;

/** Receives the count of lines off the outline (0 when none or when the outline layer goes). */
export const outlineStatusFacet = Facet.define<(count: number, view: EditorView) => void>();

/** Lines outside the outline: top-level headings and loose paragraph lines. */
export function linesOffOutline(state: EditorState): number {
  const s = outlineStructure(state.doc.toString().split('\n'));
  return s.loose.length + s.headings.length;
}

/** The line the cleanup leaves alone: a whitespace-only cursor line under a shallower item. */
function keptLine(state: EditorState): number {
  const line = state.doc.lineAt(state.selection.main.head);
  if (line.text.trim() || line.number < 2) return 0;
  const above = state.doc.line(line.number - 1);
  const item = outlineItem(above);
  return item && indentWidth(item.indent) < indentWidth(indentOf(line.text)) ? line.number : 0;
}

/** The transaction spec that removes the blank lines, or null when there are none. */
export function normalizeBlanks(state: EditorState) {
  const lines = state.doc.toString().split('\n');
  // The line break that ends the file stays: its empty last line is no blank between items.
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  const ranges = outlineBlankRanges(lines, keptLine(state));
  if (!ranges.length) return null;
  return {
    changes: ranges.map((r) => ({ from: r.from, to: r.to })),
    userEvent: 'input.outline.normalize',
    annotations: Transaction.addToHistory.of(false),
  };
}

const upkeep = ViewPlugin.fromClass(class {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private cleanup: ReturnType<typeof setTimeout> | null = null;

  constructor(readonly view: EditorView) {
    this.schedule();
  }

  update(update: ViewUpdate) {
    if (!update.docChanged) return;
    const own = update.transactions.every((tr) => tr.isUserEvent('input.outline.normalize') || tr.isUserEvent('undo') || tr.isUserEvent('redo'));
    if (!own && !update.state.readOnly && this.cleanup === null) {
      this.cleanup = setTimeout(() => {
        this.cleanup = null;
        const spec = normalizeBlanks(this.view.state);
        if (spec) this.view.dispatch(spec);
      }, 0);
    }
    this.schedule();
  }

  private schedule() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.report(linesOffOutline(this.view.state));
    }, STRUCTURE_DELAY_MS);
  }

  private report(count: number) {
    for (const listener of this.view.state.facet(outlineStatusFacet)) listener(count, this.view);
  }

  destroy() {
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.cleanup !== null) clearTimeout(this.cleanup);
    this.report(0);
  }
});

export function outlineUpkeep(): Extension {
  return upkeep;
}
