// Spreadsheet previews as rows of text: CSV and TSV through papaparse, workbooks through
// exceljs; and a table written back as Markdown or tab-separated text for copying.
export type Rows = string[][];

export const CSV_LIMIT = 5 * 1024 * 1024;
export const WORKBOOK_LIMIT = 20_971_520;

export async function parseDelimited(text: string, tab: boolean): Promise<Rows> {
  const { default: Papa } = await import('papaparse');
  const result = Papa.parse<string[]>(text.replace(/^\uFEFF/, ''), { delimiter: tab ? '\t' : '', skipEmptyLines: 'greedy' });
  return result.data.map((row) => row.map((cell) => String(cell ?? '')));
}

/** The first worksheet's cells as text. */
export async function parseWorkbook(bytes: ArrayBuffer): Promise<{ name: string; rows: Rows }[]> {
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytes);
  return book.worksheets.map((sheet) => {
    const rows: Rows = [];
    sheet.eachRow({ includeEmpty: true }, (row, number) => {
      const cells: string[] = [];
      row.eachCell({ includeEmpty: true }, (cell, column) => {
        cells[column - 1] = cell.text ?? '';
      });
      rows[number - 1] = Array.from(cells, (cell) => cell ?? '');
    });
    return { name: sheet.name, rows: Array.from(rows, (row) => row ?? []) };
  });
}

const width = (rows: Rows) => rows.reduce((max, row) => Math.max(max, row.length), 0);
const pad = (row: readonly string[], n: number) => Array.from({ length: n }, (_, i) => row[i] ?? '');

/** A Markdown table: the first row as the header, "|" escaped, line breaks as <br>. */
export function rowsToMarkdown(rows: Rows): string {
  const n = width(rows);
  if (!n) return '';
  const cell = (text: string) => text.replace(/\|/g, '\\|').replace(/\r?\n/g, '<br>');
  const line = (row: readonly string[]) => `| ${pad(row, n).map(cell).join(' | ')} |`;
  return [line(rows[0]!), `| ${Array(n).fill('---').join(' | ')} |`, ...rows.slice(1).map(line)].join('\n');
}

/** Tab-separated lines; tabs and line breaks inside cells become spaces. */
export function rowsToTsv(rows: Rows): string {
  const n = width(rows);
  return rows.map((row) => pad(row, n).map((text) => text.replace(/[\t\r\n]+/g, ' ')).join('\t')).join('\n');
}
