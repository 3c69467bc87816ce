import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { markdownSupport } from '../core/markdown-language';
import { marked } from './test-support';
import { typingRules } from './typing';

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

let clock = 0;

function viewOf(text: string, autoPairMarkdown = true): EditorView {
  const cursor = text.indexOf('‸');
  const open = text.indexOf('«');
  let doc = text.replace('‸', '').replace('«', '').replace('»', '');
  const selection = cursor >= 0 ? EditorSelection.single(cursor) : EditorSelection.single(open, text.indexOf('»') - 1);
  doc = doc.toString();
  const state = EditorState.create({ doc, selection, extensions: [markdownSupport(), typingRules({ autoPairMarkdown }, { now: () => clock })] });
  ensureSyntaxTree(state, state.doc.length, 5000);
  const view = new EditorView({ state, parent: document.body });
  views.push(view);
  return view;
}

/** Types text the way the browser reports it: through the input handlers, else inserted as is. */
function type(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  const handled = view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, text, () => view.state.update({ changes: { from, to, insert: text } })));
  if (!handled) view.dispatch({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(from + text.length), userEvent: 'input.type' });
}

describe('typing a task box in full', () => {
  it.each([
    ['- ‸', '[ ] task', '- [ ] task‸'],
    ['- ‸', '[x] done', '- [x] done‸'],
    ['- ‸', '[X] done', '- [X] done‸'],
    ['- ‸', '[] task', '- [ ] task‸'],
    ['  * ‸', '[ ]  two spaces', '  * [ ]  two spaces‸'],
    ['- ‸', '[task', '- [ ] task‸'],
    ['- ‸', '[ x', '- [ ] x‸'],
  ])('typing %j then %j', (start, typed, expected) => {
    const view = viewOf(start);
    for (const ch of typed) type(view, ch);
    expect(marked(view.state)).toBe(expected);
  });

  it('types over the box only right after it was made', () => {
    const view = viewOf('- ‸');
    type(view, '[');
    view.dispatch({ selection: { anchor: 0 } });
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    type(view, ']');
    expect(marked(view.state)).toBe('- [ ] ]‸');
  });
});

describe('typing rules', () => {
  it.each<[string, string, string, string]>([
    ['a bracket after a bullet marker makes a task box', '- ‸', '[', '- [ ] ‸'],
    ['a bracket elsewhere stays', '- a‸', '[', '- a[‸'],
    ['text on a closing fence goes to the body end', '```\ncode\n```‸', 'x', '```\ncodex‸\n```'],
    ['text on the closing fence of an empty block starts the body', '> ```\n> ```‸', 'x', '> ```\n> x‸\n> ```'],
    ['a character at a table start goes on a paragraph before it', '‸| a | b |\n| - | - |', 'x', 'x‸\n\n| a | b |\n| - | - |'],
    ['a character at a table end goes on a paragraph after it', '| a | b |\n| - | - |‸', 'x', '| a | b |\n| - | - |\n\nx‸'],
    ['a pipe after an unclosed [[ in a table is escaped', '| [[note‸ | b |\n| - | - |', '|', '| [[note\\|‸ | b |\n| - | - |'],
    ['a pipe outside a table stays', '[[note‸', '|', '[[note|‸'],
    ['a selection is wrapped in the pair', 'a «b» c', '*', 'a *«b»* c'],
    ['an equals sign wraps in ==', 'a «b» c', '=', 'a ==«b»== c'],
    ['a parenthesis wraps with its closer', 'a «b» c', '(', 'a («b») c'],
  ])('%s', (_name, before, text, after) => {
    const view = viewOf(before);
    type(view, text);
    expect(marked(view.state)).toBe(after);
  });

  it('selection wrapping follows its preference', () => {
    const view = viewOf('a «b» c', false);
    type(view, '*');
    expect(marked(view.state)).toBe('a *‸ c');
  });

  it('two Chinese opening brackets become [[ and closers that follow are swallowed', () => {
    clock = 1000;
    const view = viewOf('see ‸');
    type(view, '【');
    type(view, '【');
    expect(marked(view.state)).toBe('see [[‸');
    clock += 100;
    type(view, '】');
    type(view, '】');
    expect(marked(view.state)).toBe('see [[‸');
    clock += 1000;
    type(view, '】');
    expect(marked(view.state)).toBe('see [[】‸');
  });

  it('an input method committing 【【】】 at once gives [[', () => {
    clock = 5000;
    const view = viewOf('‸');
    type(view, '【【】】');
    expect(marked(view.state)).toBe('[[‸');
  });

  it('two brackets over a selection make a wiki link of it; one bracket typed twice in time does too', () => {
    clock = 9000;
    const view = viewOf('a «note» b');
    type(view, '「「');
    expect(marked(view.state)).toBe('a [[«note»]] b');
    const again = viewOf('a «note» b');
    type(again, '【');
    expect(marked(again.state)).toBe('a 【‸ b');
    clock += 500;
    type(again, '【');
    expect(marked(again.state)).toBe('a [[«note»]] b');
  });
});
