import { CompletionContext, type Completion } from '@codemirror/autocomplete';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { emojiMatches, emojiSource, EMOJI_LIMIT, fenceLanguageSource } from './completions';
import { fenceClosing } from './fence-closing';
import { marked, stateOf } from './test-support';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

function viewOf(text: string): EditorView {
  const view = new EditorView({ state: stateOf(text, [fenceClosing()]), parent: document.body });
  views.push(view);
  return view;
}

describe('fence languages', () => {
  it('are offered on an opening fence with nothing after the cursor', async () => {
    const state = stateOf('```j‸');
    const result = await fenceLanguageSource(new CompletionContext(state, 4, false));
    expect(result?.options.map((o) => o.label)).toEqual(expect.arrayContaining(['javascript', 'js', 'json', 'jsx']));
    expect(await fenceLanguageSource(new CompletionContext(stateOf('```j‸ x'), 4, false))).toBeNull();
    expect(await fenceLanguageSource(new CompletionContext(stateOf('text j‸'), 6, false))).toBeNull();
  });

  it('choosing one on an open fence writes the block; on a closed fence only the word', async () => {
    for (const [before, after] of [['```j‸', '```js\n‸\n```'], ['```j‸\ncode\n```', '```js‸\ncode\n```']] as const) {
      const view = viewOf(before);
      const pos = view.state.selection.main.head;
      const result = await fenceLanguageSource(new CompletionContext(view.state, pos, false));
      const option = result!.options.find((o) => o.label === 'js')!;
      (option.apply as (view: EditorView, c: Completion, from: number, to: number) => void)(view, option, result!.from, pos);
      expect(marked(view.state)).toBe(after);
    }
  });
});

describe('emoji shortcodes', () => {
  it('rank prefix matches first, match inside only for longer queries, and stop at the limit', () => {
    const table = { smile: '😄', smiley: '😃', grinning_smile: '😁', sm: 'x' };
    expect(emojiMatches('smi', table).map((m) => m.name)).toEqual(['smile', 'smiley', 'grinning_smile']);
    expect(emojiMatches('sm', table).map((m) => m.name)).toEqual(['sm', 'smile', 'smiley']);
    expect(emojiMatches('a').length).toBeLessThanOrEqual(EMOJI_LIMIT);
  });

  it('open after a colon at a word start with two characters', async () => {
    const result = await emojiSource(new CompletionContext(stateOf('say :smi‸'), 8, false));
    expect(result?.from).toBe(4);
    expect(result?.options[0]).toMatchObject({ label: ':smile:', apply: ':smile:' });
    expect(await emojiSource(new CompletionContext(stateOf('a:sm‸'), 4, false))).toBeNull();
    expect(await emojiSource(new CompletionContext(stateOf(':s‸'), 2, false))).toBeNull();
  });
});

describe('closing a typed fence', () => {
  it('adds the closing fence when the cursor leaves the line, not before', () => {
    const view = viewOf('text\n‸');
    view.dispatch({ changes: { from: 5, insert: '```py' }, selection: EditorSelection.cursor(10), userEvent: 'input.type' });
    view.dispatch({ selection: EditorSelection.cursor(9), userEvent: 'select' });
    expect(view.state.doc.toString()).toBe('text\n```py');
    view.dispatch({ selection: EditorSelection.cursor(2), userEvent: 'select' });
    expect(marked(view.state)).toBe('te‸xt\n```py\n\n```');
  });

  it('leaves a fence that was closed meanwhile', () => {
    const view = viewOf('‸\n```');
    view.dispatch({ changes: { from: 0, insert: '```py' }, selection: EditorSelection.cursor(5), userEvent: 'input.type' });
    view.dispatch({ selection: EditorSelection.cursor(9) });
    expect(view.state.doc.toString()).toBe('```py\n```');
  });
});
