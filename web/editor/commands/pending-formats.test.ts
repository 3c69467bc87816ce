import { EditorSelection, EditorState, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { hideAlwaysFacet } from '../live-preview/reveal';
import { toggleFormat } from './formats';
import { emptyRunRule, pendingAt, pendingFormats, wrapComposed } from './pending-formats';
import { marked, stateOf } from './test-support';

const WYSIWYG = [hideAlwaysFacet.of(true), pendingFormats(), emptyRunRule()];

function run(state: EditorState, command: (t: { state: EditorState; dispatch: (tr: ReturnType<EditorState['update']>) => void }) => boolean): EditorState {
  let next = state;
  command({ state, dispatch: (tr) => (next = tr.state) });
  return next;
}

function type(state: EditorState, text: string): EditorState {
  const { head } = state.selection.main;
  return state.update({ changes: { from: head, insert: text }, selection: EditorSelection.cursor(head + text.length), userEvent: 'input.type' }).state;
}

describe('pending formats', () => {
  it('a toggle at an empty spot inserts nothing until text is typed, then wraps it', () => {
    let state = run(stateOf('say ‸', WYSIWYG), toggleFormat('strong'));
    expect(marked(state)).toBe('say ‸');
    expect(pendingAt(state)?.format).toBe('strong');
    state = type(state, 'h');
    expect(marked(state)).toBe('say **h‸**');
    state = type(state, 'i');
    expect(marked(state)).toBe('say **hi‸**');
  });

  it('ends on the same toggle again, on leaving the spot and on undo', () => {
    const waiting = run(stateOf('say ‸', WYSIWYG), toggleFormat('emphasis'));
    expect(pendingAt(run(waiting, toggleFormat('emphasis')))).toBeNull();
    expect(pendingAt(waiting.update({ selection: EditorSelection.cursor(1) }).state)).toBeNull();
    expect(pendingAt(waiting.update({ userEvent: 'undo' } as TransactionSpec).state)).toBeNull();
  });

  it('text composed by an input method is wrapped once the composition ended', () => {
    let state = run(stateOf('say ‸', WYSIWYG), toggleFormat('strong'));
    state = state.update({ changes: { from: 4, insert: '你好' }, selection: EditorSelection.cursor(6), userEvent: 'input.type.compose' }).state;
    expect(marked(state)).toBe('say 你好‸');
    state = state.update(wrapComposed(state)!).state;
    expect(marked(state)).toBe('say **你好‸**');
    expect(wrapComposed(state)).toBeNull();
  });

  it('without the layer an empty pair is inserted', () => {
    expect(marked(run(stateOf('say ‸'), toggleFormat('strong')))).toBe('say **‸**');
  });
});

describe('deleting the content of a run', () => {
  const backspace = (state: EditorState) => {
    const { head } = state.selection.main;
    return state.update({ changes: { from: head - 1, to: head }, userEvent: 'delete.backward' }).state;
  };

  it('removes the markers too; with the layer the format waits at that spot', () => {
    expect(marked(backspace(stateOf('a **b‸** c', [emptyRunRule()])))).toBe('a ‸ c');
    const state = backspace(stateOf('a ~~b‸~~ c', WYSIWYG));
    expect(marked(state)).toBe('a ‸ c');
    expect(marked(type(state, 'x'))).toBe('a ~~x‸~~ c');
  });

  it('a link whose text was deleted goes whole', () => {
    const state = stateOf('see [x](http://a.b)‸', [emptyRunRule()]);
    const next = state.update({ changes: { from: 5, to: 6 }, userEvent: 'delete.backward' }).state;
    expect(marked(next)).toBe('see ‸');
  });

  it('leaves runs that still have content', () => {
    expect(marked(backspace(stateOf('**ab‸**', [emptyRunRule()])))).toBe('**a‸**');
  });
});

describe('the cursor after a format toggle', () => {
  it('comes back when something moved it without editing', async () => {
    const view = new EditorView({ state: stateOf('say hel‸lo', WYSIWYG), parent: document.body });
    try {
      toggleFormat('strong')(view);
      const head = view.state.selection.main.head;
      view.dispatch({ selection: EditorSelection.cursor(0) });
      await new Promise((r) => setTimeout(r, 120));
      expect(view.state.selection.main.head).toBe(head);
    } finally {
      view.destroy();
    }
  });
});
