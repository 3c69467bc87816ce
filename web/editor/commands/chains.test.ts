import type { StateCommand } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { backspaceChain, deleteChain } from './delete-chains';
import { enterChain, enterInLinkText } from './enter-chain';
import { editingOptionsFacet } from './line-prefix';
import { insertSoftBreak } from './soft-break';
import { liveKeymap } from './live-keymap';
import { marked, runOn, stateOf } from './test-support';

type Case = [name: string, before: string, after: string];

function table(command: StateCommand, rows: Case[]) {
  it.each(rows)('%s', (_name, before, after) => {
    expect(runOn(command, before).text).toBe(after);
  });
}

const enter: StateCommand = (target) => enterInLinkText(target) || enterChain(target);

describe('the Enter chain', () => table(enter, [
  ['closes an open fence', '```js‸', '```js\n‸\n```'],
  ['closes an open fence inside a quote', '> ```‸', '> ```\n> ‸\n> ```'],
  ['closes a math block', '$$‸\n\ntext', '$$\n‸\n$$\n\ntext'],
  ['does not close a closed fence', '```js‸\ncode\n```', '```js\n‸\ncode\n```'],
  ['leaves an image address on the next line', '![a](‸)', '![a]()\n‸'],
  ['leaves a block from its empty last line', '```\ncode\n‸\n```\nafter', '```\ncode\n```\n‸after'],
  ['leaves a block at the document end with a new line', '```\ncode\n‸\n```', '```\ncode\n```\n‸'],
  ['leaves a tilde block whose info string holds a backtick', '~~~ a`b\ncode\n‸\n~~~\nafter', '~~~ a`b\ncode\n~~~\n‸after'],
  ['continues quoted code with the quote prefix', '> ```\n> co‸de\n> ```', '> ```\n> co\n> ‸de\n> ```'],
  ['makes a table from a row', '| a | b |‸', '| a | b |\n| --- | --- |\n| ‸ |  |'],
  ['a list continuation line starts a new item', '- item\n  more‸', '- item\n  more\n- ‸'],
  ['an empty top-level item loses its marker, leaving the blank line that ends the list', 'x\n\n- a\n- ‸', 'x\n\n- a\n\n‸'],
  ['an empty first item only loses its marker', '- ‸', '‸'],
  ['an empty indented item outdents', '- a\n  - ‸', '- a\n- ‸'],
  ['an empty ordered item renumbers the rest', '1. a\n2. ‸\n3. c', '1. a\n\n‸\n1. c'],
  ['right after a marker inserts an empty item above', '- ‸text', '- \n- ‸text'],
  ['continues a list item', '- a‸', '- a\n- ‸'],
  ['continues an ordered item', '1. a‸', '1. a\n2. ‸'],
  ['continues a quote', '> a‸b', '> a\n> ‸b'],
  ['a callout with an empty body gets a body line', '> [!note]\n> ‸', '> [!note]\n> \n> ‸'],
  ['an empty quote line ends the quote, leaving the blank line that ends it', '> a\n> ‸', '> a\n\n‸'],
  ['two empty quote lines end the quote the same way', '> a\n>\n> ‸\nnext', '> a\n\n‸\nnext'],
  ['a blank line below is the one that ends the list', '- a\n- ‸\n\nnext', '- a\n\n‸\nnext'],
  ['a blank line below is the one that ends the quote', '> a\n> ‸\n', '> a\n\n‸'],
  ['an empty nested quote line steps out', '> > a\n> > ‸', '> > a\n> ‸'],
  ['a heading moves down from its start', '# ‸Title', '\n# ‸Title'],
  ['a paragraph splits dropping spaces around the cursor', 'one  ‸  two', 'one\n‸two'],
  ['a whitespace-only line becomes a plain break', 'a\n   ‸', 'a\n\n‸'],
  ['an item with children gets a first child', '- a‸\n  - b', '- a\n  - ‸\n  - b'],
  ['splits a link in the middle', '[ab‸cd](u)', '[ab](u)\n[‸cd](u)'],
  ['goes before a link at its text start', 'x [‸ab](u)', 'x \n[‸ab](u)'],
  ['keeps list-like lines in code as they are', '```\n- ‸\n```', '```\n- \n‸\n```'],
]));

it('Enter at the end of a heading starts a list when the preference is on', () => {
  expect(runOn(enterChain, '# Title‸', [editingOptionsFacet.of({ headingEnterList: true })]).text).toBe('# Title\n- ‸');
  expect(runOn(enterChain, '# Title‸').text).toBe('# Title\n‸');
});

describe('Shift-Enter', () => table(insertSoftBreak, [
  ['adds two spaces and a break', 'a‸b', 'a  \n‸b'],
  ['keeps existing trailing spaces', 'a  ‸', 'a  \n‸'],
  ['continues at the list text column', '> - [ ] a‸', '> - [ ] a  \n>       ‸'],
]));

describe('the Backspace chain', () => {
  table(backspaceChain, [
    ['deletes a task keyword after the marker', '- TODO‸ buy', '-‸ buy'],
    ['deletes a property token with its space', '- [ ] a [due:: 2024-01-02]‸', '- [ ] a‸'],
    ['does nothing inside a callout kind', '> [!no‸te] T', '> [!no‸te] T'],
    ['steps over the start of a table', 'x\n‸| a | b |\n| - | - |', 'x‸\n| a | b |\n| - | - |'],
    ['deletes a blank line below a table', '| a | b |\n| - | - |\n‸', '| a | b |\n| - | - |‸'],
    ['deletes an empty code block', 'x\n\n```\n‸\n```\ny', 'x\n\n‸y'],
    ['deletes an empty code block at the end', 'x\n\n```\n‸\n```', 'x\n‸'],
    ['moves up from the first body line of a code block', 'x\n```\n‸code\n```', 'x‸\n```\ncode\n```'],
    ['goes to the last body line from a closing fence', '```\ncode\n‸```', '```\ncode‸\n```'],
    ['does nothing at the start of the line after a block', '```\ncode\n```\n‸x', '```\ncode\n```\n‸x'],
    ['outdents an empty indented item', '- a\n  - ‸', '- a\n- ‸'],
    ['removes the marker of an empty item', '- ‸', '‸'],
    ['joins the previous item', '- a\n- ‸b', '- a‸b'],
    ['removes a top-level marker and keeps the next item apart', 'p\n\n- ‸a\n- b', 'p\n\n‸a\n\n- b'],
    ['removes an empty heading marker', '# ‸', '‸'],
    ['joins a heading to the paragraph above', 'para\n## ‸Head', 'para‸Head'],
    ['joins paragraphs across one blank line', 'one\n\n‸two', 'one\n‸two'],
    ['leaves heading-like lines in code to the default', '```\n# ‸x\n```', '```\n# ‸x\n```'],
  ]);

  it('falls through to the default when no rule applies', () => {
    expect(runOn(backspaceChain, 'ab‸c').handled).toBe(false);
    expect(runOn(backspaceChain, '«ab»').handled).toBe(false);
  });
});

describe('the Delete chain', () => table(deleteChain, [
  ['deletes a keyword right after the cursor', '- ‸DOING x', '- ‸x'],
  ['leaves a closing fence line below the block', '```\na\n‸```\nb', '```\na\n```\n‸b'],
  ['keeps the line before a block apart', 'x‸\n```\na\n```', 'x‸\n```\na\n```'],
  ['moves past the end of a table', '| a | b |\n| - | - |‸\n\nx', '| a | b |\n| - | - |\n‸\nx'],
  ['joins paragraphs across one blank line', 'one‸\n\ntwo', 'one‸\ntwo'],
  ['removes the space before a callout title', '> [!no‸te] Title', '> [!no‸te]Title'],
]));

describe('arrows into a table', () => {
  const TABLE = '| a | b |\n| - | - |\n| c | d |';
  it('go to the first cell from above and the last cell from below', () => {
    for (const [before, key, after] of [
      [`x‸\n${TABLE}`, 'ArrowDown', `x\n| ‸a | b |\n| - | - |\n| c | d |`],
      [`${TABLE}\n‸\ny`, 'ArrowUp', `| a | b |\n| - | - |\n| c | ‸d |\n\ny`],
    ] as const) {
      const view = new EditorView({ state: stateOf(before, [liveKeymap()]), parent: document.body });
      runScopeHandlers(view, new KeyboardEvent('keydown', { key }), 'editor');
      expect(marked(view.state)).toBe(after);
      view.destroy();
    }
  });
});
