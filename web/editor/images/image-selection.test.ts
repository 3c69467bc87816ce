import { afterEach, describe, expect, it } from 'vitest';
import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { editorFocusField, focusEffect, outlineDocumentFacet } from '../live-preview/reveal';
import { galleries } from './galleries';
import { editGallerySource, revealedGalleryField } from './image-selection';

afterEach(() => document.body.replaceChildren());

const GALLERY = '<!-- velk-gallery columns=2 gap=8 -->\n![](a.png)\n![](b.png)\n<!-- /velk-gallery -->';

function state(doc: string, selection: EditorSelection, extensions: Extension[] = []): EditorState {
  return EditorState.create({ doc, selection, extensions: [markdownSupport(), editorFocusField, galleries(), ...extensions] });
}

/** `|` the cursor before, `^` where the transaction puts it; answers the note with `|` where the cursor ends. */
function land(marked: string, userEvent: string | undefined, extensions: Extension[] = []): string {
  const from = marked.indexOf('|');
  const to = marked.indexOf('^');
  const doc = marked.replace(/[|^]/g, '');
  const start = state(doc, EditorSelection.single(from < to ? from : from - 1), extensions);
  const head = to < from ? to : to - 1;
  const next = start.update({ selection: EditorSelection.cursor(head), ...(userEvent ? { userEvent } : {}) }).state;
  const at = next.selection.main.head;
  return doc.slice(0, at) + '|' + doc.slice(at);
}

const text = `above\n${GALLERY}\nbelow`;
const lineStart = (n: number) => text.split('\n').slice(0, n - 1).join('\n').length + (n > 1 ? 1 : 0);
const mark = (t: string, marks: readonly (readonly [number, string])[]) => [...marks].sort((a, b) => b[0] - a[0]).reduce((s, [at, m]) => s.slice(0, at) + m + s.slice(at), t);

describe('a lone cursor landing in a gallery that is not revealed', () => {
  const aboveEnd = 'above'.length;
  const belowStart = lineStart(6);
  const settled = { before: `above|\n${GALLERY}\nbelow`, after: `above\n${GALLERY}\n|below` };
  it.each([
    ['ArrowDown from above, onto an image line', [[2, '|'], [lineStart(3) + 3, '^']], 'select', 'after'],
    ['ArrowUp from below, onto an image line', [[belowStart + 2, '|'], [lineStart(4) + 2, '^']], 'select', 'before'],
    ['ArrowRight from the end of the line above, onto the gallery start', [[aboveEnd, '|'], [lineStart(2), '^']], 'select', 'after'],
    ['ArrowLeft from the line below, onto the gallery end', [[belowStart, '|'], [belowStart - 1, '^']], 'select', 'before'],
    ['a click from above', [[0, '|'], [lineStart(3) + 1, '^']], 'select.pointer', 'before'],
    ['a click from below', [[belowStart + 3, '|'], [lineStart(3) + 1, '^']], 'select.pointer', 'after'],
    ['a jump from above', [[0, '|'], [lineStart(4), '^']], undefined, 'before'],
    ['a jump from below', [[text.length, '|'], [lineStart(2) + 4, '^']], undefined, 'after'],
  ] as const)('%s', (_name, marks, userEvent, side) => {
    expect(land(mark(text, marks), userEvent)).toBe(settled[side]);
  });

  it('goes past the other end when the gallery starts or ends the note', () => {
    // Starting the note: nothing is before it.
    expect(land(`^${GALLERY}\nbel|ow`, 'select')).toBe(`${GALLERY}\n|below`);
    expect(land(`${GALLERY.replace('![](a.png)', '![](a^.png)')}\nbel|ow`, 'select.pointer')).toBe(`${GALLERY}\n|below`);
    // Ending the note: nothing is after it.
    expect(land(`ab|ove\n${GALLERY}^`, 'select')).toBe(`above|\n${GALLERY}`);
    expect(land(`ab|ove\n${GALLERY.replace('![](b.png)', '![](b^.png)')}`, 'select.pointer')).toBe(`above|\n${GALLERY}`);
    // The gallery is the whole note: the cursor has nowhere else to go and stays.
    expect(land(`|${GALLERY.replace('![](a.png)', '![](a^.png)')}`, 'select')).toBe(GALLERY.replace('![](a.png)', '![](a|.png)'));
  });

  it('passes galleries that follow each other as one', () => {
    const two = `above\n${GALLERY}\n${GALLERY}\nbelow`;
    expect(land(two.replace('above', 'above|').replace('![](a.png)', '^![](a.png)'), 'select')).toBe(`above\n${GALLERY}\n${GALLERY}\n|below`);
    expect(land(two.replace('below', '|below').replace('<!-- /velk-gallery -->\n<!--', '<!-- /velk-gallery -->^\n<!--'), 'select')).toBe(`above|\n${GALLERY}\n${GALLERY}\nbelow`);
  });

  it('leaves several cursors, real selections, edits and a broken gallery alone', () => {
    const start = state(text, EditorSelection.single(0), [EditorState.allowMultipleSelections.of(true)]);
    const inside = lineStart(3) + 2;
    const multi = start.update({ selection: EditorSelection.create([EditorSelection.cursor(inside), EditorSelection.cursor(1)]), userEvent: 'select' }).state;
    expect(multi.selection.ranges.map((r) => r.head)).toEqual([1, inside]);
    const range = start.update({ selection: EditorSelection.range(2, inside), userEvent: 'select' }).state;
    expect([range.selection.main.anchor, range.selection.main.head]).toEqual([2, inside]);
    const typed = start.update({ changes: { from: 0, insert: 'x' }, selection: EditorSelection.cursor(inside + 1), userEvent: 'input.type' }).state;
    expect(typed.selection.main.head).toBe(inside + 1);
    const broken = '<!-- velk-gallery columns=2 gap=8 -->\n![](a.png)\n![](b.png)';
    expect(land(`above|\n${broken.replace('a.png', 'a^.png')}`, 'select')).toBe(`above\n${broken.replace('a.png', 'a|.png')}`);
  });
});

describe('a revealed gallery', () => {
  it('keeps the cursor while a selection touches it, as after the cursor was put in by an edit', () => {
    const inside = `above\n${GALLERY.replace('![](a.png)', '![](a|.png)').replace('![](b.png)', '![](b^.png)')}\nbelow`;
    expect(land(inside, 'select')).toBe(`above\n${GALLERY.replace('![](b.png)', '![](b|.png)')}\nbelow`);
  });

  it('"Edit source" reveals it until the cursor leaves; then keys pass it again', () => {
    const view = new EditorView({ state: state(text, EditorSelection.single(0)), parent: document.body });
    try {
      view.dispatch({ effects: focusEffect.of(true) });
      expect(view.dom.querySelector('.md-image-gallery')).not.toBeNull();
      const cell = lineStart(4);
      expect(editGallerySource(view, cell)).toBe(true);
      // happy-dom reports selection changes inside the editor's own update of a focused editor.
      view.contentDOM.blur();
      expect(view.state.selection.main.head).toBe(cell);
      expect(view.state.field(revealedGalleryField)).toEqual({ from: lineStart(2), to: lineStart(6) - 1 });
      expect(view.dom.querySelector('.md-image-gallery')).toBeNull();
      // Moving and typing inside keep it revealed; the range follows the edits.
      view.dispatch({ selection: EditorSelection.cursor(lineStart(2) + 3), userEvent: 'select' });
      expect(view.state.selection.main.head).toBe(lineStart(2) + 3);
      view.dispatch({ changes: { from: 0, insert: 'new ' }, userEvent: 'input.type' });
      view.dispatch({ changes: { from: lineStart(3) + 4, insert: '![](c.png)\n' }, userEvent: 'input.type' });
      expect(view.state.field(revealedGalleryField)).toEqual({ from: lineStart(2) + 4, to: lineStart(6) + 14 });
      // Leaving ends the reveal; coming back by a key passes the gallery.
      const below = view.state.doc.length - 'below'.length;
      view.dispatch({ selection: EditorSelection.cursor(below), userEvent: 'select' });
      expect(view.state.field(revealedGalleryField)).toBeNull();
      expect(view.dom.querySelector('.md-image-gallery')).not.toBeNull();
      view.dispatch({ selection: EditorSelection.cursor(below - 1), userEvent: 'select' });
      expect(view.state.selection.main.head).toBe('new above'.length);
      expect(editGallerySource(view, 0)).toBe(false);
    } finally {
      view.destroy();
    }
  });
});

describe('a click on a whole-line image line', () => {
  const images = 'above\n![a](a.png)\n![[b.png]]\ntext ![c](c.png)\nbelow';
  it.each([
    ['from above: before the line', 'ab|ove\n![a](a^.png)\n![[b.png]]\ntext ![c](c.png)\nbelow', 'select.pointer', [], 'above|\n![a](a.png)\n![[b.png]]\ntext ![c](c.png)\nbelow'],
    ['from below: after the run of image lines', 'above\n![a](a^.png)\n![[b.png]]\ntext ![c](c.png)\nbel|ow', 'select.pointer', [], 'above\n![a](a.png)\n![[b.png]]\n|text ![c](c.png)\nbelow'],
    ['on the line the cursor was on: stays', 'above\n![a](a.png)\n![[b.|png]]^\ntext ![c](c.png)\nbelow', 'select.pointer', [], 'above\n![a](a.png)\n![[b.png]]|\ntext ![c](c.png)\nbelow'],
    ['an image in running text: stays', 'ab|ove\n![a](a.png)\n![[b.png]]\ntext ![c](^c.png)\nbelow', 'select.pointer', [], 'above\n![a](a.png)\n![[b.png]]\ntext ![c](|c.png)\nbelow'],
    ['by a key: stays', 'ab|ove\n![a](a^.png)\n![[b.png]]\ntext ![c](c.png)\nbelow', 'select', [], 'above\n![a](a|.png)\n![[b.png]]\ntext ![c](c.png)\nbelow'],
    ['in an outline document: stays', 'ab|ove\n![a](a^.png)\n![[b.png]]\ntext ![c](c.png)\nbelow', 'select.pointer', [outlineDocumentFacet.of(true)], 'above\n![a](a|.png)\n![[b.png]]\ntext ![c](c.png)\nbelow'],
  ] as const)('%s', (_name, marked, userEvent, extensions, expected) => {
    expect(land(marked, userEvent, [...extensions])).toBe(expected);
  });

  it('stays on a line a selection already shows', () => {
    const start = state(images, EditorSelection.create([EditorSelection.cursor(0), EditorSelection.range(images.indexOf('[b'), images.indexOf('[b') + 2)]),
      [EditorState.allowMultipleSelections.of(true)]);
    const at = images.indexOf('b.png');
    expect(start.update({ selection: EditorSelection.cursor(at), userEvent: 'select.pointer' }).state.selection.main.head).toBe(at);
  });

  it('at the start of the note goes after the image', () => {
    expect(land('![a](a^.png)\nbel|ow', 'select.pointer')).toBe('![a](a.png)\n|below');
  });
});
