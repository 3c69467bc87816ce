import { describe, expect, it } from 'vitest';
import {
  cellToMarkdown,
  emptyTable,
  evaluateFormula,
  fillSeries,
  formatTable,
  parsePastedTable,
  parseTable,
  sortTableRows,
  splitTableRow,
  tableCellAt,
} from './table-text';

describe('reading and writing tables', () => {
  it('splits rows at unescaped pipes outside code spans', () => {
    expect(splitTableRow('| a \\| b | `x|y` | ``p`|`q`` |')).toEqual(['a \\| b', '`x|y`', '``p`|`q``']);
    expect(splitTableRow('a | b \\|')).toEqual(['a', 'b \\|']);
  });

  it('reads alignment and pads or cuts body rows to the header', () => {
    const model = parseTable(['| a | b | c | d |', '| :-: | --: | :-- | --- |', '| 1 |', '| 1 | 2 | 3 | 4 | 5 |']);
    expect(model.align).toEqual(['center', 'right', 'left', 'none']);
    expect(model.rows).toEqual([
      ['a', 'b', 'c', 'd'],
      ['1', '', '', ''],
      ['1', '2', '3', '4'],
    ]);
  });

  it('aligns columns counting wide characters twice and keeps the quote prefix', () => {
    const text = formatTable(
      {
        rows: [
          ['名前', 'n', 'x'],
          ['😀', '12345', 'a|b'],
        ],
        align: ['left', 'right', 'center'],
      },
      '> ',
    );
    expect(text.split('\n')).toEqual([
      '> | 名前 |     n |  x   |',
      '> | :--- | ----: | :--: |',
      '> | 😀   | 12345 | a\\|b |',
    ]);
    expect(parseTable(text.split('\n').map((l) => l.slice(2))).rows[1]).toEqual(['😀', '12345', 'a\\|b']);
  });

  it('writes empty tables with three-dash columns', () => {
    expect(emptyTable(1, 2)).toBe('|     |     |\n| --- | --- |\n|     |     |');
  });

  it.each([
    ['a|b', 'a\\|b'],
    ['a\\|b', 'a\\|b'],
    ['one\ntwo\r\nthree', 'one<br>two<br>three'],
    ['  \n ', ''],
  ])('cellToMarkdown(%j) is %j', (input, out) => {
    expect(cellToMarkdown(input)).toBe(out);
  });

  it('finds the cell under an offset', () => {
    const text = '| a | b |\n| --- | --- |\n| 1 | 2 |';
    expect(tableCellAt(text, 2)).toEqual({ row: 0, col: 0 });
    expect(tableCellAt(text, 7)).toEqual({ row: 0, col: 1 });
    expect(tableCellAt(text, 12)).toBeNull();
    expect(tableCellAt(text, text.length - 2)).toEqual({ row: 1, col: 1 });
  });
});

describe('parsePastedTable', () => {
  it.each<[string, string, string[][] | null]>([
    ['tab grid', 'a\tb\tc\n1\t2\t3\n', [['a', 'b', 'c'], ['1', '2', '3']]],
    ['markdown', '| x | y |\n|:--|--:|\n| 1 | 2 |', [['x', 'y'], ['1', '2']]],
    ['uneven tabs', 'a\tb\n1\t2\t3', null],
    ['single line', 'a\tb', null],
    ['plain lines', 'one\ntwo', null],
    ['pipes without delimiter row', 'a | b\nc | d', null],
  ])('%s', (_name, input, rows) => {
    expect(parsePastedTable(input)).toEqual(rows);
  });
});

describe('evaluateFormula', () => {
  const table = [
    ['Price', 'Name', 'Big'],
    ['1', 'x', '1' + '0'.repeat(308)],
    ['2', 'y', '1' + '0'.repeat(308)],
    ['3', '=SUM(A2:A4)', ''],
  ];
  it.each([
    ['=SUM(A2:A4)', '6'],
    ['=sum(a2:a4)', '6'],
    ['= SUM ( A4:A2 , A2 )', '7'],
    ['=SUM()', '#VALUE!'],
    ['=SUM(, )', '#VALUE!'],
    ['=SUM(A0)', '#VALUE!'],
    ['=SUM(A1:B)', '#VALUE!'],
    ['=FOO(A1)', '=FOO(A1)'],
    ['=AVERAGE(B2:B3)', '0'],
    ['=AVERAGE(A2:A4)', '2'],
    ['=COUNT(A1:C9)', '5'],
    ['=MAX(A1:A1)', '0'],
    ['=MIN(A2:A4)', '1'],
    ['=SUM(B4)', '0'],
    ['=SUM(C2:C3)', '#NUM!'],
    ['=SUM(Z99)', '0'],
  ])('%s → %s', (formula, shown) => {
    expect(evaluateFormula(table, formula)).toBe(shown);
  });

  it.each<[string[], string]>([
    [['0.1', '0.2'], '0.3'],
    [['1,000', '**2**'], '1002'],
    [['<b>-1.5</b>', '`.5`'], '-1'],
    [['&nbsp;4&nbsp;', '1,00'], '4'],
    [['1e3', '2'], '2'],
    [['0.00000001', '0'], '1e-8'],
    [['0.00000000001', '0'], '0'],
    [['1234567890123456', '1'], '1234567890123457'],
  ])('SUM over %j shows %s', (cells, shown) => {
    expect(evaluateFormula([['h'], [cells[0]], [cells[1]]], '=SUM(A2:A3)')).toBe(shown);
  });
});

describe('sortTableRows', () => {
  const col = (rows: string[][] | null) => rows?.map((r) => r[0]);
  it.each<[string, string[], 1 | -1, string[]]>([
    ['numbers', ['10', '', '9', '-1.5'], 1, ['-1.5', '9', '10', '']],
    ['numbers descending, empties last', ['10', '', '9', '-1.5'], -1, ['10', '9', '-1.5', '']],
    ['dates', ['2024/3/1', '2023年12月', '2024-02-29'], 1, ['2023年12月', '2024-02-29', '2024/3/1']],
    ['text in numeric collation', ['item 10', 'item 9', 'apple'], 1, ['apple', 'item 9', 'item 10']],
  ])('%s', (_name, cells, dir, sorted) => {
    expect(col(sortTableRows(cells.map((c) => [c]), 0, dir))).toEqual(sorted);
  });

  it('keeps ties in order and refuses formulas and missing columns', () => {
    const rows = [
      ['1', 'a'],
      ['0', 'b'],
      ['1', 'c'],
    ];
    expect(sortTableRows(rows, 0, -1)?.map((r) => r[1])).toEqual(['a', 'c', 'b']);
    expect(sortTableRows([...rows, ['=SUM(A2)', '']], 0, 1)).toBeNull();
    expect(sortTableRows(rows, 5, 1)).toBeNull();
  });
});

describe('fillSeries', () => {
  it.each<[string, number, number, string[]]>([
    ['周五', 3, 1, ['周六', '周日', '周一']],
    ['星期天', 1, 1, ['星期一']],
    ['十二月', 2, 1, ['一月', '二月']],
    ['monday', 2, -1, ['sunday', 'saturday']],
    ['Dec', 1, 1, ['Jan']],
    ['2024-02-28', 2, 1, ['2024-02-29', '2024-03-01']],
    ['2024/12/31', 1, 1, ['2025/01/01']],
    ['2024.2.28', 1, 1, ['2024.2.29']],
    ['2024年1月1日', 1, -1, ['2023年12月31日']],
    ['12/31', 1, 1, ['1/1']],
    ['31/12', 1, 1, ['1/1']],
    ['01-31', 1, 1, ['02-01']],
    ['3月1日', 1, -1, ['2月29日']],
    ['Jan 31, 2024', 1, 1, ['Feb 1, 2024']],
    ['Sept. 30 2023', 1, 1, ['Oct. 1 2023']],
    ['31 December 2023', 1, 1, ['1 January 2024']],
    ['2023-02-30', 2, 1, ['2023-02-30', '2023-02-30']],
    ['007', 2, 1, ['008', '009']],
    ['1.50', 1, 1, ['2.50']],
    ['-1', 2, 1, ['0', '1']],
    ['Item 9', 1, 1, ['Item 10']],
    ['第01章', 1, 1, ['第02章']],
    ['=SUM(A1)', 2, 1, ['=SUM(A1)', '=SUM(A1)']],
    ['hello', 1, 1, ['hello']],
  ])('%s × %d by %d', (origin, count, step, out) => {
    expect(fillSeries(origin, count, step, 2024)).toEqual(out);
  });

  it('clamps the count', () => {
    expect(fillSeries('1', -3, 1)).toEqual([]);
    expect(fillSeries('1', 20000, 1)).toHaveLength(10000);
  });
});
