import { describe, expect, it } from 'vitest';
import { styledTableHtml, tableTsv } from './preview';

describe('table preview copy', () => {
  it('writes rows as tab-separated text and an inline-styled HTML table', () => {
    const table = document.createElement('table');
    table.innerHTML = '<thead><tr><th>a  b</th><th>&lt;x&gt;</th></tr></thead><tbody><tr><td>1\n2</td><td style="text-align: right;">3</td></tr></tbody>';
    expect(tableTsv(table)).toBe('a b\t<x>\n1 2\t3');
    const html = styledTableHtml(table, [40, 60.5], 100);
    expect(html).toContain('width:176px');
    expect(html).toContain('<col style="width:60.50px">');
    expect(html).toContain('<th style="border:1px solid #d8dce1;padding:6px 10px;background:#f4f6f8;font-weight:bold;">&lt;x&gt;</th>');
    expect(html).toContain('text-align: right;">3</td>');
  });
});
