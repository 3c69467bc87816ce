import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { editorHostFacet } from '../core/editor-host';
import { blockSelectionField, codeBodyAt, mouseRules, pressBelowEnd, selectRenderedBlock, selectionTouchesCode } from './mouse-rules';
import { dragPreviewText, moveAcrossViews } from './text-drag';
import { lineSpan } from './marquee';
import { writeInlineMath } from './math-popover';
import { marked, stateOf } from './test-support';
import { markdownSupport } from '../core/markdown-language';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function viewOf(doc: string, extensions: Extension[] = []): EditorView {
  const view = new EditorView({ state: EditorState.create({ doc, extensions: [mouseRules(), ...extensions] }), parent: document.body });
  views.push(view);
  return view;
}

it('the body of a code block lies between its fences', () => {
  const state = stateOf('x\n```js\nab\ncd\n```\ny');
  expect(codeBodyAt(state, 9)).toEqual({ from: 8, to: 13 });
  expect(codeBodyAt(state, 3)).toBeNull();
  expect(codeBodyAt(state, 0)).toBeNull();
});

describe('selection marks', () => {
  it('tell when a selection touches a code block', () => {
    expect(selectionTouchesCode(stateOf('a\n```\n«x»\n```'))).toBe(true);
    expect(selectionTouchesCode(stateOf('«a»\n\n```\nx\n```'))).toBe(false);
  });

  it('a rendered block stays selected until the selection or the document changes', () => {
    const view = viewOf('$$\nx\n$$\n\ntext');
    selectRenderedBlock(view, 0, 7);
    expect(view.state.field(blockSelectionField)).toEqual({ from: 0, to: 7 });
    expect(view.dom.classList.contains('velk-image-selected')).toBe(true);
    view.dispatch({ selection: EditorSelection.cursor(9) });
    expect(view.state.field(blockSelectionField)).toBeNull();
    expect(view.dom.classList.contains('velk-image-selected')).toBe(false);
  });

  it('mark the editor only when what they say changes, not on every keystroke', async () => {
    const view = viewOf('text\n\n```\ncode\n```', [markdownSupport()]);
    const writes: string[] = [];
    const observer = new MutationObserver((records) => writes.push(...records.map(() => view.dom.className)));
    observer.observe(view.dom, { attributes: true, attributeFilter: ['class'] });
    for (let i = 0; i < 3; i++) view.dispatch({ changes: { from: 2, insert: 'x' }, selection: { anchor: 3 + i } });
    await Promise.resolve();
    expect(writes).toEqual([]);
    view.dispatch({ selection: { anchor: 14 } });
    expect(view.dom.classList.contains('is-code-selection')).toBe(true);
    view.dispatch({ selection: { anchor: 0 } });
    expect(view.dom.classList.contains('is-code-selection')).toBe(false);
    observer.disconnect();
  });

  it('a plugin selects its block with an event', () => {
    const view = viewOf('before\n\nblock\n');
    view.contentDOM.dispatchEvent(new CustomEvent('velk:plugin-block-select', { detail: { from: 8, to: 13 }, bubbles: true }));
    expect(view.state.field(blockSelectionField)).toEqual({ from: 8, to: 13 });
  });
});

describe('dragging text', () => {
  it('previews three lines at most and says what the drop does', () => {
    expect(dragPreviewText('a\nb', false)).toEqual({ lines: 'a\nb', label: '移动 2 行' });
    expect(dragPreviewText('1\n2\n3\n4', true)).toEqual({ lines: '1\n2\n3…', label: '复制 4 行' });
    expect(dragPreviewText('x'.repeat(100), false).lines).toBe(`${'x'.repeat(90)}…`);
  });

  it('into another pane the text arrives first and only then leaves the source', () => {
    const source = viewOf('keep move keep');
    const target = viewOf('there: ');
    expect(moveAcrossViews(source, 5, 9, target, 7, false)).toBe(true);
    expect(target.state.doc.toString()).toBe('there: move');
    expect(source.state.doc.toString()).toBe('keep  keep');
  });

  it('a failed insertion into another pane leaves the source text in place', () => {
    const source = viewOf('keep move keep');
    const target = viewOf('x', [editorHostFacet.of({ moveTextAcrossViews: () => { throw new Error('pane closed'); } })]);
    const warn = console.warn;
    console.warn = () => undefined;
    try {
      expect(moveAcrossViews(source, 5, 9, target, 1, false)).toBe(false);
    } finally {
      console.warn = warn;
    }
    expect(source.state.doc.toString()).toBe('keep move keep');
  });
});

describe('marquee selection', () => {
  it('selects whole lines between the anchor and the pointer in either direction', () => {
    const view = viewOf('one\ntwo\nthree\nfour');
    expect(lineSpan(view, 3, 2).main).toMatchObject({ from: 4, to: 13 });
    expect(lineSpan(view, 1, 1).main).toMatchObject({ from: 0, to: 3 });
  });
});

describe('inline math editing', () => {
  it('writes the value back over the math and refuses what is not inline math', () => {
    const view = viewOf('a $x$ b');
    expect(writeInlineMath(view, 2, 5, 'y^2')).toBe(true);
    expect(view.state.doc.toString()).toBe('a $y^2$ b');
    expect(writeInlineMath(view, 0, 3, 'z')).toBe(false);
    expect(view.state.doc.toString()).toBe('a $y^2$ b');
  });
});

describe('a press below the end of the document', () => {
  it('adds a line after a closing fence, goes behind a last image, else leaves the click alone', () => {
    const after = (doc: string) => {
      const state = stateOf(doc);
      const spec = pressBelowEnd(state);
      return spec ? marked(state.update(spec).state) : null;
    };
    expect(after('```\ncode\n```')).toBe('```\ncode\n```\n‸');
    expect(after('text\n![a](b.png)')).toBe('text\n![a](b.png)‸');
    expect(after('```\nstill open')).toBeNull();
    expect(after('text')).toBeNull();
  });
});
