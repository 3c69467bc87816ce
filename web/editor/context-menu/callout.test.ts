import { describe, expect, it } from 'vitest';
import { EditorState, type TransactionSpec } from '@codemirror/state';
import { addCalloutContent, calloutAt, calloutBody, calloutHasBody, deleteCallout, setCalloutFold, setCalloutKind } from './callout';

const at = (doc: string, line = 1) => {
  const state = EditorState.create({ doc });
  return { state, callout: calloutAt(state, state.doc.line(line).from)! };
};
const apply = (state: EditorState, spec: TransactionSpec) => state.update(spec).state.doc.toString();

describe('callout menu edits', () => {
  it('finds only callout headers', () => {
    expect(calloutAt(EditorState.create({ doc: '> plain quote' }), 0)).toBeNull();
    expect(at('> > [!Tip]- Title').callout).toEqual({ line: 1, kind: 'tip', fold: '-', prefix: '> > ' });
  });

  it.each([
    ['> [!note]\n> body', true],
    ['> [!note]\nlazy text', true],
    ['> [!note]', false],
    ['> [!note]\n', false],
    ['> [!note]\n# Heading', false],
    ['> [!note]\n- item', false],
    ['> [!note]\n12) item', false],
    ['> [!note]\n```js', false],
    ['> [!note]\n```a`b is inline code', true],
    ['> [!note]\n    ```', true],
    ['> [!note]\n| a |', false],
    ['> [!note]\n<div>', false],
    ['> [!note]\n#tag', true],
  ])('%j has a body: %s', (doc, body) => {
    const { state, callout } = at(doc);
    expect(calloutHasBody(state, callout)).toBe(body);
  });

  it('copies the body without quote prefixes and blank edges', () => {
    const { state, callout } = at('> [!info] T\n>\n> one\n> > two\n>  \nafter');
    expect(calloutBody(state, callout)).toBe('one\ntwo');
  });

  it('sets fold and kind, adds content, deletes the block', () => {
    const { state, callout } = at('intro\n> [!note]+ Title\n> body\nafter', 2);
    expect(apply(state, setCalloutFold(state, callout, '-'))).toBe('intro\n> [!note]- Title\n> body\nafter');
    expect(apply(state, setCalloutFold(state, callout, ''))).toBe('intro\n> [!note] Title\n> body\nafter');
    expect(apply(state, setCalloutKind(state, callout, 'warning'))).toBe('intro\n> [!warning]+ Title\n> body\nafter');
    expect(apply(state, deleteCallout(state, callout))).toBe('intro\nafter');
    const bare = at('> > [!tip]\nnext');
    const added = bare.state.update(addCalloutContent(bare.state, bare.callout)).state;
    expect(added.doc.toString()).toBe('> > [!tip]\n> > \nnext');
    expect(added.selection.main.head).toBe(added.doc.line(2).to);
  });

  it('deletes a callout at the document end with the line break before it', () => {
    const { state, callout } = at('text\n> [!bug]\n> x', 2);
    expect(apply(state, deleteCallout(state, callout))).toBe('text');
  });
});
