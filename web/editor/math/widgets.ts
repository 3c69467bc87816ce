// Formula widgets of the live editor: inline and display formulas, previews
// below revealed sources, with their edit and source buttons.

import { EditorView, WidgetType } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import type { InlineMathRenderer } from '../live-preview/builder';
import type { FormulaPlacement } from '../blocks/renderers';
import { applyQuote, countedCreate, countedDestroy, sameQuote, widgetPos, type QuoteContext } from '../blocks/widgets';
import { requestRemeasure, revealAt } from '../blocks/runtime';
import { typesetFormula } from './render';
import { openFormulaPopover } from './popover';

export interface FormulaOptions {
  display: boolean;
  preview: boolean;
  placement: FormulaPlacement | null;
  quote: QuoteContext | null;
}

export class FormulaWidget extends WidgetType {
  constructor(readonly tex: string, readonly options: FormulaOptions) { super(); }

  override eq(other: FormulaWidget): boolean {
    const a = this.options.placement, b = other.options.placement;
    // An inline formula stands exactly for its source, so it finds its range from where it is drawn when
    // its button is pressed: typing before it on the line need not draw it again. A display formula's
    // block may begin before its source (a quote's markers), so its positions are compared.
    const samePlacement = !a || !b ? a === b
      : a.to - a.from === b.to - b.from && a.delimiter === b.delimiter && a.readOnly === b.readOnly
        && (a.blockPos === null && b.blockPos === null || a.from === b.from && a.to === b.to && a.blockPos === b.blockPos);
    return other.tex === this.tex && this.options.display === other.options.display && this.options.preview === other.options.preview
      && sameQuote(this.options.quote, other.options.quote) && samePlacement;
  }

  override get estimatedHeight(): number {
    return this.options.display ? 48 : -1;
  }

  toDOM(view: EditorView): HTMLElement {
    countedCreate();
    const { display, preview, placement } = this.options;
    const element = document.createElement(display ? 'div' : 'span');
    element.className = display ? 'md-math-block' : 'md-math-inline';
    if (preview) element.classList.add('md-math-preview');
    applyQuote(element, this.options.quote);
    const content = document.createElement(display ? 'div' : 'span');
    content.className = 'md-math-content';
    if (display) {
      const wrap = document.createElement('div');
      wrap.className = 'md-math-wrap';
      wrap.append(content);
      element.append(wrap);
    } else element.append(content);
    if (!this.tex.trim()) {
      element.classList.add('md-math-empty');
      if (display) content.textContent = 'Enter a TeX formula';
    } else {
      typesetFormula(content, this.tex, display, () => requestRemeasure(view));
    }
    if (placement && !preview) {
      element.classList.add('md-math-has-edit');
      if (!placement.readOnly && !view.state.readOnly) {
        const edit = button('md-math-edit-toggle', pairText('编辑公式', 'Edit formula'));
        edit.addEventListener('mousedown', (event) => {
          event.preventDefault();
          event.stopPropagation();
          openFormulaPopover(view, element, this.locate(view, element));
        });
        element.append(edit);
      }
      if (display && placement.blockPos !== null) {
        element.classList.add('md-math-has-source');
        const source = button('md-math-source-toggle', pairText('源码', 'Source'));
        source.addEventListener('mousedown', (event) => {
          event.preventDefault();
          event.stopPropagation();
          const at = widgetPos(view, element) ?? placement.blockPos!;
          revealAt(view, at, element);
        });
        element.append(source);
      }
    }
    return element;
  }

  /** The formula's current source range and delimiter length. */
  private locate(view: EditorView, element: HTMLElement): { from: number; to: number; delimiter: number; display: boolean } {
    const placement = this.options.placement!;
    const pos = widgetPos(view, element);
    const shift = pos === null ? 0 : pos - placement.from;
    return { from: placement.from + shift, to: placement.to + shift, delimiter: placement.delimiter, display: this.options.display };
  }

  override destroy(): void {
    countedDestroy();
  }

  override ignoreEvent(event: Event): boolean {
    if (event.type !== 'mousedown') return true;
    return !!(event.target as HTMLElement).closest('button') || this.options.placement?.readOnly === true;
  }
}

function button(cls: string, label: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.title = label;
  b.setAttribute('aria-label', label);
  b.textContent = label;
  return b;
}

/** The inline renderer the live preview uses for `$…$` and `\(…\)`. */
export const inlineFormulaRenderer: InlineMathRenderer = {
  formula: (source, from, to, delimiter) => new FormulaWidget(source, {
    display: false, preview: false, quote: null,
    placement: { from, to, delimiter, blockPos: null, quote: null, readOnly: false },
  }),
  preview: (source) => new FormulaWidget(source, { display: false, preview: true, quote: null, placement: null }),
};

export function displayFormula(tex: string, placement: FormulaPlacement): WidgetType {
  return new FormulaWidget(tex, { display: true, preview: false, quote: placement.quote, placement });
}

export function formulaPreview(tex: string, quote: QuoteContext | null): WidgetType {
  return new FormulaWidget(tex, { display: true, preview: true, quote, placement: null });
}
