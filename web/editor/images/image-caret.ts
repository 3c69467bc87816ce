// Where a press on an image puts the caret. A figure or a gallery stands for its source line;
// putting the caret on that line would show the source instead of the picture. A press on
// one places the caret beside it: on the free line before or after it, or on a new line.
// A press on a figure then selects it (or clears its selection).
import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { outlineDocumentFacet } from '../live-preview/reveal';
import { pressFigure } from './figure-select';
import { imageElementIn, imageElementRange } from './image-decorations';
import { galleryField } from './gallery-field';

/** Lines of these kinds hold the caret only as their own text. */
const BOUND_NODES = new Set(['Table', 'FencedCode', 'CodeBlock', 'BlockMath', 'HTMLBlock', 'CommentBlock', 'FrontMatter']);
const WHOLE_LINE_IMAGE = /^\s*(?:!\[[^\]]*\]\([^)]*\)|!\[\[[^\]]+\]\])\s*$/;

/** Whether a line holds one image and nothing else. */
export const isWholeLineImage = (text: string): boolean => WHOLE_LINE_IMAGE.test(text);

/** Presses on these parts of a figure are theirs. */
const FIGURE_PARTS = '.md-image-tools, .md-image-resize, .md-image-size-badge, .md-image-caption, .md-image-caption-input, .md-image-url';

/** Whether the caret may simply go to line `n` (1-based): blank, or plain text outside blocks and no whole-line image. */
export function isFreeLine(state: EditorState, n: number): boolean {
  const line = state.doc.line(n);
  if (!line.text.trim()) return true;
  if (WHOLE_LINE_IMAGE.test(line.text)) return false;
  const tree = syntaxTree(state);
  for (const pos of [line.from, line.to]) {
    for (let node: { name: string; parent: unknown } | null = tree.resolveInner(pos, pos === line.from ? 1 : -1); node; node = node.parent as typeof node) {
      if (BOUND_NODES.has(node.name)) return false;
    }
  }
  return true;
}

/** A free neighbour that is not a blank line leading to a line that is not free. */
function usableNeighbour(state: EditorState, n: number, step: 1 | -1): boolean {
  if (n < 1 || n > state.doc.lines || !isFreeLine(state, n)) return false;
  if (state.doc.line(n).text.trim()) return true;
  const beyond = n + step;
  return beyond < 1 || beyond > state.doc.lines || isFreeLine(state, beyond);
}

/** The caret after the image on line `n`: the next line's start, or a new line after it. */
export function caretAfterLine(state: EditorState, n: number): TransactionSpec {
  const line = state.doc.line(n);
  if (usableNeighbour(state, n + 1, 1)) return { selection: EditorSelection.cursor(state.doc.line(n + 1).from), userEvent: 'select.pointer' };
  return { changes: { from: line.to, insert: '\n' }, selection: EditorSelection.cursor(line.to + 1), userEvent: 'input' };
}

/** The caret before the image on line `n`: the previous line's end, or a new line before it. */
export function caretBeforeLine(state: EditorState, n: number): TransactionSpec {
  const line = state.doc.line(n);
  if (usableNeighbour(state, n - 1, -1)) return { selection: EditorSelection.cursor(state.doc.line(n - 1).to), userEvent: 'select.pointer' };
  return { changes: { from: line.from, insert: '\n' }, selection: EditorSelection.cursor(line.from), userEvent: 'input' };
}

/** Places the caret; answers where the image at `from` is afterwards. */
function place(view: EditorView, event: MouseEvent, spec: TransactionSpec, from = 0): number {
  event.preventDefault();
  const tr = view.state.update({ ...spec, scrollIntoView: true });
  view.dispatch(tr);
  view.focus();
  return tr.changes.mapPos(from, 1);
}

/** A press on a gallery, on a whole-line image's line, or below an image ending the note. */
function pressBesideImage(event: MouseEvent, view: EditorView): boolean {
  if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey || view.state.readOnly) return false;
  // Outline documents never show an image's source: the caret may stay on its line.
  if (view.state.facet(outlineDocumentFacet)) return false;
  const target = event.target instanceof Element ? event.target : null;
  if (!target || !view.contentDOM.contains(target)) return false;
  const gallery = target.closest('.md-image-gallery');
  if (gallery) {
    if (target.closest('.md-image-gallery-tools')) return false;
    const from = view.posAtDOM(gallery);
    const found = view.state.field(galleryField, false)?.galleries.find((g) => view.state.doc.line(g.startLine + 1).from === view.state.doc.lineAt(from).from);
    if (!found) return false;
    place(view, event, caretBeforeLine(view.state, found.startLine + 1));
    return true;
  }
  if (target.closest(FIGURE_PARTS)) return false;
  const line = target.closest('.cm-line.md-image-line');
  const image = line ? imageElementIn(line) : null;
  const range = image ? imageElementRange(view, image) : null;
  if (line && image && range) {
    const from = range.from;
    const n = view.state.doc.lineAt(from).number;
    const rect = image.getBoundingClientRect();
    const after = event.clientY > rect.bottom || event.clientX > rect.right;
    const figure = target.closest('figure.md-image-figure');
    const wasSelected = figure?.classList.contains('is-selected') ?? false;
    const at = place(view, event, after ? caretAfterLine(view.state, n) : caretBeforeLine(view.state, n), from);
    if (figure) pressFigure(view, wasSelected, at);
    return true;
  }
  // Below the last line of the note, when that line is an image.
  const last = view.state.doc.line(view.state.doc.lines);
  if (target === view.contentDOM && WHOLE_LINE_IMAGE.test(last.text)) {
    const bottom = view.coordsAtPos(last.to)?.bottom ?? Infinity;
    if (event.clientY > bottom) {
      place(view, event, caretAfterLine(view.state, last.number));
      return true;
    }
  }
  return false;
}

/** The caret rules around images of the live editor. */
export const imageCaret = EditorView.domEventHandlers({ mousedown: pressBesideImage });
