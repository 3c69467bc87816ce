// Mouse rules of live mode: word selection by the platform's word
// segmentation, the code-selection mark, rendered-block selection, presses
// below the document's end, and dragging text (in its own module).

import { syntaxTree } from '@codemirror/language';
import { EditorSelection, StateEffect, StateField, type EditorState, type Extension, type TransactionSpec } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { mdClass } from '../../markdown/vocabulary';
import { fencedBlockAt } from './block-context';
import { wordAt } from './selection';
import { textDrag } from './text-drag';

/** Double-click selects the word under the pointer (dragging extends by words); inside a selection it keeps it. */
const wordSelection = EditorView.mouseSelectionStyle.of((view, event) => {
  if (event.button !== 0 || event.detail !== 2) return null;
  const start = view.posAtCoords({ x: event.clientX, y: event.clientY });
  if (start === null) return null;
  const initial = view.state.selection;
  if (initial.ranges.some((r) => !r.empty && r.from <= start && start <= r.to)) {
    return { get: () => initial, update: () => false };
  }
  let anchor = wordAt(view.state, start) ?? { from: start, to: start };
  return {
    get(current) {
      const pos = view.posAtCoords({ x: current.clientX, y: current.clientY }) ?? start;
      const word = wordAt(view.state, pos) ?? { from: pos, to: pos };
      return pos < anchor.from
        ? EditorSelection.single(anchor.to, word.from)
        : EditorSelection.single(anchor.from, Math.max(anchor.to, word.to));
    },
    update(update) {
      if (update.docChanged) anchor = { from: update.changes.mapPos(anchor.from), to: update.changes.mapPos(anchor.to) };
    },
  };
});

/** The body of the fenced code block around a position (between its fences), or null. */
export function codeBodyAt(state: EditorState, pos: number): { from: number; to: number } | null {
  const line = state.doc.lineAt(pos);
  const block = fencedBlockAt(state, line.number);
  if (!block || block.kind !== 'code' || line.number === block.open.number || line.number === block.close?.number) return null;
  const last = block.close ? state.doc.line(block.close.number - 1) : state.doc.line(state.doc.lines);
  return { from: block.open.to + 1, to: last.to };
}

/**
 * A drag that starts inside a code block, or a Shift-click whose anchor lies
 * in one, selects within the code: the head is clamped to the code's body.
 */
const codeSelection = EditorView.mouseSelectionStyle.of((view, event) => {
  if (event.button !== 0 || event.detail !== 1 || event.altKey) return null;
  const start = view.posAtCoords({ x: event.clientX, y: event.clientY });
  if (start === null) return null;
  const initial = view.state.selection.main;
  const anchor = event.shiftKey ? initial.anchor : start;
  let body = codeBodyAt(view.state, anchor);
  if (!body) return null;
  return {
    get(current) {
      const pos = view.posAtCoords({ x: current.clientX, y: current.clientY }) ?? start;
      if (!body) return EditorSelection.single(anchor, pos);
      const { from, to } = body;
      const clamp = (p: number) => Math.max(from, Math.min(to, p));
      return EditorSelection.single(clamp(anchor), clamp(pos));
    },
    update(update) {
      if (update.docChanged) body = codeBodyAt(update.state, update.changes.mapPos(anchor));
      return false;
    },
  };
});

/** Whether any selection range touches a code block. */
export function selectionTouchesCode(state: EditorState): boolean {
  const tree = syntaxTree(state);
  return state.selection.ranges.some((range) => {
    let touches = false;
    tree.iterate({
      from: range.from, to: range.to,
      enter: (node) => {
        if (touches) return false;
        if (node.name === 'FencedCode' || node.name === 'CodeBlock') touches = true;
        return undefined;
      },
    });
    return touches;
  });
}

const codeSelectionClass = ViewPlugin.fromClass(class {
  /** The class as last written: the editor's element is touched only when it changes. */
  private marked: boolean | null = null;

  constructor(view: EditorView) {
    this.apply(view);
  }

  update(update: ViewUpdate): void {
    if (update.selectionSet || update.docChanged) this.apply(update.view);
  }

  private apply(view: EditorView): void {
    const touches = selectionTouchesCode(view.state);
    if (touches === this.marked) return;
    this.marked = touches;
    view.dom.classList.toggle('is-code-selection', touches);
  }

  destroy(): void {}
});

// --- rendered blocks

const selectBlock = StateEffect.define<{ from: number; to: number } | null>();

/** The source range of the rendered block the user selected, until the document or the selection changes. */
export const blockSelectionField = StateField.define<{ from: number; to: number } | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(selectBlock)) return effect.value;
    if (!value) return null;
    if (tr.docChanged) return null;
    if (tr.selection) {
      const main = tr.newSelection.main;
      if (main.from !== value.from || main.to !== value.to) return null;
    }
    return value;
  },
});

/** Selects a block's whole source range and marks it. */
export function selectRenderedBlock(view: EditorView, from: number, to: number): void {
  const lo = Math.max(0, Math.min(from, to));
  const hi = Math.min(view.state.doc.length, Math.max(from, to));
  view.dispatch({ selection: EditorSelection.single(lo, hi), effects: selectBlock.of({ from: lo, to: hi }), userEvent: 'select' });
}

const RENDERED_BLOCKS = [mdClass.mathBlock, mdClass.diagram, mdClass.pluginBlock, mdClass.imageGalleryCell].map((c) => `.${c}`).join(', ') + ', img';
const NOT_SELECTING = 'button, input, textarea, select, a, [role="button"]';

const blockSelection = ViewPlugin.fromClass(class {
  private marked: Element | null = null;
  private readonly onPluginSelect = (event: Event) => {
    const detail = (event as CustomEvent<{ from?: unknown; to?: unknown }>).detail;
    if (typeof detail?.from !== 'number' || typeof detail.to !== 'number') return;
    this.mark(event.target instanceof Element ? event.target : null);
    selectRenderedBlock(this.view, detail.from, detail.to);
  };

  constructor(private readonly view: EditorView) {
    view.dom.addEventListener('velk:plugin-block-select', this.onPluginSelect);
  }

  mark(element: Element | null): void {
    this.marked?.classList.remove('is-source-selected');
    this.marked = element;
    element?.classList.add('is-source-selected');
  }

  update(update: ViewUpdate): void {
    const selected = update.state.field(blockSelectionField, false) ?? null;
    if (selected === (update.startState.field(blockSelectionField, false) ?? null)) return;
    update.view.dom.classList.toggle('velk-image-selected', selected !== null);
    if (!selected) this.mark(null);
  }

  destroy(): void {
    this.view.dom.removeEventListener('velk:plugin-block-select', this.onPluginSelect);
    this.mark(null);
  }
}, {
  eventHandlers: {
    mousedown(event, view) {
      const target = event.target instanceof Element ? event.target : null;
      const block = target?.closest(RENDERED_BLOCKS);
      if (!block || !view.contentDOM.contains(block) || target!.closest(NOT_SELECTING) || event.button !== 0) return false;
      const from = view.posAtDOM(block, 0);
      const to = view.posAtDOM(block, block.childNodes.length);
      if (to <= from) return false;
      event.preventDefault();
      this.mark(block);
      selectRenderedBlock(view, from, to);
      return true;
    },
  },
});

/** Delete, Backspace, copy and cut act on a selected rendered block's source. */
const blockSelectionKeys = EditorView.domEventHandlers({
  keydown(event, view) {
    const selected = view.state.field(blockSelectionField, false);
    if (!selected || (event.key !== 'Delete' && event.key !== 'Backspace') || view.state.readOnly) return false;
    event.preventDefault();
    view.dispatch({ changes: { from: selected.from, to: selected.to }, userEvent: 'delete.selection' });
    return true;
  },
  copy(event, view) {
    const selected = view.state.field(blockSelectionField, false);
    if (!selected || !event.clipboardData) return false;
    event.clipboardData.setData('text/plain', view.state.sliceDoc(selected.from, selected.to));
    event.preventDefault();
    return true;
  },
  cut(event, view) {
    const selected = view.state.field(blockSelectionField, false);
    if (!selected || !event.clipboardData || view.state.readOnly) return false;
    event.clipboardData.setData('text/plain', view.state.sliceDoc(selected.from, selected.to));
    event.preventDefault();
    view.dispatch({ changes: { from: selected.from, to: selected.to }, userEvent: 'delete.cut' });
    return true;
  },
});

/**
 * A press below the end of the document: after a closing code fence a new
 * line is added for the cursor; after an image the cursor goes behind it.
 */
export function pressBelowEnd(state: EditorState): TransactionSpec | null {
  const last = state.doc.line(state.doc.lines);
  const block = fencedBlockAt(state, last.number);
  if (block?.kind === 'code' && block.close?.number === last.number) {
    return { changes: { from: last.to, insert: '\n' }, selection: EditorSelection.cursor(last.to + 1), userEvent: 'input', scrollIntoView: true };
  }
  if (/(?:!\[[^\]]*\]\([^)]*\)|!\[\[[^\]]*\]\])\s*$/.test(last.text)) return { selection: EditorSelection.cursor(last.to), scrollIntoView: true };
  return null;
}

const belowEnd = ViewPlugin.fromClass(class {
  private readonly onDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.shiftKey) return;
    const content = this.view.contentDOM.getBoundingClientRect();
    const end = this.view.coordsAtPos(this.view.state.doc.length);
    if (!end || event.clientY <= end.bottom || event.clientX < content.left || event.clientX > content.right) return;
    const spec = pressBelowEnd(this.view.state);
    if (!spec || (spec.changes && this.view.state.readOnly)) return;
    event.preventDefault();
    this.view.dispatch(spec);
    this.view.focus();
  };

  constructor(private readonly view: EditorView) {
    view.scrollDOM.addEventListener('mousedown', this.onDown);
  }

  destroy(): void {
    this.view.scrollDOM.removeEventListener('mousedown', this.onDown);
  }
});

export function mouseRules(): Extension {
  return [wordSelection, codeSelection, codeSelectionClass, blockSelectionField, blockSelection, blockSelectionKeys, textDrag, belowEnd];
}
