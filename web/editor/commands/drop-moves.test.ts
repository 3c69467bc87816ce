import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { dropText, moveLinesToSlot } from './drop-moves';
import { marked, stateOf } from './test-support';

function moveLines(doc: string, first: number, last: number, slot: number): string | null {
  const state = stateOf(doc);
  const spec = moveLinesToSlot(state, first, last, slot);
  return spec ? marked(state.update(spec).state) : null;
}

describe('moving lines into a slot', () => {
  it.each<[string, string, number, number, number, string | null]>([
    ['two list lines between paragraphs get blank lines around them and the gap closes',
      'one\n\ntwo\n\n- a\n- b\n- c', 5, 6, 2, 'one\n\n«- a\n- b»\n\ntwo\n\n- c'],
    ['a paragraph moved down to the end', 'p1\n\np2\n\np3', 1, 1, 6, 'p2\n\np3\n\n«p1»'],
    ['list items join a list with single breaks', '- a\n- b\n\npara\n\n- x', 6, 6, 2, '- a\n«- x»\n- b\n\npara'],
    ['lines dropped between quote lines take the quote prefix', '> q1\n> q2\n\ntext', 4, 4, 2, '> q1\n«> text»\n> q2'],
    ['blank edges are not moved', 'a\n\nb\n\nc', 2, 3, 6, 'a\n\nc\n\n«b»'],
    ['a table is refused', '| a | b |\n| - | - |\n\np', 1, 2, 5, null],
    ['part of a fenced block is refused', '```\nx\n```\n\np', 2, 2, 6, null],
    ['a whole fenced block moves', '```\nx\n```\n\np', 1, 3, 6, 'p\n\n«```\nx\n```»'],
    ['a slot inside the dragged lines does nothing', 'a\nb\nc', 1, 2, 2, null],
  ])('%s', (_name, doc, first, last, slot, after) => {
    expect(moveLines(doc, first, last, slot)).toBe(after);
  });
});

describe('dropping characters', () => {
  it('moves, copies, and refuses a drop inside the dragged text', () => {
    const state = EditorState.create({ doc: 'one two three', selection: EditorSelection.single(4, 7) });
    const move = dropText(state, 4, 7, 13, false)!;
    expect(marked(state.update(move).state)).toBe('one  three«two»');
    expect(move.userEvent).toBe('move.drop');
    const copy = dropText(state, 4, 7, 0, true)!;
    expect(marked(state.update(copy).state)).toBe('«two»one two three');
    expect(copy.userEvent).toBe('input.drop');
    expect(dropText(state, 4, 7, 5, false)).toBeNull();
  });
});
