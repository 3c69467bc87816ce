// @vitest-environment happy-dom
// The editor's own popovers hold back the hovered tooltip like the workbench's menus do.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from './core/markdown-language';
import { closeLinkPopover, toggleLinkPopover } from './live-preview/link-popover';
import { closeFootnoteEditor, editFootnote } from './live-preview/footnote-editor';
import { closeLinkEditor, toggleLinkEditor } from './links/link-editor';
import { openFormulaPopover } from './math/popover';
import { mathEditing } from './commands/math-popover';

const views: EditorView[] = [];
afterEach(() => {
  closeLinkPopover();
  closeFootnoteEditor();
  closeLinkEditor();
  for (const view of views.splice(0)) view.destroy();
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

function editor(doc: string, extensions: Extension[] = [markdownSupport()]): EditorView {
  const parent = document.body.appendChild(document.createElement('div'));
  const view = new EditorView({ parent, state: EditorState.create({ doc, extensions }) });
  views.push(view);
  return view;
}

/** A toolbar button with a tooltip that the pointer rests on (happy-dom has no real hover). */
function hoveredButton(title: string): HTMLButtonElement {
  const button = document.createElement('button');
  button.title = title;
  document.body.append(button);
  const all = document.querySelectorAll.bind(document);
  vi.spyOn(document, 'querySelectorAll').mockImplementation(((selector: string) =>
    selector === ':hover' ? ([document.documentElement, document.body, button] as unknown as NodeListOf<Element>) : all(selector)) as typeof document.querySelectorAll);
  return button;
}

describe('editor popovers and tooltips', () => {
  it.each([
    ['the link popover', '.md-link-popover', () => {
      const view = editor('[a](https://example.com)');
      toggleLinkPopover(view, view.contentDOM.querySelector('.cm-line')!, 'https://example.com');
    }],
    ['the footnote editor', '.md-footnote-editor', () => {
      const view = editor('Text[^1]\n\n[^1]: note');
      editFootnote(view, '1', view.contentDOM.querySelector('.cm-line')!);
    }],
    ['the wikilink editor', '.md-link-editor', () => {
      const view = editor('[[Target]]');
      toggleLinkEditor(view, view.contentDOM.querySelector<HTMLElement>('.cm-line')!, 0, 10, 'Target');
    }],
    ['the formula editor', '.md-math-popover', () => {
      const view = editor('$x$');
      openFormulaPopover(view, view.contentDOM.querySelector<HTMLElement>('.cm-line')!, { from: 0, to: 3, delimiter: 1, display: false });
    }],
    ['the inline formula field', '.md-exp-math-popover', () => {
      const view = editor('$x$', [markdownSupport(), mathEditing()]);
      const math = document.createElement('span');
      math.className = 'md-math-inline';
      math.textContent = 'x';
      view.contentDOM.querySelector('.cm-line')!.append(math);
      vi.spyOn(view, 'posAtDOM').mockImplementation((_node, offset) => (offset ? 3 : 0));
      math.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    }],
  ])('%s holds back the hovered title until the pointer leaves', (_name, selector, open) => {
    const button = hoveredButton('Bold');
    open();
    expect(document.querySelector(selector)).not.toBeNull();
    expect(button.hasAttribute('title')).toBe(false);
    button.dispatchEvent(new Event('pointerleave'));
    expect(button.getAttribute('title')).toBe('Bold');
  });
});
