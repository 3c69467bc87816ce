// Wysiwyg layer: clicking inline math opens a one-line popover to edit its
// TeX (Enter writes it back, Escape closes); clicking a rendered math block
// puts the cursor into its source.

import { EditorSelection, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { mdClass } from '../../markdown/vocabulary';
import { closeTooltips } from '../../ui/tooltip';

export const MATH_POPOVER_CLASS = 'md-exp-math-popover';
const MATH_POPOVER_LABEL = '编辑公式';

/** The source range of a rendered element: from its start to its end in the document. */
function sourceRange(view: EditorView, element: Element): { from: number; to: number } | null {
  try {
    const from = view.posAtDOM(element, 0);
    const to = view.posAtDOM(element, element.childNodes.length);
    return to > from ? { from, to } : null;
  } catch {
    return null;
  }
}

/** Writes `$value$` over the inline math at [from, to). */
export function writeInlineMath(view: EditorView, from: number, to: number, value: string): boolean {
  if (view.state.readOnly) return false;
  const source = view.state.sliceDoc(from, to);
  if (!/^\$[^$]*\$$/.test(source)) return false;
  const insert = `$${value.replace(/\$/g, '\\$')}$`;
  view.dispatch({ changes: { from, to, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent: 'input.math' });
  return true;
}

class MathPopover {
  private element: HTMLElement | null = null;

  constructor(private readonly view: EditorView) {}

  open(math: Element): boolean {
    const range = sourceRange(this.view, math);
    if (!range || this.view.state.readOnly) return false;
    this.close();
    const doc = this.view.dom.ownerDocument;
    const popover = doc.createElement('div');
    popover.className = MATH_POPOVER_CLASS;
    popover.setAttribute('role', 'dialog');
    popover.setAttribute('aria-label', MATH_POPOVER_LABEL);
    const input = doc.createElement('input');
    input.type = 'text';
    input.setAttribute('aria-label', MATH_POPOVER_LABEL);
    input.value = this.view.state.sliceDoc(range.from + 1, range.to - 1);
    popover.append(input);
    const rect = math.getBoundingClientRect();
    popover.style.cssText = `position:fixed;left:${rect.left}px;top:${rect.bottom + 4}px;z-index:1000`;
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        writeInlineMath(this.view, range.from, range.to, input.value);
        this.close();
        this.view.focus();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        this.close();
        this.view.focus();
      }
    });
    input.addEventListener('blur', () => setTimeout(() => this.close(), 0));
    closeTooltips(doc);
    doc.body.append(popover);
    this.element = popover;
    input.focus();
    input.select();
    return true;
  }

  close(): void {
    this.element?.remove();
    this.element = null;
  }
}

export function mathEditing(): Extension {
  return ViewPlugin.fromClass(class {
    readonly popover: MathPopover;

    constructor(view: EditorView) {
      this.popover = new MathPopover(view);
    }

    destroy(): void {
      this.popover.close();
    }
  }, {
    eventHandlers: {
      mousedown(event, view) {
        const target = event.target instanceof Element ? event.target : null;
        if (!target || event.button !== 0) return false;
        const inline = target.closest(`.${mdClass.mathInline}`);
        if (inline && view.contentDOM.contains(inline)) {
          event.preventDefault();
          return this.popover.open(inline);
        }
        const block = target.closest(`.${mdClass.mathBlock}`);
        if (!block || !view.contentDOM.contains(block) || target.closest('button')) return false;
        const range = sourceRange(view, block);
        if (!range) return false;
        event.preventDefault();
        view.dispatch({ selection: EditorSelection.cursor(Math.min(range.to, view.state.doc.lineAt(range.from).to + 1)), scrollIntoView: true });
        view.focus();
        return true;
      },
    },
  });
}
