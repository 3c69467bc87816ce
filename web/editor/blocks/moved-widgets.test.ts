import '../dom-test-support';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorView } from '@codemirror/view';
import { ensureSyntaxTree } from '@codemirror/language';
import { MarkdownEditor } from '../core/markdown-editor';
import { EditorSlotSet } from '../core/extension-slots';
import { installLiveBlocks } from '../live-blocks';
import { refreshEffect } from '../live-preview/reveal';
import { wikiLinkAtDOM } from '../links/link-editor';
import { imageMenuForTarget } from '../images/image-menus';
import { galleries } from '../images/galleries';
import { editorHostFacet } from '../core/editor-host';
import { livePreview } from '../live-preview/plugin';
import { markedState } from '../live-preview/test-support';

const editors: MarkdownEditor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) {
    editor.destroy();
    editor.view.dom.parentElement?.remove();
  }
});

function liveEditor(text: string, host: ConstructorParameters<typeof MarkdownEditor>[1] = {}): MarkdownEditor {
  const slots = new EditorSlotSet();
  installLiveBlocks(slots);
  const parent = document.createElement('div');
  document.body.append(parent);
  const editor = new MarkdownEditor(parent, host, {}, undefined, { slots });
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

describe('image embeds below an edit', () => {
  // Two figures written alike, one blank line apart, and two images in running text.
  const figure = '![[pic.png|300]]';
  const text = ['Intro.', '', figure, '', figure, '', 'Inline ![[icon.png]] and ![dot](dot.png) here.', '', 'End.'].join('\n');
  const images = (editor: MarkdownEditor) => [...editor.view.contentDOM.querySelectorAll<HTMLElement>('.md-image')];
  const menu = (editor: MarkdownEditor, target: Element, label: string) => {
    const item = imageMenuForTarget(editor.view, target, () => {})?.find((i) => i.label === label);
    expect(item, label).toBeDefined();
    item!.run!();
  };

  it('keep their drawing when lines typed above move them, and their tools act on where they are now', () => {
    const editor = liveEditor(text, { resolveImage: () => 'blob:p' });
    const view = editor.view;
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    const drawn = images(editor);
    expect(drawn.map((e) => `${e.tagName} ${e.querySelector('img')?.getAttribute('src')}`))
      .toEqual(['FIGURE blob:p', 'FIGURE blob:p', 'SPAN blob:p', 'SPAN blob:p']);

    // As long as the gap between the figures: the second's old place is where the first now is.
    view.dispatch({ changes: { from: 0, insert: `${'x'.repeat(figure.length)}\n\n` } });
    ensureSyntaxTree(view.state, view.state.doc.length, 5000);
    view.dispatch({ effects: refreshEffect.of(null) });
    const after = images(editor);
    expect(after).toHaveLength(4);
    after.forEach((element, i) => expect(element === drawn[i], `image ${i} drawn again`).toBe(true));
    const lines = () => view.state.doc.toString().split('\n');
    expect(lines().slice(4, 7)).toEqual([figure, '', figure]);

    // The context menu of an image in running text deletes that image where it is now.
    menu(editor, after[3]!.querySelector('img')!, 'Delete image');
    expect(lines()[8]).toBe('Inline ![[icon.png]] and  here.');

    // The resize handle of the second figure writes the second figure's width.
    after[1]!.querySelector('.md-image-resize')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, clientX: 100 }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 40 }));
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    expect(lines().slice(4, 7)).toEqual([figure, '', expect.stringMatching(/^!\[\[pic\.png\|\d+\]\]$/)]);
    expect(lines()[6]).not.toBe(figure);

    // The caption typed from the first figure's context menu goes into the first figure.
    menu(editor, after[0]!, 'Add caption…');
    const input = after[0]!.querySelector<HTMLInputElement>('.md-image-caption-input')!;
    input.value = 'A cat';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(lines()[4]).toBe('![[pic.png|A cat|300]]');
    expect(lines()[0]).toBe('x'.repeat(figure.length));
  });

  it('a press on a kept figure puts the caret beside the figure where it is now, and selects it', () => {
    const view = new EditorView({
      state: markedState(`|${text}`, { focused: false, extensions: [editorHostFacet.of({ resolveImage: () => 'blob:p' }), livePreview(), galleries()] }),
      parent: document.body,
    });
    try {
      const drawn = [...view.contentDOM.querySelectorAll<HTMLElement>('figure.md-image-figure')];
      expect(drawn).toHaveLength(2);
      view.dispatch({ changes: { from: 0, insert: `${'x'.repeat(figure.length)}\n\n` } });
      view.dispatch({ effects: refreshEffect.of(null) });
      expect(view.contentDOM.querySelectorAll('figure.md-image-figure')[1]).toBe(drawn[1]);
      // happy-dom reports selection changes inside the editor's own update of a focused editor.
      view.contentDOM.blur();
      drawn[1]!.querySelector('img')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
      // The line before the second figure is blank and the first figure's: a new line is made before it.
      expect(view.state.doc.toString()).toBe(`${'x'.repeat(figure.length)}\n\n${text.replace(`${figure}\n\n${figure}`, `${figure}\n\n\n${figure}`)}`);
      expect(view.state.selection.main.head).toBe(view.state.doc.line(7).from);
      const figures = [...view.contentDOM.querySelectorAll<HTMLElement>('figure.md-image-figure')];
      expect(figures.map((f) => f.classList.contains('is-selected'))).toEqual([false, true]);
    } finally {
      view.destroy();
      view.dom.remove();
    }
  });
});
