import { describe, expect, it } from 'vitest';
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import { editFilters, isUserEdit, selectionFilters } from './filters';
import { markedState } from './test-support';
import { outlineDocumentFacet } from './reveal';

const filtered = (marked: string, outline = false) =>
  markedState(marked, { extensions: [editFilters, selectionFilters, outline ? outlineDocumentFacet.of(true) : []] });

function apply(state: EditorState, spec: TransactionSpec): { text: string; head: number } {
  const next = state.update(spec).state;
  return { text: next.doc.toString(), head: next.selection.main.head };
}

describe('edit filters act on user input', () => {
  it.each([
    ['heading marker kept when deleting into the text', '## heading|', { changes: { from: 0, to: 5 } }, 'delete.selection', '## ading'],
    ['deleting the whole heading line is left alone', '## heading|', { changes: { from: 0, to: 10 } }, 'delete.selection', ''],
    ['heading marker in a quote', '> ## heading|', { changes: { from: 2, to: 7 } }, 'delete.selection', '> ## ading'],
    ['list marker space comes back', '- item|', { changes: { from: 1, to: 2 } }, 'delete.backward', '- item'],
    ['a space before a closing mark goes after it', '**bold|**', { changes: { from: 6, insert: ' ' } }, 'input.type', '**bold** '],
    ['typing above a table keeps it a table', '|\n| a | b |\n|---|---|\n| 1 | 2 |', { changes: { from: 0, insert: 'x' } }, 'input.type', 'x\n\n| a | b |\n|---|---|\n| 1 | 2 |'],
    ['an empty list item above a paragraph', '|\nparagraph', { changes: { from: 0, insert: '- ' } }, 'input.type', '- \n\nparagraph'],
    ['an empty quote line above a paragraph', '|\nparagraph', { changes: { from: 0, insert: '> ' } }, 'input.type', '> \n\nparagraph'],
    ['text above a thematic break', '|\n---', { changes: { from: 0, insert: 'x' } }, 'input.type', 'x\n\n---'],
  ])('%s', (_name, marked, spec, userEvent, expected) => {
    expect(apply(filtered(marked), { ...spec, userEvent } as TransactionSpec).text).toBe(expected);
  });

  it('moves the cursor after the closing mark when a space is typed before it', () => {
    expect(apply(filtered('**bold|**'), { changes: { from: 6, insert: ' ' }, selection: { anchor: 7 }, userEvent: 'input.type' }).head).toBe(9);
  });

  it.each([
    ['find-and-replace', 'input.replace'],
    ['a plugin', 'input.plugin'],
    ['the other pane (no user event)', undefined],
  ])('never changes edits from %s', (_name, userEvent) => {
    const cases: [string, TransactionSpec, string][] = [
      ['## heading|', { changes: { from: 0, to: 5 } }, 'ading'],
      ['- item|', { changes: { from: 1, to: 2 } }, '-item'],
      ['**bold|**', { changes: { from: 6, insert: ' ' } }, '**bold **'],
      ['|\n---', { changes: { from: 0, insert: 'x' } }, 'x\n---'],
    ];
    for (const [marked, spec, expected] of cases) {
      expect(apply(filtered(marked), { ...spec, userEvent })).toMatchObject({ text: expected });
    }
  });

  it('skips the list and table rules in outline documents but keeps the thematic-break rule', () => {
    expect(apply(filtered('- item|', true), { changes: { from: 1, to: 2 }, userEvent: 'delete.backward' }).text).toBe('-item');
    expect(apply(filtered('|\nparagraph', true), { changes: { from: 0, insert: '- ' }, userEvent: 'input.type' }).text).toBe('- \nparagraph');
    expect(apply(filtered('|\n---', true), { changes: { from: 0, insert: 'x' }, userEvent: 'input.type' }).text).toBe('x\n\n---');
  });

  it.each([
    ['input.type', true], ['input.type.compose', true], ['input.paste', true], ['delete.backward', true], ['input', true],
    ['input.replace', false], ['input.replace.all', false], ['input.plugin', false], ['input.task', false], [undefined, false],
  ])('user edit %s → %s', (userEvent, expected) => {
    const tr = markedState('abc|').update({ changes: { from: 0, insert: 'x' }, userEvent });
    expect(isUserEdit(tr)).toBe(expected);
  });
});

describe('selection filters', () => {
  it.each([
    ['> quote', 1, 2],
    ['- [ ] task', 3, 6],
    ['  1. item', 1, 5],
    ['plain text', 3, 3],
    ['## heading', 1, 3],
  ])('a cursor in the hidden prefix of %j moves to the text start', (text, pos, expected) => {
    const state = filtered(`${text}|`);
    expect(state.update({ selection: EditorSelection.cursor(pos), userEvent: 'select.pointer' }).state.selection.main.head).toBe(expected);
  });

  it('arrow left from the text start goes to the end of the previous line', () => {
    const state = filtered('first\n> - |item');
    expect(state.update({ selection: EditorSelection.cursor(9), userEvent: 'select' }).state.selection.main.head).toBe(5);
  });

  it('a pointer selection ending at a line start is pulled back to the previous line end', () => {
    const state = filtered('one\n- two|');
    const sel = state.update({ selection: EditorSelection.range(1, 5), userEvent: 'select.pointer' }).state.selection.main;
    expect([sel.from, sel.to]).toEqual([1, 3]);
  });

  it.each([
    [2, 8, [0, 8]],
    [2, 7, [0, 8]],
    [0, 7, [0, 8]],
    [3, 5, [3, 5]],
  ])('selecting %i..%i in **bold** takes the whole formatting', (from, to, expected) => {
    const sel = filtered('**bold**|').update({ selection: EditorSelection.range(from, to), userEvent: 'select' }).state.selection.main;
    expect([sel.from, sel.to]).toEqual(expected);
  });
});
