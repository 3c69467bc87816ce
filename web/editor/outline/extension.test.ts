import { codeFolding, foldEffect } from '@codemirror/language';
import { type EditorState, type StateCommand, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { backspaceChain } from '../commands/delete-chains';
import { enterChain } from '../commands/enter-chain';
import { marked, runOn, stateOf } from '../commands/test-support';
import { editFilters } from '../live-preview/filters';
import { outlineDocumentFacet } from '../live-preview/reveal';
import { outlineExtension } from './extension';
import { outlinePaste } from './paste';
import { itemRange, setZoom, zoomField, zoomLabel } from './zoom';

const outline = () => [outlineDocumentFacet.of(true), outlineExtension(), editFilters, codeFolding()];
const run = (command: StateCommand, text: string) => runOn(command, text, outline()).text;

describe('Enter in an outline note', () => {
  it.each([
    ['splits an item with a new bullet', '- ab‸cd', '- ab\n- ‸cd'],
    ['counts numbers up', '  3) one‸', '  3) one\n  4) ‸'],
    ['continues a task as an open task', '- [x] done‸', '- [x] done\n- [ ] ‸'],
    ['adds a first child to an item with children', '- parent‸\n  * child\n- next', '- parent\n  * ‸\n  * child\n- next'],
    ['adds a task child as an open task', '- parent‸\n  - [x] child', '- parent\n  - [ ] ‸\n  - [x] child'],
    ['does nothing on an empty item', '- ‸', '- ‸'],
    ['continues a note line', '- a\n  > note‸', '- a\n  > note\n  > ‸'],
    ['turns an empty note line into a bullet one level up', '- a\n    > ‸', '- a\n  - ‸'],
    ['moves closing marks before the break', '- **bo‸ld** end', '- **bo**\n- ‸ld end'],
    ['starts a bullet after a heading line', '# Top‸', '# Top\n- ‸'],
  ])('%s', (_name, before, after) => expect(run(enterChain, before)).toBe(after));

  it('adds a sibling after the children of a folded item', () => {
    let state = stateOf('- parent‸\n  - child\n- next', outline());
    state = state.update({ effects: foldEffect.of({ from: 8, to: 16 }) }).state;
    enterChain({ state, dispatch: (tr) => (state = tr.state) });
    expect(marked(state)).toBe('- parent\n  - child\n- ‸\n- next');
  });

  it('leaves code blocks to the normal rules', () => {
    expect(runOn(enterChain, '```\n- a‸\n```', outline()).text).not.toContain('- a\n- ');
  });
});

describe('Backspace in an outline note', () => {
  it.each([
    ['keeps the marker of an item with content', '- a\n- ‸item', '- a\n- ‸item', true],
    ['removes an empty item with its line break', '- a\n- ‸', '- a‸', true],
    ['removes a bare task box item from anywhere on it', '- a\n- [ ]‸', '- a‸', true],
    ['keeps the first item after the front matter', '---\nk: v\n---\n- ‸', '---\nk: v\n---\n- ‸', true],
    ['deletes normally inside the content', '- it‸em', '- it‸em', false],
  ])('%s', (_name, before, after, handled) => {
    const outcome = runOn(backspaceChain, before, outline());
    expect(outcome.text).toBe(after);
    expect(outcome.handled).toBe(handled);
  });
});

/** Applies a user edit and answers the resulting text with its selection marks. */
function edit(text: string, spec: (s: EditorState) => TransactionSpec): string {
  const state = stateOf(text, outline());
  return marked(state.update(spec(state)).state);
}

describe('the outline guard', () => {
  it.each<[string, string, (s: EditorState) => TransactionSpec, string]>([
    ['refuses turning an item into a heading', '- ‸item', () => ({ changes: { from: 0, to: 1, insert: '#' }, userEvent: 'input.type' }), '- ‸item'],
    ['refuses deleting the bullet of a non-empty item', '- ‸item', () => ({ changes: { from: 0, to: 2 }, userEvent: 'delete.backward' }), '- ‸item'],
    ['refuses a typed heading on a new line', '- a\n‸', () => ({ changes: { from: 4, insert: '# ' }, userEvent: 'input.type' }), '- a\n‸'],
    ['refuses a new blank line from typing', '- a‸', () => ({ changes: { from: 3, insert: '\n' }, userEvent: 'input.type' }), '- a‸'],
    ['leaves `- ` when everything is deleted', '«- a\n- b»', (s) => ({ changes: { from: 0, to: s.doc.length }, userEvent: 'delete.selection' }), '- ‸'],
    ['keeps the front matter when everything else is deleted', '---\nk: v\n---\n«- a»', (s) => ({ changes: { from: 12, to: s.doc.length }, userEvent: 'delete.selection' }), '---\nk: v\n---\n- ‸'],
    ['makes a note from `>` after a marker', '  - ‸item', () => ({ changes: { from: 4, insert: '>' }, userEvent: 'input.type' }), '  - item\n    > ‸'],
    ['removes a line a deletion left blank', '- a\nx‸\n- b', () => ({ changes: { from: 4, to: 5 }, userEvent: 'delete.backward' }), '- a\n‸- b'],
    ['lets a program write headings', '- a', () => ({ changes: { from: 3, insert: '\n# H' }, userEvent: 'input.plugin' }), '‸- a\n# H'],
    ['lets a replace from elsewhere pass', '- a', () => ({ changes: { from: 0, to: 2, insert: 'x' } }), '‸xa'],
  ])('%s', (_name, before, spec, after) => expect(edit(before, spec)).toBe(after));
});

describe('pasting into an outline note', () => {
  const paste = (text: string, clip: string) => {
    const state = stateOf(text, outline());
    const spec = outlinePaste(state, clip);
    return spec ? marked(state.update(spec).state) : null;
  };

  it('replaces an empty item with the pasted items', () => {
    expect(paste('- x\n- ‸', '1. a\n  - b\n\nc')).toBe('- x\n- a\n  - b\n- c‸');
  });

  it('nests stacked markers and keeps the item indentation after text', () => {
    expect(paste('  - one‸', '- - deep\n\tx')).toBe('  - one\n    - deep\n    - x‸');
  });

  it('leaves a single line to the normal paste', () => expect(paste('- ‸', 'word')).toBeNull());
});

describe('zooming', () => {
  const doc = '- a\n  - a1\n    - a11\n  - a2\n- b';

  it.each([
    ['an item with children', 0, { from: 0, to: doc.indexOf('\n- b') }],
    ['a nested item', 6, { from: 4, to: doc.indexOf('\n  - a2') }],
    ['an item without children', doc.length, null],
  ])('covers %s', (_name, pos, range) => expect(itemRange(stateOf(doc, outline()), pos)).toEqual(range));

  it('follows edits and drops a collapsed range; the label is the item text', () => {
    let state = stateOf(doc, outline());
    state = state.update({ effects: setZoom.of(itemRange(state, 4)) }).state;
    expect(zoomLabel(state)).toBe('a1');
    state = state.update({ changes: { from: 0, insert: '- new\n' } }).state;
    expect(state.field(zoomField)).toEqual({ from: 10, to: 10 + '  - a1\n    - a11'.length });
    state = state.update({ changes: { from: 10, to: 10 + '  - a1\n    - a11\n'.length } }).state;
    expect(state.field(zoomField)).toBeNull();
    expect(zoomLabel(state)).toBeNull();
  });

});
