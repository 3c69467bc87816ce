import { afterEach, describe, expect, it } from 'vitest';
import { EditorSelection, EditorState, Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { footnoteDefinitionText } from './doc-indexes';
import { closeFootnoteEditor, editFootnote, nextFootnoteNumber } from './footnote-editor';
import { livePreview } from './plugin';

const views: EditorView[] = [];
afterEach(() => {
  closeFootnoteEditor();
  for (const view of views.splice(0)) {
    view.destroy();
    view.dom.parentElement?.remove();
  }
});

function editor(doc: string, cursor = doc.length): EditorView {
  const parent = document.body.appendChild(document.createElement('div'));
  const view = new EditorView({
    parent, state: EditorState.create({ doc, selection: EditorSelection.cursor(cursor), extensions: [markdownSupport(), livePreview()] }),
  });
  views.push(view);
  return view;
}

const dialog = () => document.querySelector<HTMLElement>('.md-footnote-editor');
const input = () => document.querySelector<HTMLInputElement>('.md-footnote-editor-input')!;
function type(text: string, key = 'Enter'): void {
  input().value = text;
  input().dispatchEvent(new Event('input'));
  input().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
}

describe('footnote editor', () => {
  it.each([
    ['', 1],
    ['a[^1] b[^3]\n\n[^1]: x\n[^2]: y', 4],
    ['a[^note] [^2]', 1],
  ])('takes the smallest free number in %j', (text, n) => {
    expect(nextFootnoteNumber(text)).toBe(n);
  });

  it.each([
    ['Text', 'Text[^1]\n\n[^1]: note'],
    ['Text\n', 'Text[^1]\n\n[^1]: note'],
    ['Text\n\n', 'Text[^1]\n\n[^1]: note'],
  ])('adds a footnote at the cursor with its definition after a blank line (%j)', (doc, expected) => {
    const view = editor(doc, 4);
    editFootnote(view, null);
    expect(dialog()?.textContent).toContain('Add footnote');
    type('  note ');
    expect(view.state.doc.toString()).toBe(expected);
    expect(view.state.selection.main.head).toBe(8);
    expect(dialog()).toBeNull();
  });

  it('keeps the editor open and marked invalid on an empty text, and closes on Escape without writing', () => {
    const view = editor('a');
    editFootnote(view, null);
    type('   ');
    expect(dialog()?.classList.contains('is-invalid')).toBe(true);
    expect(view.state.doc.toString()).toBe('a');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(dialog()).toBeNull();
    expect(view.state.doc.toString()).toBe('a');
  });

  it('edits an existing definition from a click on its widget, and appends a missing one', () => {
    const updated: unknown[] = [];
    const listener = (e: Event) => updated.push((e as CustomEvent).detail);
    window.addEventListener('velk:footnote-updated', listener);
    try {
      const view = editor('a[^x] b[^y]\n\n[^x]: old text\n', 0);
      const widgets = view.contentDOM.querySelectorAll<HTMLElement>('.md-footnote');
      widgets[0].dispatchEvent(new MouseEvent('click', { bubbles: true }));
      expect(dialog()?.textContent).toContain('Edit footnote [x]');
      expect(input().value).toBe('old text');
      type('new text');
      expect(view.state.doc.toString()).toBe('a[^x] b[^y]\n\n[^x]: new text\n');

      editFootnote(view, 'y');
      type('why');
      expect(view.state.doc.toString()).toBe('a[^x] b[^y]\n\n[^x]: new text\n\n[^y]: why');
      expect(updated).toEqual([{ label: 'x' }, { label: 'y' }]);
    } finally {
      window.removeEventListener('velk:footnote-updated', listener);
    }
  });

  it('writes nothing for an unchanged text, saves on a press outside and toggles for the same footnote', () => {
    const view = editor('a[^1]\n\n[^1]: same');
    editFootnote(view, '1');
    type('same');
    expect(view.state.doc.toString()).toBe('a[^1]\n\n[^1]: same');
    editFootnote(view, '1');
    editFootnote(view, '1');
    expect(dialog()).toBeNull();
    editFootnote(view, '1');
    input().value = 'changed';
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(dialog()).toBeNull();
    expect(footnoteDefinitionText(view.state.doc, '1')?.text).toBe('changed');
    expect(footnoteDefinitionText(Text.of(['[^a]: x']), 'b')).toBeNull();
  });
});
