// The note's title drawn above the first line, editable in place: Enter or
// blur commits a changed, non-blank title through the host, Escape restores it.

import { StateField, type EditorState } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { editorHostFacet } from '../core/editor-host';
import { refreshEffect } from '../live-preview/reveal';

export interface InlineTitle { title: string; meta: string }

/** The host's title, accepting a plain string or {title, meta}. */
export function hostInlineTitle(state: EditorState): InlineTitle | null {
  const value = (state.facet(editorHostFacet).inlineTitle?.() ?? null) as unknown;
  if (typeof value === 'string') return value ? { title: value, meta: '' } : null;
  if (value && typeof value === 'object' && typeof (value as InlineTitle).title === 'string') {
    const v = value as InlineTitle;
    return v.title ? { title: v.title, meta: v.meta ?? '' } : null;
  }
  return null;
}

class InlineTitleWidget extends WidgetType {
  constructor(readonly value: InlineTitle) { super(); }

  override eq(other: InlineTitleWidget): boolean {
    return other.value.title === this.value.title && other.value.meta === this.value.meta;
  }

  toDOM(view: EditorView): HTMLElement {
    const wrap = document.createElement('div');
    wrap.className = 'md-inline-title-wrap';
    const area = document.createElement('textarea');
    area.className = 'md-inline-title';
    area.rows = 1;
    area.spellcheck = false;
    area.value = this.value.title;
    const fit = () => {
      area.style.height = 'auto';
      area.style.height = `${area.scrollHeight}px`;
    };
    requestAnimationFrame(fit);
    area.addEventListener('input', fit);
    area.addEventListener('paste', (event) => {
      const text = event.clipboardData?.getData('text/plain');
      if (!text || !/[\r\n]/.test(text)) return;
      event.preventDefault();
      const start = area.selectionStart, end = area.selectionEnd;
      area.setRangeText(text.replace(/\r?\n|\r/g, ' '), start, end, 'end');
      fit();
    });
    area.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') { event.preventDefault(); area.blur(); }
      else if (event.key === 'Escape') { event.preventDefault(); area.value = this.value.title; area.blur(); }
    });
    area.addEventListener('blur', () => {
      const title = area.value.trim();
      if (title && title !== this.value.title) view.state.facet(editorHostFacet).commitInlineTitle?.(title);
    });
    wrap.append(area);
    if (this.value.meta) {
      const meta = document.createElement('span');
      meta.className = 'md-inline-title-meta';
      meta.textContent = this.value.meta;
      wrap.append(meta);
    }
    return wrap;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

function titleDecorations(state: EditorState): DecorationSet {
  const value = hostInlineTitle(state);
  if (!value) return Decoration.none;
  return Decoration.set([Decoration.widget({ widget: new InlineTitleWidget(value), block: true, side: -1 }).range(0)]);
}

export const inlineTitleField = StateField.define<DecorationSet>({
  create: titleDecorations,
  update(set, tr) {
    if (tr.docChanged || tr.effects.some((e) => e.is(refreshEffect)) || tr.reconfigured) return titleDecorations(tr.state);
    return set;
  },
  provide: (field) => EditorView.decorations.from(field),
});
