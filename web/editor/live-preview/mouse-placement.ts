// Where a press in the live editor puts the cursor. Hidden syntax, widgets and
// padded lines make the toolkit's own hit test land in odd places (inside a
// hidden marker, on the line below the space above a heading, at a line's far
// end when the pointer is between wrapped rows). For a plain left press on a
// text line this picks the line and the position itself, then extends the
// selection while dragging; double and triple presses select a word or line.

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type SelectionRange } from '@codemirror/state';
import { EditorView, type MouseSelectionStyle, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';

const codeNodes = new Set(['FencedCode', 'CodeBlock']);

/** A rectangle of a line's text, in window coordinates. */
export interface TextRect {
  top: number;
  bottom: number;
}

/** The vertical centre of the text rectangle nearest to `y`, or null without rectangles. */
export function nearestRowCentre(rects: readonly TextRect[], y: number): number | null {
  let best: number | null = null;
  let distance = Infinity;
  for (const rect of rects) {
    if (rect.bottom <= rect.top) continue;
    const centre = (rect.top + rect.bottom) / 2;
    const d = Math.abs(centre - y);
    if (d < distance) {
      distance = d;
      best = centre;
    }
  }
  return best;
}

function isCodeLine(view: EditorView, pos: number): boolean {
  for (let node: SyntaxNode | null = syntaxTree(view.state).resolveInner(pos, 1); node; node = node.parent) {
    if (codeNodes.has(node.name)) return true;
  }
  return false;
}

/** Whether the element holds visible text that is not editable (a widget with text). */
function hasText(element: Element): boolean {
  return (element.textContent ?? '').trim().length > 0;
}

function nonEditable(element: Element | null): boolean {
  return element instanceof HTMLElement && element.contentEditable === 'false';
}

/** The line element a press at `target` should be placed in, or null when the toolkit should place it. */
function pressLine(target: HTMLElement): HTMLElement | null {
  const line = target.closest<HTMLElement>('.cm-line');
  if (!line || line.classList.contains('md-image-line')) return null;
  for (let el: HTMLElement | null = target; el && el !== line; el = el.parentElement) {
    if (nonEditable(el) && hasText(el)) return null;
  }
  for (const child of line.children) if (nonEditable(child) && hasText(child)) return null;
  return line;
}

function lineRange(view: EditorView, line: HTMLElement): { from: number; to: number } | null {
  try {
    const from = view.state.doc.lineAt(view.posAtDOM(line, 0));
    return { from: from.from, to: from.to };
  } catch {
    return null;
  }
}

/** Up to 200 non-blank text nodes of a line, as client rectangles of their text. */
function textRects(line: HTMLElement): TextRect[] {
  const rects: TextRect[] = [];
  const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
  let count = 0;
  for (let node = walker.nextNode(); node && count < 200; node = walker.nextNode()) {
    if (!node.nodeValue?.trim()) continue;
    count++;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) rects.push({ top: rect.top, bottom: rect.bottom });
  }
  if (!rects.length) {
    const box = line.getBoundingClientRect();
    rects.push({ top: box.top, bottom: box.bottom });
  }
  return rects;
}

function clamp(pos: number, range: { from: number; to: number }): number {
  return Math.max(range.from, Math.min(range.to, pos));
}

/** The position a press at (x, y) means inside the line element `line`. */
function placeInLine(view: EditorView, line: HTMLElement, x: number, y: number): number | null {
  const range = lineRange(view, line);
  if (!range) return null;
  const code = isCodeLine(view, range.from);
  const at = view.posAtCoords({ x, y }, false);
  if (code) return clamp(at, range);
  const fits = (pos: number | null): pos is number => {
    if (pos === null || pos < range.from || pos > range.to) return false;
    const box = view.coordsAtPos(pos, 1) ?? view.coordsAtPos(pos, -1);
    return !!box && y >= box.top - 1 && y <= box.bottom + 1;
  };
  if (fits(at)) return at;
  const centre = nearestRowCentre(textRects(line), y);
  if (centre !== null) {
    const second = view.posAtCoords({ x, y: centre });
    if (second !== null && second >= range.from && second <= range.to) return second;
  }
  return x > line.getBoundingClientRect().right ? range.to : range.from;
}

/** The line element a press at `y` belongs to: the one above when it lands in a padded line's top padding. */
function effectiveLine(view: EditorView, line: HTMLElement, y: number): HTMLElement {
  const range = lineRange(view, line);
  if (range && isCodeLine(view, range.from)) return line;
  const padding = parseFloat(getComputedStyle(line).paddingTop) || 0;
  if (padding < 8 || y >= line.getBoundingClientRect().top + padding) return line;
  const above = line.previousElementSibling;
  return above instanceof HTMLElement && above.classList.contains('cm-line') ? above : line;
}

function unitAround(view: EditorView, pos: number, clicks: number): SelectionRange {
  if (clicks >= 3) {
    const line = view.state.doc.lineAt(pos);
    return EditorSelection.range(line.from, line.to);
  }
  if (clicks === 2) {
    const word = view.state.wordAt(pos);
    if (word) return word;
  }
  return EditorSelection.cursor(pos);
}

function livePlacement(view: EditorView, event: MouseEvent): MouseSelectionStyle | null {
  if (event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return null;
  if (view.state.readOnly || !view.state.facet(EditorView.editable)) return null;
  const target = event.target instanceof HTMLElement ? event.target : null;
  const pressed = target && view.contentDOM.contains(target) ? pressLine(target) : null;
  if (!pressed) return null;
  const line = effectiveLine(view, pressed, event.clientY);
  const start = placeInLine(view, line, event.clientX, event.clientY);
  if (start === null) return null;
  const clicks = event.detail;
  let anchor = unitAround(view, start, clicks);
  return {
    get(current) {
      if (current === event) return EditorSelection.create([anchor]);
      const over = current.target instanceof HTMLElement ? current.target.closest<HTMLElement>('.cm-line') : null;
      let head = over && view.contentDOM.contains(over) && isCodeLine(view, lineRange(view, over)?.from ?? 0)
        ? placeInLine(view, over, current.clientX, current.clientY)
        : view.posAtCoords({ x: current.clientX, y: current.clientY }, false);
      head ??= anchor.head;
      if (clicks < 2) return EditorSelection.create([EditorSelection.range(anchor.anchor, head)]);
      const unit = unitAround(view, head, clicks);
      return head < anchor.from
        ? EditorSelection.create([EditorSelection.range(anchor.to, unit.from)])
        : EditorSelection.create([EditorSelection.range(anchor.from, unit.to)]);
    },
    update(update: ViewUpdate) {
      if (!update.docChanged) return;
      anchor = EditorSelection.range(update.changes.mapPos(anchor.anchor), update.changes.mapPos(anchor.head));
      return true;
    },
  };
}

/** The live editor's own cursor placement for plain left presses on text lines. */
export const liveMousePlacement = EditorView.mouseSelectionStyle.of(livePlacement);
