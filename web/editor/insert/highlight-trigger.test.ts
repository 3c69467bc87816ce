import { afterEach, describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { markdownSupport } from '../core/markdown-language';
import { highlightTrigger, opensHighlight } from './highlight-trigger';
import { colourOfferItems } from './install';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function stateAt(doc: string): EditorState {
  return EditorState.create({ doc: doc.replace('‸', ''), extensions: [markdownSupport()] });
}
const cursor = (doc: string) => (doc.includes('‸') ? doc.indexOf('‸') : doc.length);

describe('the == colour offer', () => {
  it.each([
    ['a ==', true],
    ['==', true],
    ['a ===', false],
    ['==x== and ==', true],
    ['==x ==', false],
    ['`a ==‸`', false],
    ['[text ==', false],
    ['see https://e.x/?a==', false],
    ['---\nk: ==‸\n---\n', false],
    ['<!-- a ==‸ -->', false],
    ['$x ==‸ y$', false],
    ['```\n==', false],
  ])('%j → %s', (doc, expected) => {
    expect(opensHighlight(stateAt(doc), cursor(doc))).toBe(expected);
  });

  it('opens on typing, and the next keystroke closes it; a colour inserts its emoji', async () => {
    let open = 0;
    let closed = 0;
    const view = new EditorView({
      parent: document.body,
      state: EditorState.create({ doc: 'a ', selection: EditorSelection.cursor(2), extensions: [markdownSupport(), highlightTrigger(() => {
        open++;
        let shown = true;
        return { close: () => { shown = false; closed++; }, isOpen: () => shown };
      })] }),
    });
    views.push(view);
    const type = (text: string) => view.dispatch({ changes: { from: view.state.selection.main.head, insert: text }, selection: { anchor: view.state.selection.main.head + text.length }, userEvent: 'input.type' });
    type('=');
    type('=');
    await Promise.resolve();
    expect(open).toBe(1);
    type('=');
    await Promise.resolve();
    expect([open, closed]).toEqual([1, 1]);
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: 'b ==' }, selection: { anchor: 4 } });
    await Promise.resolve();
    expect(open).toBe(1);
    const items = colourOfferItems(view);
    expect(items[0].label).toBe('Default (no color)');
    items.find((i) => i.label === 'Red')!.run!();
    expect(view.state.doc.toString()).toBe('b ==🔴');
  });
});
