import '../dom-test-support';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorState, Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { history, undoDepth } from '@codemirror/commands';
import { TableWidget, tableControllerOf, type TableController } from './widget';

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  document.body.replaceChildren();
});

function mount(doc: string, from = doc.indexOf('|'), readOnly = false) {
  const events: string[] = [];
  const view = new EditorView({
    state: EditorState.create({
      doc,
      extensions: [
        history(),
        EditorState.readOnly.of(readOnly),
        EditorView.updateListener.of((u) => {
          for (const tr of u.transactions) {
            const e = tr.annotation(Transaction.userEvent);
            if (e && tr.docChanged) events.push(e);
          }
        }),
      ],
    }),
  });
  views.push(view);
  const lines: string[] = [];
  for (let line = view.state.doc.lineAt(from); line.text.includes('|'); line = view.state.doc.line(line.number + 1)) {
    lines.push(line.text);
    if (line.number === view.state.doc.lines) break;
  }
  const to = from + lines.join('\n').length;
  const wrap = new TableWidget({ from, to, lines, quote: null, readOnly }).toDOM(view);
  document.body.append(wrap);
  return { view, events, wrap, table: tableControllerOf(wrap)! };
}

/** Focuses a cell and types its new content, as the browser would report it. */
function type(table: TableController, row: number, col: number, text: string): HTMLElement {
  const cell = table.cellAt(row, col)!;
  if (table.active?.row !== row || table.active.col !== col) cell.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
  cell.textContent = text;
  cell.dispatchEvent(new InputEvent('input', { bubbles: true }));
  return cell;
}

const key = (target: Element, key: string, init: KeyboardEventInit = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));

const TWO_BY_TWO = 'Intro\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nEnd';

describe('table widget editing', () => {
  it('escapes pipes, realigns the table and shows formula results', () => {
    const { view, events, table } = mount('| n | s |\n| --- | --- |\n| 1 | =SUM(A2:A3) |\n| 2 |  |\n');
    expect(table.cellAt(1, 1)!.textContent).toBe('3');
    type(table, 2, 1, 'a|b');
    expect(view.state.doc.toString()).toBe('| n   | s           |\n| --- | ----------- |\n| 1   | =SUM(A2:A3) |\n| 2   | a\\|b        |\n');
    type(table, 2, 0, '40');
    expect(table.cellAt(1, 1)!.textContent).toBe('41');
    expect(events).toEqual(['input.table', 'input.table']);
  });

  it('writes Shift-Enter as <br>; Mod-Z in a changed cell undoes its whole run', () => {
    const { view, table } = mount(TWO_BY_TWO);
    type(table, 1, 1, '5');
    const cell = type(table, 1, 0, '1x');
    type(table, 1, 0, '1xy');
    key(cell, 'Enter', { shiftKey: true });
    expect(view.state.doc.line(5).text).toBe('| 1xy<br> | 5   |');
    key(cell, 'z', { ctrlKey: true });
    expect(view.state.doc.line(5).text).toBe('| 1   | 5   |');
    expect(cell.textContent).toBe('1');
    expect(undoDepth(view.state)).toBe(1);
  });

  it('adds a row on Tab in the last cell and goes to its first cell', () => {
    const { view, table } = mount(TWO_BY_TWO);
    const cell = type(table, 1, 1, '2');
    key(cell, 'Tab');
    expect(view.state.doc.toString()).toBe('Intro\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |\n|     |     |\n\nEnd');
    expect(document.activeElement).toBe(table.cellAt(2, 0));
  });

  it('moves the body row into the header when the header row is deleted', () => {
    const { view, events, table } = mount(TWO_BY_TWO);
    table.deleteRow(0);
    expect(view.state.doc.toString()).toBe('Intro\n\n| 1   | 2   |\n| --- | --- |\n|     |     |\n\nEnd');
    expect(events).toEqual(['delete.table.row']);
  });

  it('runs the structural operations', () => {
    const { view, table } = mount('| a | b |\n| :-- | --- |\n| 2 | x |\n| 1 | y |');
    table.sortRows(0, 1);
    table.moveColumn(0, 1);
    table.setAlign(1, 'left');
    table.insertRow(0);
    expect(view.state.doc.toString()).toBe('| b   | a   |\n| --- | --- |\n|     |     |\n| y   | 1   |\n| x   | 2   |');
    table.pasteGrid(
      [
        ['p', 'q', 'r'],
        ['s', 't|u', 'v'],
      ],
      { row: 3, col: 1 },
    );
    expect(view.state.doc.toString()).toBe(
      '| b   | a   |      |     |\n| --- | --- | ---- | --- |\n|     |     |      |     |\n| y   | 1   |      |     |\n| x   | p   | q    | r   |\n|     | s   | t\\|u | v   |',
    );
    table.deleteTable();
    expect(view.state.doc.toString()).toBe('');
  });

  it('pastes a tab grid into a cell, growing the table', () => {
    const { view, events, table } = mount(TWO_BY_TWO);
    const cell = table.cellAt(1, 1)!;
    cell.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    const paste = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(paste, 'clipboardData', { value: { getData: () => 'x\ty\tz\n1\t2\t3' } });
    cell.dispatchEvent(paste);
    expect(view.state.doc.sliceString(7).split('\n').slice(0, 4)).toEqual([
      '| a   | b   |     |     |',
      '| --- | --- | --- | --- |',
      '| 1   | x   | y   | z   |',
      '|     | 1   | 2   | 3   |',
    ]);
    expect(events).toEqual(['input.table.paste']);
  });
});

describe('table text changed outside its cells', () => {
  it('shows changed cells again in place while the shape holds, and draws the table anew when it changes', () => {
    const { view, table } = mount(TWO_BY_TWO);
    const from = TWO_BY_TWO.indexOf('|');
    const cells = [table.cellAt(0, 0), table.cellAt(1, 0), table.cellAt(1, 1)];
    table.update({ from, to: from + 35, lines: ['| a | b |', '| --- | --- |', '| 1x | 2 |'], quote: null, readOnly: false });
    [table.cellAt(0, 0), table.cellAt(1, 0), table.cellAt(1, 1)].forEach((cell, i) => expect(cell).toBe(cells[i]));
    expect(cells.map((c) => c!.textContent)).toEqual(['a', '1x', '2']);
    table.update({ from, to: from + 45, lines: ['| a | b |', '| --- | --- |', '| 1 | 2 |', '| 3 | 4 |'], quote: null, readOnly: false });
    expect(table.cellAt(1, 0)).not.toBe(cells[1]);
    expect(table.cellAt(2, 1)!.textContent).toBe('4');
    expect(view.state.doc.toString()).toBe(TWO_BY_TWO);
  });
});

describe('ranges and fill', () => {
  it('copies a range as a Markdown table and HTML, and empties it with Backspace', () => {
    const { view, events, table } = mount('| a | b | c |\n| :-: | --- | --- |\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |');
    const cell = table.cellAt(1, 0)!;
    cell.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    table.selectRange({ row: 0, col: 0 }, { row: 1, col: 1 });
    expect(table.wrap.querySelectorAll('.md-table-selected')).toHaveLength(4);
    const data = new Map<string, string>();
    document.execCommand = (() => {
      const event = new Event('copy', { cancelable: true }) as ClipboardEvent;
      Object.defineProperty(event, 'clipboardData', { value: { setData: (t: string, v: string) => data.set(t, v) } });
      document.dispatchEvent(event);
      return true;
    }) as typeof document.execCommand;
    key(cell, 'c', { ctrlKey: true });
    expect(data.get('text/plain')).toBe('|  a  | b   |\n| :-: | --- |\n|  1  | 2   |');
    expect(data.get('text/html')).toBe('<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>');
    key(cell, 'Backspace');
    expect(view.state.doc.toString()).toBe('|     |     | c   |\n| :-: | --- | --- |\n|     |     | 3   |\n|  4  | 5   | 6   |');
    expect(events).toEqual(['delete.table.selection']);
  });

  it('fills a series down from the origin cell', () => {
    const { view, events, table } = mount('| d |\n| --- |\n| 2024-02-28 |\n|  |\n|  |');
    table.fill({ row: 1, col: 0 }, 'row', 3);
    expect(view.state.doc.toString()).toBe('| d          |\n| ---------- |\n| 2024-02-28 |\n| 2024-02-29 |\n| 2024-03-01 |');
    expect(events).toEqual(['input.table.fill']);
  });
});

describe('table commits after the document moved', () => {
  it('finds the table again when text before it changed', () => {
    const { view, table } = mount(TWO_BY_TWO);
    view.dispatch({ changes: { from: 0, insert: 'More text\n' } });
    type(table, 1, 0, 'z');
    expect(view.state.doc.toString()).toBe('More text\nIntro\n\n| a   | b   |\n| --- | --- |\n| z   | 2   |\n\nEnd');
  });

  it('writes nothing when its table text is gone', () => {
    const { view, events, table } = mount(TWO_BY_TWO);
    view.dispatch({ changes: { from: 7, to: 16, insert: 'unrelated text' } });
    const before = view.state.doc.toString();
    type(table, 1, 0, 'z');
    expect(view.state.doc.toString()).toBe(before);
    expect(events).toEqual([]);
  });
});

describe('large read-only tables', () => {
  it('render a window of rows with spacers', () => {
    const body = Array.from({ length: 5000 }, (_, i) => `| ${i} | x |`).join('\n');
    const { wrap } = mount(`| n | v |\n| --- | --- |\n${body}`, 0, true);
    const rows = wrap.querySelectorAll('tbody tr');
    expect(rows.length).toBe(41);
    const spacer = rows[rows.length - 1];
    expect(spacer.className).toBe('md-table-spacer');
    expect((spacer.firstElementChild as HTMLElement).style.height).toBe(`${(5000 - 40) * 32}px`);
    expect(wrap.querySelector('td[contenteditable]')).toBeNull();
  });

  it('moves the window with the editor scroll', () => {
    const body = Array.from({ length: 5000 }, (_, i) => `| ${i} |`).join('\n');
    const { view, wrap, table } = mount(`| n |\n| --- |\n${body}`, 0, true);
    const rect = (top: number, height: number) => ({ top, height, bottom: top + height, left: 0, right: 0, width: 0, x: 0, y: top, toJSON: () => ({}) });
    view.scrollDOM.getBoundingClientRect = () => rect(0, 600);
    wrap.querySelector('tbody')!.getBoundingClientRect = () => rect(-3200, 160000);
    table.updateWindow();
    const rows = [...wrap.querySelectorAll<HTMLElement>('tbody td[data-row]')].map((td) => Number(td.dataset.row));
    expect([rows[0], rows[rows.length - 1]]).toEqual([89, 131]);
    expect(wrap.querySelectorAll('tr.md-table-spacer')).toHaveLength(2);
  });
});
