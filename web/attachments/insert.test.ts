import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { appendImageMarkdown, imageReference, insertImageAtCursor } from './insert';

function view(text: string, cursor = text.length): EditorView {
  return new EditorView({ state: EditorState.create({ doc: text, selection: EditorSelection.cursor(cursor) }) });
}
const md = { linkFormat: 'markdown', outline: false };
const outline = { linkFormat: 'markdown', outline: true };

describe('image references', () => {
  it.each([
    ['assets/a%20b.png', 'alt', 'wikilink', '![[a b.png|alt]]'],
    ['file:///x/y|z].png?v=1#top', '', 'wikilink', '![[yz.png]]'],
    ['https://e.com/a.png', 'alt', 'wikilink', '![alt](https://e.com/a.png)'],
    ['//cdn/a.png', '', 'wikilink', '![](//cdn/a.png)'],
    ['assets/a.png', 'alt', 'markdown', '![alt](assets/a.png)'],
    ['pics/a b.png', 'A|b]', 'wikilink', '![[a b.png|A b]]'],
    ['https://x.org/a.png', 'A', 'wikilink', '![A](https://x.org/a.png)'],
    ['pics/a (1).png', '', 'markdown', '![](<pics/a (1).png>)'],
  ])('%s (%s, %s) → %s', (url, alt, format, expected) => {
    expect(imageReference(url, alt, format)).toBe(expected);
  });
});

describe('inserting images', () => {
  it('puts the image on a line of its own outside outlines', () => {
    const v = view('a b', 2);
    insertImageAtCursor(v, 'x.png', 'x', false, md);
    expect(v.state.doc.toString()).toBe('a b\n![x](x.png)');
  });

  it.each([
    ['beside an empty marker', '- one\n  - ', 10, false, '- one\n  - ![](x.png)'],
    ['inline beside text gets spaces', '- ab', 3, true, '- a ![](x.png) b'],
    ['below an item, two spaces deeper', '  - ab', 4, false, '  - ab\n    ![](x.png)'],
  ])('outline: %s', (_name, text, cursor, inline, expected) => {
    const v = view(text, cursor);
    insertImageAtCursor(v, 'x.png', '', inline, outline);
    expect(v.state.doc.toString()).toBe(expected);
  });

  it.each([
    ['document after a blank line, twice', 'Text', md, 'Text\n\n![](a.png)\n\n![](a.png)'],
    ['empty document', '', md, '![](a.png)\n\n![](a.png)'],
    ['outline empty last item, then below it', '- ', { linkFormat: 'wikilink', outline: true }, '- ![[a.png]]\n  ![](a.png)'],
    ['outline after plain text keeps its indent', '  text', outline, '  text\n  ![](a.png)\n  ![](a.png)'],
  ])('append: %s', (_name, text, options, expected) => {
    const v = view(text);
    appendImageMarkdown(v, 'a.png', options);
    appendImageMarkdown(v, 'a.png', options);
    expect(v.state.doc.toString()).toBe(expected);
    expect(v.state.selection.main.head).toBe(v.state.doc.length);
  });
});
