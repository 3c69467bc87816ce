// Dragging selected text: after 4 px of movement a preview follows the
// pointer; the drop goes to a caret position (in this or another pane) or,
// left of the text column, into a slot between lines. Escape cancels, Ctrl or
// Cmd copies, and the view scrolls near its top and bottom edges.

import { EditorSelection } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { editorHostFacet } from '../core/editor-host';
import { mdClass } from '../../markdown/vocabulary';
import { dropText, moveLinesToSlot } from './drop-moves';

const DRAG_THRESHOLD = 4;
const EDGE = 30;
const EDGE_STEP = 12;
const PREVIEW_LINES = 3;
const PREVIEW_CHARS = 90;
const NO_DRAG_START = ['button', 'input', 'textarea', 'select', 'table', '[data-velk-table]', '.md-table-widget', 'img',
  ...[mdClass.imageGallery, mdClass.taskCheckbox, mdClass.sidenoteFootnoteRef, mdClass.mathInline, mdClass.mathBlock, mdClass.diagram,
    mdClass.codeBlock, mdClass.pluginBlock, mdClass.metaBlock].map((c) => `.${c}`)].join(', ');

/** The preview's text: the first lines (shortened) and "移动/复制 n 行". */
export function dragPreviewText(text: string, copy: boolean): { lines: string; label: string } {
  const all = text.split('\n');
  let lines = all.slice(0, PREVIEW_LINES).join('\n');
  if (lines.length > PREVIEW_CHARS) lines = `${lines.slice(0, PREVIEW_CHARS)}…`;
  else if (all.length > PREVIEW_LINES) lines += '…';
  return { lines, label: `${copy ? '复制' : '移动'} ${all.length} 行` };
}

interface DropTarget {
  view: EditorView;
  /** A caret position, or a line slot (before that line number). */
  pos?: number;
  slot?: number;
}

/** Moves text into another pane: the text is inserted there first and leaves the source only after that worked. */
export function moveAcrossViews(source: EditorView, from: number, to: number, target: EditorView, pos: number, copy: boolean): boolean {
  const text = source.state.sliceDoc(from, to);
  const host = target.state.facet(editorHostFacet);
  let inserted = false;
  try {
    if (host.moveTextAcrossViews) inserted = host.moveTextAcrossViews(text, source, target, pos);
    else {
      target.dispatch({ changes: { from: pos, insert: text }, selection: EditorSelection.range(pos, pos + text.length), userEvent: 'input.drop' });
      inserted = target.state.sliceDoc(pos, pos + text.length) === text;
    }
  } catch (error) {
    console.warn('[editor] dropping into the other pane failed; the text stays where it was', error);
    return false;
  }
  if (!inserted) return false;
  if (!copy && source.state.sliceDoc(from, to) === text) source.dispatch({ changes: { from, to }, userEvent: 'move.drop' });
  return true;
}

class TextDrag {
  private start: { x: number; y: number } | null = null;
  private dragging = false;
  private preview: HTMLElement | null = null;
  private indicator: HTMLElement | null = null;
  private target: DropTarget | null = null;
  private scrollStep = 0;
  private frame = 0;
  private copy = false;
  private swallowClick = false;

  constructor(private readonly view: EditorView) {}

  down(event: MouseEvent): boolean {
    if (event.button !== 0 || event.detail > 1 || event.shiftKey) return false;
    const element = event.target instanceof Element ? event.target : null;
    if (!element || element.closest(NO_DRAG_START)) return false;
    const pos = this.view.posAtCoords({ x: event.clientX, y: event.clientY });
    const range = this.view.state.selection.main;
    if (pos === null || range.empty || pos < range.from || pos > range.to) return false;
    this.start = { x: event.clientX, y: event.clientY };
    const doc = this.view.dom.ownerDocument;
    doc.addEventListener('mousemove', this.move, true);
    doc.addEventListener('mouseup', this.up, true);
    doc.addEventListener('keydown', this.key, true);
    event.preventDefault();
    return true;
  }

  private readonly move = (event: MouseEvent) => {
    if (!this.start) return;
    if (!this.dragging) {
      if (Math.hypot(event.clientX - this.start.x, event.clientY - this.start.y) < DRAG_THRESHOLD) return;
      this.dragging = true;
    }
    this.copy = event.ctrlKey || event.metaKey;
    this.showPreview(event);
    this.target = this.dropTargetAt(event);
    this.showIndicator();
    const rect = this.view.scrollDOM.getBoundingClientRect();
    this.scrollStep = event.clientY < rect.top + EDGE ? -EDGE_STEP : event.clientY > rect.bottom - EDGE ? EDGE_STEP : 0;
    if (this.scrollStep && !this.frame) this.frame = requestAnimationFrame(this.scroll);
  };

  private readonly scroll = () => {
    this.frame = 0;
    if (!this.dragging || !this.scrollStep) return;
    this.view.scrollDOM.scrollTop += this.scrollStep;
    this.frame = requestAnimationFrame(this.scroll);
  };

  private readonly key = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    this.end();
  };

  private readonly up = (event: MouseEvent) => {
    const wasDragging = this.dragging;
    const target = this.target;
    const copy = event.ctrlKey || event.metaKey;
    this.end();
    if (!wasDragging) {
      // A press in the selection without a drag is a plain click.
      const pos = this.view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos !== null) this.view.dispatch({ selection: EditorSelection.cursor(pos), userEvent: 'select.pointer' });
      return;
    }
    this.swallowClick = true;
    setTimeout(() => (this.swallowClick = false), 0);
    if (target) this.drop(target, copy);
  };

  click(event: MouseEvent): boolean {
    if (!this.swallowClick) return false;
    event.preventDefault();
    return true;
  }

  private drop(target: DropTarget, copy: boolean): void {
    const { from, to } = this.view.state.selection.main;
    if (this.view.state.readOnly) return;
    if (target.view !== this.view) {
      if (target.pos !== undefined) moveAcrossViews(this.view, from, to, target.view, target.pos, copy);
      return;
    }
    if (target.slot !== undefined) {
      const first = this.view.state.doc.lineAt(from).number;
      const last = this.view.state.doc.lineAt(to > from && this.view.state.doc.lineAt(to).from === to ? to - 1 : to).number;
      const spec = moveLinesToSlot(this.view.state, first, last, target.slot);
      if (spec) this.view.dispatch(spec);
      return;
    }
    if (target.pos === undefined) return;
    const spec = dropText(this.view.state, from, to, target.pos, copy);
    if (spec) this.view.dispatch(spec);
  }

  private dropTargetAt(event: MouseEvent): DropTarget | null {
    const element = this.view.dom.ownerDocument.elementFromPoint?.(event.clientX, event.clientY);
    const otherDom = element?.closest('.cm-editor');
    const other = otherDom && otherDom !== this.view.dom ? EditorView.findFromDOM(otherDom as HTMLElement) : null;
    const view = other ?? this.view;
    const content = view.contentDOM.getBoundingClientRect();
    if (view === this.view && event.clientX < content.left) {
      const block = view.lineBlockAtHeight(event.clientY - view.documentTop);
      const line = view.state.doc.lineAt(block.from);
      const slot = event.clientY - view.documentTop > block.top + block.height / 2 ? line.number + 1 : line.number;
      return { view, slot };
    }
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
    return pos === null ? null : { view, pos };
  }

  private showPreview(event: MouseEvent): void {
    const doc = this.view.dom.ownerDocument;
    if (!this.preview) {
      this.preview = doc.createElement('div');
      this.preview.className = 'velk-drag-preview';
      doc.body.append(this.preview);
    }
    const { from, to } = this.view.state.selection.main;
    const { lines, label } = dragPreviewText(this.view.state.sliceDoc(from, to), this.copy);
    const text = doc.createElement('pre');
    text.textContent = lines;
    const caption = doc.createElement('div');
    caption.className = 'velk-drag-preview-label';
    caption.textContent = label;
    this.preview.replaceChildren(text, caption);
    this.preview.style.cssText = `position:fixed;left:${event.clientX + 12}px;top:${event.clientY + 12}px;pointer-events:none;z-index:1000`;
  }

  private showIndicator(): void {
    const target = this.target;
    if (!target || target.slot === undefined) {
      this.indicator?.remove();
      this.indicator = null;
      return;
    }
    const doc = this.view.dom.ownerDocument;
    if (!this.indicator) {
      this.indicator = doc.createElement('div');
      this.indicator.className = 'velk-drop-line';
      doc.body.append(this.indicator);
    }
    const state = this.view.state;
    const at = target.slot > state.doc.lines ? state.doc.length : state.doc.line(target.slot).from;
    const coords = this.view.coordsAtPos(at);
    const content = this.view.contentDOM.getBoundingClientRect();
    const top = coords ? (target.slot > state.doc.lines ? coords.bottom : coords.top) : content.top;
    this.indicator.style.cssText = `position:fixed;left:${content.left}px;width:${content.width}px;top:${top}px;height:2px;pointer-events:none;z-index:1000`;
  }

  private end(): void {
    const doc = this.view.dom.ownerDocument;
    doc.removeEventListener('mousemove', this.move, true);
    doc.removeEventListener('mouseup', this.up, true);
    doc.removeEventListener('keydown', this.key, true);
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.preview?.remove();
    this.indicator?.remove();
    this.preview = this.indicator = null;
    this.start = null;
    this.dragging = false;
    this.target = null;
  }

  destroy(): void {
    this.end();
  }
}

/** Dragging the selected text to a caret, another pane or a line slot. */
export const textDrag = ViewPlugin.fromClass(class {
  readonly drag: TextDrag;

  constructor(view: EditorView) {
    this.drag = new TextDrag(view);
  }

  destroy(): void {
    this.drag.destroy();
  }
}, {
  eventHandlers: {
    mousedown(event) {
      return this.drag.down(event);
    },
    click(event) {
      return this.drag.click(event);
    },
  },
});
