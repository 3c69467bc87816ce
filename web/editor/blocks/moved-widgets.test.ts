import '../dom-test-support';
import { afterEach, describe, expect, it } from 'vitest';
import { ensureSyntaxTree } from '@codemirror/language';
import { MarkdownEditor } from '../core/markdown-editor';
import { EditorSlotSet } from '../core/extension-slots';
import { installLiveBlocks } from '../live-blocks';
import { refreshEffect } from '../live-preview/reveal';
import { wikiLinkAtDOM } from '../links/link-editor';

const editors: MarkdownEditor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) {
    editor.destroy();
    editor.view.dom.parentElement?.remove();
  }
});

function liveEditor(text: string): MarkdownEditor {
  const slots = new EditorSlotSet();
  installLiveBlocks(slots);
  const parent = document.createElement('div');
  document.body.append(parent);
  const editor = new MarkdownEditor(parent, {}, {}, undefined, { slots });
  editor.setState(editor.createState(text));
  editors.push(editor);
  return editor;
}

const note = [
  'First paragraph.', '',
  '```js', 'let a = 1;', '```', '',
  'Some $y^2$ inline.', '',
  '```mermaid', 'graph TD', 'A-->B', '```', '',
  'See [[other note|the other]] and [[third]].', '',
  'End.',
].join('\n');

const widgets = (editor: MarkdownEditor) => [...editor.view.contentDOM.querySelectorAll('.md-code-header, .md-math-inline, .md-diagram')];
const links = (editor: MarkdownEditor) => [...editor.view.contentDOM.querySelectorAll<HTMLElement>('.internal-link, .md-link-open')];

describe('block and formula widgets below an edit', () => {
  it('keep their drawing when lines typed above move them, and act on where they are now', async () => {
    const editor = liveEditor(note);
    const view = editor.view;
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    // The formula and diagram renderers load on first use: wait until all three are drawn.
    for (let tries = 0; widgets(editor).length < 3 && tries < 100; tries++) {
      ensureSyntaxTree(view.state, view.state.doc.length, 5000);
      view.dispatch({ effects: refreshEffect.of(null) });
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const drawn = widgets(editor);
    const linkParts = links(editor);
    expect(linkParts.map((e) => e.className)).toEqual(['internal-link', 'md-link-open is-wiki', 'internal-link', 'md-link-open is-wiki']);
    expect(drawn.map((e) => e.className.split(' ')[0])).toEqual(['md-code-header', 'md-math-inline', 'md-diagram']);

    // A new paragraph above everything, then whole rebuilds of the inline and block layers:
    // the widgets are made again at their new positions and must be found equal.
    view.dispatch({ changes: { from: 0, insert: 'New line.\n\n' } });
    ensureSyntaxTree(view.state, view.state.doc.length, 5000);
    view.dispatch({ effects: refreshEffect.of(null) });
    const after = widgets(editor);
    expect(after).toHaveLength(3);
    after.forEach((element, i) => expect(element === drawn[i], `widget ${i} drawn again`).toBe(true));
    links(editor).forEach((element, i) => expect(element === linkParts[i], `link part ${i} drawn again`).toBe(true));

    // A kept link label still names the link where it is now.
    const doc = view.state.doc.toString();
    const start = doc.indexOf('[[third]]');
    expect(wikiLinkAtDOM(view, linkParts[2])).toEqual({ from: start, to: start + 9, body: 'third' });
    expect(wikiLinkAtDOM(view, linkParts[0])).toMatchObject({ from: doc.indexOf('[[other'), body: 'other note|the other' });

    // The kept code header edits the fence where it now is.
    const title = after[0].querySelector<HTMLElement>('.md-code-title')!;
    title.click();
    const input = title.querySelector<HTMLInputElement>('input')!;
    input.value = 'demo.js';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(view.state.doc.line(5).text).toBe('```js title="demo.js"');
    expect(view.state.doc.line(3).text).toBe('First paragraph.');
  });
});
