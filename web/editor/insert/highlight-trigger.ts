// Typing an opening `==` offers the highlight colours at the cursor; choosing
// one inserts its emoji, typing anything else closes the offer.

import type { EditorState, Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { inCode } from '../commands/line-prefix';
import { Protection } from '../tidy/protected';

/** Whether the text just typed before `pos` is an opening `==` where a highlight can start. */
export function opensHighlight(state: EditorState, pos: number): boolean {
  const line = state.doc.lineAt(pos);
  const before = state.sliceDoc(line.from, pos);
  if (!before.endsWith('==') || before.endsWith('===')) return false;
  if (inCode(state, pos)) return false;
  // An odd number of `==` before the cursor: this one opens a highlight.
  const markers = before.match(/={2,}/g)?.reduce((n, run) => n + (run.length === 2 ? 1 : 0), 0) ?? 0;
  if (markers % 2 === 0) return false;
  // Inside front matter, comments, links, URLs, HTML or math: no highlight.
  const text = state.doc.toString();
  if (Protection.of(text).overlaps(pos - 2, pos)) return false;
  if (/\[[^\]]*$/.test(before) || /^\s{0,3}</.test(line.text)) return false;
  return true;
}

export interface ColourOffer {
  close(): void;
  isOpen(): boolean;
}

/** The `==` trigger; `offer` shows the colour menu at the cursor and answers a handle to close it. */
export function highlightTrigger(offer: (view: EditorView) => ColourOffer | null): Extension {
  return ViewPlugin.fromClass(class {
    private open: ColourOffer | null = null;

    constructor(readonly view: EditorView) {}

    update(update: ViewUpdate): void {
      if (!update.docChanged) return;
      const shown = this.open;
      this.open = null;
      // Typing closes an open offer (and, with that keystroke, opens no new one).
      if (shown?.isOpen()) {
        shown.close();
        return;
      }
      const typed = update.transactions.some((tr) => tr.isUserEvent('input.type') && !tr.isUserEvent('input.type.compose'));
      if (!typed || update.view.composing || !update.state.selection.main.empty) return;
      const pos = update.state.selection.main.head;
      if (!opensHighlight(update.state, pos)) return;
      // The menu is placed after the update, once coordinates can be read.
      queueMicrotask(() => {
        if (this.open || this.view.state.selection.main.head !== pos) return;
        this.open = offer(this.view);
      });
    }

    destroy(): void {
      this.open?.close();
    }
  });
}
