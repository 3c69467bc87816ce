import { CompletionContext, type Completion, type CompletionResult } from '@codemirror/autocomplete';
import { ensureSyntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { findSlashTrigger, normalizeSlashTrigger } from '../../prefs/slash';
import { CommandRegistry } from '../../commands/registry';
import { testHost } from '../../commands/test-host';
import { marked, stateOf } from '../commands/test-support';
import { slashEntries, type SlashLookup } from './entries';
import { builtinPluginEnabled, slashProvider } from './install';
import { slashCompletionSource } from './source';

const ALL = new Set([
  'task.dueToday', 'task.dueTomorrow', 'task.dueNextWeek', 'task.setReminder', 'para.taskProperties', 'para.taskDone', 'para.taskUndone',
  'para.toggleTask', 'para.h1', 'para.h2', 'para.h3', 'para.paragraph', 'para.bulletList', 'para.orderedList', 'para.taskList', 'para.quote',
  'para.indent', 'para.outdent', 'para.callout', 'para.table', 'para.code', 'para.math', 'para.hr', 'para.toc', 'fmt.link', 'fmt.image',
  'para.footnote', 'fmt.strong', 'fmt.emphasis', 'fmt.highlight', 'fmt.strike', 'fmt.code',
]);

const lookup = (extra: Partial<SlashLookup> = {}): SlashLookup => ({
  bindings: [],
  onTask: false,
  outline: false,
  available: (id) => (ALL.has(id) ? { detail: '' } : null),
  title: (id) => `T:${id}`,
  ...extra,
});

describe('slash trigger', () => {
  it.each([
    ['/', '/'], ['／', '/'], ['', '/'], [' ', '/'], ['a', '/'], ['7', '/'], [';;', ';'], ['；', ';'], ['＞', '>'], [42, '/'],
  ])('setting %j becomes %j', (value, trigger) => {
    expect(normalizeSlashTrigger(value)).toBe(trigger);
  });

  it.each([
    ['/', { from: 0, query: '' }], ['see /ta', { from: 4, query: 'ta' }], ['2026/11', null], ['https://x.com/a', null],
    ['（/', { from: 1, query: '' }], ['text 、biao', { from: 5, query: 'biao' }], ['a ／h', { from: 2, query: 'h' }],
    ['/a b', null], [`/${'x'.repeat(41)}`, null], ['「/h', { from: 1, query: 'h' }],
  ])('before the cursor %j finds %j', (before, expected) => {
    expect(findSlashTrigger(before, '/')).toEqual(expected);
  });

  it('with another trigger the enumeration comma is plain text', () => {
    expect(findSlashTrigger('x 、a', ';')).toBeNull();
    expect(findSlashTrigger('x ;a', ';')).toEqual({ from: 2, query: 'a' });
  });
});

describe('slash entries', () => {
  it('offer task entries first on a task line and none on a plain line', () => {
    const onTask = slashEntries(lookup({ onTask: true }));
    expect(onTask.slice(0, 8).map((e) => [e.trigger, e.section])).toEqual(
      ['today', 'tomorrow', 'week', 'remind', 'props', 'done', 'undone', 'toggle'].map((t) => [t, 'Tasks']),
    );
    const plain = slashEntries(lookup());
    expect(plain.map((e) => e.trigger)).not.toContain('today');
    expect(plain[0]).toMatchObject({ trigger: 'h1', section: 'Blocks', rank: 2, boost: 10000 - 80 });
    expect(plain.find((e) => e.trigger === 'table')?.label).toBe('Insert table 2×2');
  });

  it('let a binding take a trigger case-blind, and skip bindings that are empty, repeated, unknown or misplaced', () => {
    const entries = slashEntries(lookup({
      outline: true,
      bindings: [
        { trigger: 'Table', command: 'para.table' },
        { trigger: 'tbl', command: 'para.table', name: 'Grid' },
        { trigger: 'TABLE', command: 'fmt.strong' },
        { trigger: 'x', command: 'no.such' },
        { trigger: 'due', command: 'task.dueToday' },
        { trigger: 'big', command: 'para.h1' },
        { trigger: '', command: 'fmt.strong' },
      ],
    }));
    const mine = entries.filter((e) => e.rank === 0);
    expect(mine.map((e) => [e.trigger, e.label, e.boost])).toEqual([['Table', 'Insert table 2×2', 10000], ['tbl', 'Grid', 9990]]);
    expect(mine[0]!.section).toBe('My commands');
    const triggers = entries.map((e) => e.trigger);
    expect(triggers).not.toContain('table');
    expect(triggers).not.toContain('h1');
    expect(triggers).not.toContain('quote');
    expect(triggers).toContain('ul');
  });
});

describe('slash completion', () => {
  const views: EditorView[] = [];
  afterEach(() => views.splice(0).forEach((v) => v.destroy()));

  function setup(enabled = true) {
    const registry = new CommandRegistry(testHost());
    const ran: string[] = [];
    for (const id of ALL) registry.add(id, id, () => ran.push(id));
    registry.add('fmt.strong', 'Bold', () => ran.push('fmt.strong'), { key: 'Mod-b' });
    const provider = slashProvider({ registry, prefs: () => ({ slashTrigger: '/', slashCommands: [] }), outline: () => false, enabled: () => enabled });
    return { source: slashCompletionSource(provider), ran };
  }

  const complete = async (source: ReturnType<typeof setup>['source'], state: EditorState) => {
    ensureSyntaxTree(state, state.doc.length);
    return (await source(new CompletionContext(state, state.selection.main.head, false))) as CompletionResult | null;
  };

  it('is silent in code, math, links and front matter, and while switched off', async () => {
    const { source } = setup();
    for (const text of ['```\n/‸\n```', 'a `x /‸` b', 'a $x /‸$', '[see /‸](u)', '---\nk: /‸\n---\n', '    /‸']) {
      expect(await complete(source, stateOf(text)), text).toBeNull();
    }
    expect(await complete(setup(false).source, stateOf('/‸'))).toBeNull();
    expect(await complete(source, stateOf('- [ ] buy /‸'))).not.toBeNull();
  });

  it('matches pinyin, trigger, label and id; applying removes the typed text and runs the command', async () => {
    const { source, ran } = setup();
    const view = new EditorView({ state: stateOf('say /bo‸'), parent: document.body });
    views.push(view);
    const result = (await complete(source, view.state))!;
    expect(result.from).toBe(5);
    const bold = result.options.find((o) => o.label.endsWith('fmt.strong'))!;
    expect(bold.label).toBe('jiacu jc bold Bold fmt.strong');
    expect(bold.displayLabel).toBe('bold  Bold');
    expect(bold.detail).toBe('Ctrl+B');
    expect(bold.section).toEqual({ name: 'Format', rank: 4 });
    expect((result.validFor as RegExp).test('bol')).toBe(true);
    expect((result.validFor as RegExp).test('b l')).toBe(false);
    (bold.apply as (v: EditorView, c: Completion, from: number, to: number) => void)(view, bold, result.from, 7);
    expect(marked(view.state)).toBe('say ‸');
    expect(ran).toEqual(['fmt.strong']);
  });

  it('applying an entry kept from an earlier menu removes only the trigger on the caret line', async () => {
    const { source, ran } = setup();
    const view = new EditorView({ state: stateOf('x\n/bo‸'), parent: document.body });
    views.push(view);
    const result = (await complete(source, view.state))!;
    const bold = result.options.find((o) => o.label.endsWith('fmt.strong'))!;
    const end = view.state.doc.length;
    view.dispatch({ changes: { from: end, insert: '\n/bold' }, selection: { anchor: end + 6 } });
    (bold.apply as (v: EditorView, c: Completion, from: number, to: number) => void)(view, bold, result.from, view.state.doc.length);
    expect(marked(view.state)).toBe('x\n/bo\n‸');
    expect(ran).toEqual(['fmt.strong']);
  });

  it('the table entry inserts a two-column table with one body row', async () => {
    const { source, ran } = setup();
    const view = new EditorView({ state: stateOf('/tab‸'), parent: document.body });
    views.push(view);
    const result = (await complete(source, view.state))!;
    const table = result.options.find((o) => o.label.includes('para.table'))!;
    (table.apply as (v: EditorView, c: Completion, from: number, to: number) => void)(view, table, result.from, 4);
    expect(view.state.doc.toString()).toBe('|     |     |\n| --- | --- |\n|     |     |');
    expect(ran).toEqual([]);
  });
});

describe('built-in plugin switch', () => {
  it.each([
    [null, false], ['{"velk.slash-commands":true}', true], ['{"velk.slash-commands":"yes"}', false], ['[true]', false], ['{bad', false],
  ])('stored %j reads %s', (stored, on) => {
    expect(builtinPluginEnabled('velk.slash-commands', { getItem: () => stored })).toBe(on);
  });
});
