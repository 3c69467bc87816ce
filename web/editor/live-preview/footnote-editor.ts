// The footnote editor: a small dialog that adds a numbered footnote at the
// cursor or edits the definition text of an existing one. Footnote widgets ask
// for it with the window event `velk:footnote-edit`; after a change the event
// `velk:footnote-updated` tells footnote widgets to refresh.

import type { Text } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { footnoteDefinitionText } from './doc-indexes';
import { FloatingPanel } from './floating';

/** The smallest number not yet used as a numeric footnote label in the text. */
export function nextFootnoteNumber(text: string): number {
  const used = new Set<number>();
  for (const m of text.matchAll(/\[\^(\d+)\]/g)) used.add(Number(m[1]));
  let n = 1;
  while (used.has(n)) n++;
  return n;
}

/** The text that appends a definition at the end of `doc`, after a blank line. */
function definitionAppend(doc: Text, label: string, text: string): { from: number; insert: string } {
  const tail = doc.sliceString(Math.max(0, doc.length - 2));
  const gap = doc.length === 0 ? '' : tail.endsWith('\n\n') ? '' : tail.endsWith('\n') ? '\n' : '\n\n';
  return { from: doc.length, insert: `${gap}[^${label}]: ${text}` };
}

function announce(label: string): void {
  window.dispatchEvent(new CustomEvent('velk:footnote-updated', { detail: { label } }));
}

/** Adds footnote `[^n]` at the end of the selection with its definition at the end of the note. */
function addFootnote(view: EditorView, text: string): string {
  const state = view.state;
  const label = String(nextFootnoteNumber(state.doc.toString()));
  const at = state.selection.main.to;
  const marker = `[^${label}]`;
  view.dispatch({
    changes: [{ from: at, insert: marker }, definitionAppend(state.doc, label, text)],
    selection: { anchor: at + marker.length },
    userEvent: 'input.footnote',
  });
  announce(label);
  return label;
}

/** Replaces the definition text of `label`, or appends a definition when there is none. */
function setFootnoteText(view: EditorView, label: string, text: string): void {
  const doc = view.state.doc;
  const existing = footnoteDefinitionText(doc, label);
  const change = existing ? { from: existing.from, to: existing.to, insert: text } : definitionAppend(doc, label, text);
  view.dispatch({ changes: change, userEvent: 'input.footnote' });
  announce(label);
}

let open: { panel: FloatingPanel; view: EditorView; key: string } | null = null;

export function closeFootnoteEditor(): void {
  open?.panel.close();
}

/**
 * Opens the footnote editor: for `label` null a new footnote at the cursor,
 * else the footnote `label` beside `anchor`. Opening it again for the same
 * footnote closes it.
 */
export function editFootnote(view: EditorView, label: string | null, anchor?: Element): void {
  const key = label ?? '';
  if (open?.panel.isOpen && open.view === view && open.key === key) {
    open.panel.close();
    return;
  }
  closeFootnoteEditor();
  const initial = label === null ? '' : footnoteDefinitionText(view.state.doc, label)?.text ?? '';
  const cursorRect = () => {
    const coords = view.coordsAtPos(view.state.selection.main.head);
    return coords ?? view.contentDOM.getBoundingClientRect();
  };
  const panel = new FloatingPanel(anchor ?? cursorRect, {
    className: 'md-footnote-editor',
    below: (rect) => rect.top < 150,
    // A press outside saves a non-empty text; the panel closes either way.
    onPressOutside: () => {
      if (input.value.trim()) save();
    },
    onClose: () => {
      if (open?.panel === panel) open = null;
    },
  });
  const root = panel.element;
  root.setAttribute('role', 'dialog');
  const title = document.createElement('div');
  title.className = 'md-footnote-editor-title';
  title.textContent = label === null ? pairText('添加脚注', 'Add footnote') : `${pairText('编辑脚注', 'Edit footnote')} [${label}]`;
  root.setAttribute('aria-label', title.textContent);
  const field = document.createElement('label');
  field.className = 'md-footnote-editor-label';
  field.textContent = pairText('脚注', 'Footnote');
  const input = document.createElement('input');
  input.className = 'md-footnote-editor-input';
  input.placeholder = pairText('脚注内容', 'Footnote text');
  input.value = initial;
  field.append(input);
  root.append(title, field);

  /** Writes the text unless it is unchanged; false (and marked invalid) when it is empty. */
  const save = (): boolean => {
    const text = input.value.trim();
    if (!text) {
      input.setAttribute('aria-invalid', 'true');
      root.classList.add('is-invalid');
      return false;
    }
    if (text === initial.trim()) return true;
    if (label === null) addFootnote(view, text);
    else setFootnoteText(view, label, text);
    return true;
  };
  input.addEventListener('input', () => {
    input.removeAttribute('aria-invalid');
    root.classList.remove('is-invalid');
  });
  input.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      if (!save()) return;
      panel.close();
      view.focus();
    }
  });
  open = { panel, view, key };
  panel.show();
  input.focus();
  input.select();
}

/** Answers `velk:footnote-edit` for footnote widgets inside this view. */
export const footnoteEditRequests = ViewPlugin.fromClass(class {
  private readonly listener: (event: Event) => void;

  constructor(readonly view: EditorView) {
    this.listener = (event) => {
      const detail = (event as CustomEvent<{ label?: unknown; anchor?: unknown }>).detail;
      if (typeof detail?.label !== 'string' || !(detail.anchor instanceof Element)) return;
      if (!view.dom.contains(detail.anchor)) return;
      editFootnote(view, detail.label, detail.anchor);
    };
    window.addEventListener('velk:footnote-edit', this.listener);
  }

  destroy(): void {
    window.removeEventListener('velk:footnote-edit', this.listener);
  }
});
