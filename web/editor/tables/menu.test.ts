import '../dom-test-support';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { setUiLanguage } from '../../i18n/texts';
import { tableMenuItems } from './menu';
import { TableWidget, tableControllerOf } from './widget';

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  document.body.replaceChildren();
});

function mount(doc: string, readOnly = false) {
  const view = new EditorView({ state: EditorState.create({ doc, extensions: [EditorState.readOnly.of(readOnly)] }) });
  views.push(view);
  const lines = doc.split('\n');
  const wrap = new TableWidget({ from: 0, to: doc.length, lines, quote: null, readOnly }).toDOM(view);
  document.body.append(wrap);
  return { view, table: tableControllerOf(wrap)! };
}

const host = { preview: () => {}, overflow: () => 'wrap', setOverflow: () => {} };

describe('table menu', () => {
  it('blocks sorting while the table holds formulas and acts on the clicked cell', () => {
    setUiLanguage('en');
    const { view, table } = mount('| a | b |\n| --- | --- |\n| 1 | =SUM(A2) |');
    table.setPosition(1, 0);
    const items = tableMenuItems(table, host, false);
    const sort = items.find((i) => i.label?.startsWith('Sort ascending'))!;
    expect(sort.label).toBe('Sort ascending (formulas block sorting)');
    expect(sort.disabled).toBe(true);
    expect(items.find((i) => i.label === 'Move row up')!.disabled).toBe(true);
    items.find((i) => i.label === 'Insert row below')!.run!();
    expect(view.state.doc.lines).toBe(4);
    table.selectRange({ row: 1, col: 0 }, { row: 2, col: 0 });
    expect(tableMenuItems(table, host, false).some((i) => i.label === 'Delete 2 rows')).toBe(true);
  });

  it('offers read-only tables only the preview and the wide-table setting', () => {
    const { table } = mount('| a |\n| --- |\n| 1 |', true);
    expect(tableMenuItems(table, host, false).map((i) => i.label)).toEqual(['Preview table…', 'Wide tables (global)']);
  });
});
