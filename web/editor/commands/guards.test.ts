import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { markdownSupport } from '../core/markdown-language';
import { editingGuards } from './guards';

function apply(doc: string, spec: TransactionSpec, selection?: EditorSelection): EditorState {
  const state = EditorState.create({ doc, selection, extensions: [markdownSupport(), editingGuards()] });
  return state.update(spec).state;
}

const FRONT = '---\ntitle: a\n---\nbody';

describe('the front-matter guard', () => {
  it.each<[string, TransactionSpec, string]>([
    ['refuses typing that breaks the closing fence', { changes: { from: 16, to: 17, insert: '' }, userEvent: 'delete.backward' }, FRONT],
    ['refuses deleting the opening fence', { changes: { from: 0, to: 1 }, userEvent: 'delete.backward' }, FRONT],
    ['lets edits inside the block through', { changes: { from: 12, insert: 'x' }, userEvent: 'input.type' }, '---\ntitle: ax\n---\nbody'],
    ['lets the whole block go', { changes: { from: 0, to: 17 }, userEvent: 'delete.cut' }, 'body'],
    ['lets undo through', { changes: { from: 0, to: 1 }, userEvent: 'undo' }, FRONT.slice(1)],
    ['lets a plugin edit through', { changes: { from: 0, to: 1 } }, FRONT.slice(1)],
    ['lets find and replace through', { changes: { from: 0, to: 3, insert: '+++' }, userEvent: 'input.replace' }, '+++' + FRONT.slice(3)],
  ])('%s', (_name, spec, after) => {
    expect(apply(FRONT, spec).doc.toString()).toBe(after);
  });

  it('adds a line break when the document ends right after the block', () => {
    const state = apply('---\na: 1\n---\nx', { changes: { from: 12, to: 14 }, userEvent: 'delete.backward' });
    expect(state.doc.toString()).toBe('---\na: 1\n---\n');
    expect(state.selection.main.head).toBe(state.doc.length);
  });
});

describe('the callout guard', () => {
  const doc = '> [!note] T\n> body\ntext';
  it('refuses joining the paragraph below into the callout, from the keyboard only', () => {
    expect(apply(doc, { changes: { from: 18, to: 19 }, userEvent: 'delete.forward' }).doc.toString()).toBe(doc);
    expect(apply(doc, { changes: { from: 18, to: 19 } }).doc.toString()).toBe('> [!note] T\n> bodytext');
  });

  it('moves a cursor placed at the kind marker to the line end', () => {
    expect(apply(doc, { selection: EditorSelection.cursor(2), userEvent: 'select.pointer' }).selection.main.head).toBe(11);
    expect(apply(doc, { selection: EditorSelection.cursor(2) }).selection.main.head).toBe(2);
  });
});

describe('the input-method guard', () => {
  it('keeps a commit that reaches across a line break to the selection', () => {
    const state = apply('ab\ncd', { changes: { from: 1, to: 4, insert: '你好\n' }, userEvent: 'input.type.compose' }, EditorSelection.single(2));
    expect(state.doc.toString()).toBe('ab你好\ncd');
  });
});
