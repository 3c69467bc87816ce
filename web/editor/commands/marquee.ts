// Marquee selection from the gutter beside the text column: a press and a
// drag of at least 6 px selects whole lines from the anchor line to the line
// under the pointer; a click places the cursor at the start of that line.

import { EditorSelection, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';

const THRESHOLD = 6;
const EDGE = 28;
const STEP = 14;

/** The selection of whole lines between two line numbers (in either order). */
export function lineSpan(view: EditorView, a: number, b: number): EditorSelection {
  const doc = view.state.doc;
  const first = doc.line(Math.min(a, b));
  const last = doc.line(Math.max(a, b));
  return EditorSelection.single(first.from, last.to);
}

class Marquee {
  private anchor: { x: number; y: number; line: number } | null = null;
  private rect: HTMLElement | null = null;
  private frame = 0;
  private last: MouseEvent | null = null;

  constructor(private readonly view: EditorView) {}

  private lineAt(clientY: number): number {
    const block = this.view.lineBlockAtHeight(clientY - this.view.documentTop);
    return this.view.state.doc.lineAt(block.from).number;
  }

  down(event: MouseEvent): boolean {
    if (event.button !== 0) return false;
    const target = event.target instanceof Element ? event.target : null;
    if (!target || target.closest('.cm-line, table, [data-velk-table], .md-plugin-block')) return false;
    const scroll = this.view.scrollDOM.getBoundingClientRect();
    if (event.clientX >= scroll.left + this.view.scrollDOM.clientWidth) return false;
    const content = this.view.contentDOM.getBoundingClientRect();
    if (event.clientX >= content.left && event.clientX <= content.right) return false;
    this.anchor = { x: event.clientX, y: event.clientY, line: this.lineAt(event.clientY) };
    const doc = this.view.dom.ownerDocument;
    doc.addEventListener('mousemove', this.move, true);
    doc.addEventListener('mouseup', this.up, true);
    event.preventDefault();
    return true;
  }

  private readonly move = (event: MouseEvent) => {
    if (!this.anchor) return;
    this.last = event;
    if (!this.rect && Math.hypot(event.clientX - this.anchor.x, event.clientY - this.anchor.y) < THRESHOLD) return;
    this.draw(event);
    this.view.dispatch({ selection: lineSpan(this.view, this.anchor.line, this.lineAt(event.clientY)), userEvent: 'select.pointer' });
    if (!this.frame) this.frame = requestAnimationFrame(this.scroll);
  };

  private readonly scroll = () => {
    this.frame = 0;
    const event = this.last;
    if (!this.anchor || !event || !this.rect) return;
    const rect = this.view.scrollDOM.getBoundingClientRect();
    const step = event.clientY < rect.top + EDGE ? -STEP : event.clientY > rect.bottom - EDGE ? STEP : 0;
    if (!step) return;
    this.view.scrollDOM.scrollTop += step;
    this.frame = requestAnimationFrame(this.scroll);
  };

  private readonly up = (event: MouseEvent) => {
    const anchor = this.anchor;
    const dragged = this.rect !== null;
    this.end();
    if (!anchor || dragged) return;
    const line = this.view.state.doc.line(this.lineAt(event.clientY));
    this.view.dispatch({ selection: EditorSelection.cursor(line.from), userEvent: 'select.pointer' });
    this.view.focus();
  };

  private draw(event: MouseEvent): void {
    const doc = this.view.dom.ownerDocument;
    if (!this.rect) {
      this.rect = doc.createElement('div');
      this.rect.className = 'velk-marquee';
      doc.body.append(this.rect);
    }
    const a = this.anchor!;
    const left = Math.min(a.x, event.clientX);
    const top = Math.min(a.y, event.clientY);
    this.rect.style.cssText = `position:fixed;left:${left}px;top:${top}px;width:${Math.abs(event.clientX - a.x)}px;height:${Math.abs(event.clientY - a.y)}px;pointer-events:none;z-index:1000`;
  }

  end(): void {
    const doc = this.view.dom.ownerDocument;
    doc.removeEventListener('mousemove', this.move, true);
    doc.removeEventListener('mouseup', this.up, true);
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.rect?.remove();
    this.rect = null;
    this.anchor = null;
  }
}

/** The gutter lies outside the content element, so the press is heard on the scroll element. */
export function marqueeSelection(): Extension {
  return ViewPlugin.fromClass(class {
    readonly marquee: Marquee;
    private readonly onDown = (event: MouseEvent) => {
      if (this.marquee.down(event)) event.stopPropagation();
    };

    constructor(private readonly view: EditorView) {
      this.marquee = new Marquee(view);
      view.scrollDOM.addEventListener('mousedown', this.onDown);
    }

    destroy(): void {
      this.view.scrollDOM.removeEventListener('mousedown', this.onDown);
      this.marquee.end();
    }
  });
}
