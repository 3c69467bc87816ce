import type { StateCommand } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { outlineDocumentFacet } from '../live-preview/reveal';
import { BLOCKS, insertBlock, insertCodeFence, insertFootnote, insertFrontMatter, insertParagraph, tableTemplate } from './blocks';
import { clearFormat, plainText } from './clear-format';
import { blockKindAt, cursorOnTask, inOrderedList } from './command-state';
import { headingDown, headingUp, setHeading } from './headings';
import { editingOptionsFacet } from './line-prefix';
import { insertLink } from './links';
import { continueNumbering, cycleList, indentList, moveListItem, outdentList, restartNumbering, toggleList } from './lists';
import { insertCallout, toggleQuote } from './quotes';
import { deleteWord, selectAllStepField, selectWord, smartSelectAll } from './selection';
import { setTaskDone, toggleTask } from './task-toggle';
import { runOn, stateOf, marked } from './test-support';

type Case = [name: string, command: StateCommand, before: string, after: string];

const cases = (table: Case[]) => it.each(table)('%s', (_name, command, before, after) => {
  expect(runOn(command, before).text).toBe(after);
});

describe('headings', () => cases([
  ['sets a level after the list marker', setHeading(2), '- it‸em', '- ## it‸em'],
  ['the same level removes it', setHeading(2), '## ti‸tle', 'ti‸tle'],
  ['another level replaces it', setHeading(3), '> # ti‸tle', '> ### ti‸tle'],
  ['level 0 removes any', setHeading(0), '#### ti‸tle', 'ti‸tle'],
  ['every selected line', setHeading(1), '«a\nb»', '# «a\n# b»'],
  ['a setext underline goes', setHeading(2), 'Ti‸tle\n===\n', '## Ti‸tle\n'],
  ['code stays untouched', setHeading(1), '```\nco‸de\n```', '```\nco‸de\n```'],
  ['up: a paragraph becomes level 6', headingUp, 'te‸xt', '###### te‸xt'],
  ['up: level 1 stays', headingUp, '# te‸xt', '# te‸xt'],
  ['up: level 3 becomes 2', headingUp, '### te‸xt', '## te‸xt'],
  ['down: level 6 becomes a paragraph', headingDown, '###### te‸xt', 'te‸xt'],
  ['down: level 2 becomes 3', headingDown, '## te‸xt', '### te‸xt'],
]));

it('outline notes refuse headings', () => {
  expect(runOn(setHeading(1), '- it‸em', [outlineDocumentFacet.of(true)])).toMatchObject({ handled: false, text: '- it‸em' });
});

describe('lists', () => {
  cases([
    ['bullet on lines', toggleList('bullet'), '«a\n\nb»', '- «a\n\n- b»'],
    ['bullet off when all are bullets', toggleList('bullet'), '«- a\n- b»', '«a\nb»'],
    ['ordered numbers the lines', toggleList('ordered'), '«a\nb\nc»', '1. «a\n2. b\n3. c»'],
    ['ordered on one line renumbers the siblings after it', toggleList('ordered'), 'x‸\n1. a\n2. b\n\n9. c', '1. x‸\n2. a\n3. b\n\n9. c'],
    ['task replaces a bullet', toggleList('task'), '- a‸', '- [ ] a‸'],
    ['task off on checked tasks', toggleList('task'), '- [x] a‸', 'a‸'],
    ['cycle: none to bullet', cycleList, 'a‸', '- a‸'],
    ['cycle: bullet to ordered', cycleList, '- a‸', '1. a‸'],
    ['cycle: ordered to task', cycleList, '1. a‸', '- [ ] a‸'],
    ['cycle: task to checked', cycleList, '- [ ] a‸', '- [x] a‸'],
    ['cycle: checked to none', cycleList, '- [x] a‸', 'a‸'],
    ['cycle skips headings', cycleList, '# a‸', '# a‸'],
    ['indent by the marker width above', indentList, '1. a\n2. b‸', '1. a\n   1. b‸'],
    ['indent a bullet by two', indentList, '- a\n- b‸', '- a\n  - b‸'],
    ['outdent to the parent', outdentList, '- a\n  - b‸', '- a\n- b‸'],
    ['outdent renumbers after the parent', outdentList, '1. a\n   1. b‸', '1. a\n2. b‸'],
    ['move an item with its children up', moveListItem(-1), '- a\n  - a1\n- b‸\n  - b1', '- b‸\n  - b1\n- a\n  - a1'],
    ['move an item down past a sibling subtree', moveListItem(1), '- a‸\n- b\n  - b1\n- c', '- b\n  - b1\n- a‸\n- c'],
    ['restart on a later item splits the list', restartNumbering, '1. a\n2. b‸\n3. c', '1. a\n1) b‸\n2) c'],
    ['continue after the previous list', continueNumbering, '1. a\n2. b\n\ntext\n\n1. c‸\n2. d', '1. a\n2. b\n\ntext\n\n3. c‸\n4. d'],
  ]);

  it('Tab after a paragraph is left to the default indentation', () => {
    expect(runOn(indentList, 'para\n- b‸').handled).toBe(false);
    expect(runOn(indentList, 'plain‸').handled).toBe(false);
  });

  it('Shift-Tab on a top-level item is consumed without a change', () => {
    expect(runOn(outdentList, '- a‸')).toMatchObject({ handled: true, text: '- a‸' });
  });
});

describe('quotes and callouts', () => {
  cases([
    ['quotes the lines', toggleQuote, '«a\nb»', '> «a\n> b»'],
    ['unquotes when all are quoted', toggleQuote, '«> a\n>b»', '«a\nb»'],
    ['a break after a quoted selection before text', toggleQuote, '«a»\nb', '> «a»\n\nb'],
    ['callout on an empty line after text', insertCallout('note'), 'text\n‸', 'text\n\n> [!note]\n> ‸'],
    ['callout after a line with text', insertCallout('tip'), 'te‸xt', 'text\n\n> [!tip]\n> ‸'],
    ['callout from selected lines', insertCallout('note'), '«a\n\nb»', '> [!note]\n> a\n>\n> b‸'],
    ['nested callout inside a quote', insertCallout('info'), '> ‸', '> > [!info]\n> > ‸'],
  ]);

  it('in an outline, the quote command writes and removes note lines', () => {
    const outline = [outlineDocumentFacet.of(true)];
    expect(runOn(toggleQuote, '- item‸', outline).text).toBe('- item\n  > ‸');
    expect(runOn(toggleQuote, '- item\n  > ‸', outline).text).toBe('- item‸');
  });
});

describe('block insertions', () => {
  cases([
    ['code fence on an empty line', insertBlock(BLOCKS.code), '‸', '```\n‸\n```'],
    ['code fence after a line of text', insertBlock(BLOCKS.code), 'te‸xt\nmore', 'text\n```\n‸\n```\n\nmore'],
    ['math after an empty line below text', insertBlock(BLOCKS.math), 'text\n‸', 'text\n\n$$\n‸\n$$'],
    ['rule', insertBlock(BLOCKS.rule), '‸', '---\n‸'],
    ['table of contents', insertBlock(BLOCKS.toc), '‸', '[TOC]\n‸'],
    ['link reference', insertBlock(BLOCKS.linkReference), '‸', '[‸label]: https://'],
    ['table at its first body cell', insertBlock(tableTemplate(1, 2)), '‸', '|     |     |\n| --- | --- |\n| ‸    |     |'],
    ['inside a quote every line is quoted', insertBlock(BLOCKS.code), '> ‸', '> ```\n> ‸\n> ```'],
    ['code fence wraps selected lines', insertCodeFence, '«a\nb»', '```‸\na\nb\n```'],
    ['front matter at the start', insertFrontMatter, 'te‸xt', '---\n‸---\ntext'],
    ['existing front matter takes the cursor', insertFrontMatter, '---\na: 1\n---\nte‸xt', '---\n‸a: 1\n---\ntext'],
    ['paragraph before the block', insertParagraph('before'), 'a\n\n- x\n- y‸', 'a\n\n‸\n\n- x\n- y'],
    ['paragraph after the block', insertParagraph('after'), 'a‸\nb\n\nc', 'a\nb\n\n‸\n\nc'],
    ['footnote: the smallest unused number', insertFootnote, 'a[^1] b‸\n\n[^1]: x', 'a[^1] b[^2]\n\n[^1]: x\n\n[^2]: ‸'],
  ]);
});

describe('tasks', () => cases([
  ['a box flips', toggleTask, '- [ ] a‸', '- [x] a‸'],
  ['a checked box opens', toggleTask, '- [x] a‸', '- [ ] a‸'],
  ['a keyword steps through its cycle', toggleTask, '- TODO a‸', '- DOING a‸'],
  ['mark complete', setTaskDone(true), '«- [ ] a\n- DOING b»', '«- [x] a\n- DONE b»'],
  ['mark incomplete', setTaskDone(false), '- [x] a‸', '- [ ] a‸'],
]));

describe('links', () => {
  cases([
    ['a URL becomes an autolink', insertLink(), '«https://a.b/c»', '<«https://a.b/c»>'],
    ['a word becomes a Markdown link with the address selected', insertLink(), 'a wo‸rd', 'a [word](«https://»)'],
    ['a link at the cursor keeps its text', insertLink(), '[te‸xt](http://x)', 'te‸xt'],
    ['code is left alone', insertLink(), '`co‸de`', '`co‸de`'],
  ]);

  it('with wiki links wraps in [[ ]] and unwraps again', () => {
    const wiki = [editingOptionsFacet.of({ linkFormat: 'wikilink' })];
    expect(runOn(insertLink(), 'a «note»', wiki).text).toBe('a [[«note»]]');
    expect(runOn(insertLink(), 'a [[no‸te]]', wiki).text).toBe('a no‸te');
  });
});

describe('clearing formats', () => cases([
  ['markers, links and tags in the selection', clearFormat, '«**a** [b](u) <u>c</u>»', '«a b c»'],
  ['a run partly inside is closed and reopened', clearFormat, '**ab«cd»ef**', '**ab**«cd»**ef**'],
  ['prefixes of touched lines', clearFormat, '«# a\n> - b»', '«a\nb»'],
  ['a coloured highlight loses its colour', clearFormat, '«==🔴a==»', '«a»'],
  ['an empty cursor clears the run around it', clearFormat, 'x **a‸b** y', 'x a‸b y'],
  ['plain: at a run start the cursor moves before it', plainText, '**‸ab**', '‸**ab**'],
  ['plain: in the middle the run splits', plainText, '**a‸b**', '**a**‸**b**'],
]));

describe('selection commands', () => {
  it('select all widens step by step and selects everything from a foreign selection', () => {
    const field = [selectAllStepField];
    let state = stateOf('intro\n\n- one. two‸ three\n  - sub\n\nend', field);
    const steps: string[] = [];
    for (let i = 0; i < 5; i++) {
      const handled = smartSelectAll({ state, dispatch: (tr) => (state = tr.state) });
      steps.push(handled ? state.sliceDoc(state.selection.main.from, state.selection.main.to) : '(nothing)');
    }
    expect(steps).toEqual(['two three', '- one. two three', '- one. two three\n  - sub', state.doc.toString(), '(nothing)']);
    expect(runOn(smartSelectAll, 'a «b» c', field).text).toBe('«a b c»');
  });

  it('select word and delete word use the word at the cursor', () => {
    expect(runOn(selectWord, 'say hel‸lo now').text).toBe('say «hello» now');
    expect(runOn(deleteWord, 'say hel‸lo now')).toMatchObject({ text: 'say ‸ now', userEvent: 'delete.word' });
    expect(marked(stateOf('‸'))).toBe('‸');
  });
});

describe('command state at the cursor', () => {
  it.each<[string, string, boolean, boolean]>([
    ['## ti‸tle', 'h2', false, false],
    ['te‸xt', 'paragraph', false, false],
    ['> [!note] T\n> bo‸dy', 'callout', false, false],
    ['> quo‸te', 'quote', false, false],
    ['1. it‸em', 'orderedList', false, true],
    ['- [ ] ta‸sk', 'taskList', true, false],
    ['- TODO ta‸sk', 'bulletList', true, false],
  ])('%j', (text, kind, task, ordered) => {
    const state = stateOf(text);
    expect([blockKindAt(state), cursorOnTask(state), inOrderedList(state)]).toEqual([kind, task, ordered]);
  });
});
