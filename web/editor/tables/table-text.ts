// Text functions of the table editor: reading and writing Markdown tables,
// cell conversion, pasted grids, formulas, sorting and fill series. Pure
// functions over strings; the widget and the commands build on them.

export type Align = 'left' | 'center' | 'right' | 'none';

export interface TableModel {
  /** Cell texts in Markdown source form; row 0 is the header. */
  rows: string[][];
  align: Align[];
}

/** Index of the `|` characters of a line that separate cells. */
function separatorIndexes(line: string): number[] {
  const out: number[] = [];
  let i = 0;
  while (i < line.length) {
    const ch = line[i];
    if (ch === '\\') {
      i += 2;
      continue;
    }
    if (ch === '`') {
      let run = 0;
      while (line[i + run] === '`') run++;
      const close = findBacktickRun(line, i + run, run);
      if (close >= 0) {
        i = close + run;
        continue;
      }
      i += run;
      continue;
    }
    if (ch === '|') out.push(i);
    i++;
  }
  return out;
}

function findBacktickRun(line: string, from: number, run: number): number {
  let i = from;
  while (i < line.length) {
    if (line[i] !== '`') {
      i++;
      continue;
    }
    let n = 0;
    while (line[i + n] === '`') n++;
    if (n === run) return i;
    i += n;
  }
  return -1;
}

export function splitTableRow(line: string): string[] {
  let text = line.trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|') && !isEscapedAt(text, text.length - 1)) text = text.slice(0, -1);
  const cells: string[] = [];
  let start = 0;
  for (const at of separatorIndexes(text)) {
    cells.push(text.slice(start, at).trim());
    start = at + 1;
  }
  cells.push(text.slice(start).trim());
  return cells;
}

function isEscapedAt(text: string, index: number): boolean {
  let n = 0;
  for (let i = index - 1; i >= 0 && text[i] === '\\'; i--) n++;
  return n % 2 === 1;
}

function alignOf(cell: string): Align {
  const c = cell.replace(/\s+/g, '');
  const start = c.startsWith(':');
  const end = c.endsWith(':') && c.length > 1;
  if (start && end) return 'center';
  if (end) return 'right';
  if (start) return 'left';
  return 'none';
}

export function parseTable(lines: string[]): TableModel {
  const header = splitTableRow(lines[0] ?? '');
  const width = header.length;
  const delimiter = lines.length > 1 ? splitTableRow(lines[1]) : [];
  const align: Align[] = [];
  for (let c = 0; c < width; c++) align.push(delimiter[c] === undefined ? 'none' : alignOf(delimiter[c]));
  const rows = [header];
  for (const line of lines.slice(2)) rows.push(fitRow(splitTableRow(line), width));
  return { rows, align };
}

function fitRow(row: string[], width: number): string[] {
  const out = row.slice(0, width);
  while (out.length < width) out.push('');
  return out;
}

/** Removes a quote prefix from a table line: the given one, else any run of spaces and `>`. */
export function stripPrefix(line: string, prefix: string): string {
  if (prefix && line.startsWith(prefix)) return line.slice(prefix.length);
  if (!prefix) return line;
  return line.replace(/^[ \t>]*>[ ]?/, '');
}

function isWide(code: number): boolean {
  return (
    (code >= 0x1100 && code <= 0x115f) ||
    (code >= 0x2e80 && code <= 0xa4cf) ||
    (code >= 0xac00 && code <= 0xd7a3) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0xfe30 && code <= 0xfe4f) ||
    (code >= 0xff00 && code <= 0xff60) ||
    (code >= 0xffe0 && code <= 0xffe6) ||
    (code >= 0x1f300 && code <= 0x1faff) ||
    (code >= 0x20000 && code <= 0x3fffd)
  );
}

export function displayWidth(text: string): number {
  let width = 0;
  for (const ch of text) width += isWide(ch.codePointAt(0) ?? 0) ? 2 : 1;
  return width;
}

function escapePipes(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '|' && !isEscapedAt(text, i)) out += '\\|';
    else out += text[i];
  }
  return out;
}

function pad(text: string, width: number, align: Align): string {
  const room = width - displayWidth(text);
  if (room <= 0) return text;
  if (align === 'right') return ' '.repeat(room) + text;
  if (align === 'center') {
    const before = Math.floor(room / 2);
    return ' '.repeat(before) + text + ' '.repeat(room - before);
  }
  return text + ' '.repeat(room);
}

function delimiterCell(width: number, align: Align): string {
  const dashes = (n: number) => '-'.repeat(Math.max(1, n));
  if (align === 'center') return `:${dashes(width - 2)}:`;
  if (align === 'left') return `:${dashes(width - 1)}`;
  if (align === 'right') return `${dashes(width - 1)}:`;
  return dashes(width);
}

export function formatTable(model: TableModel, prefix = ''): string {
  const columns = model.rows[0]?.length ?? 0;
  const rows = model.rows.map((row) => fitRow(row, columns).map(escapePipes));
  const align = Array.from({ length: columns }, (_, c) => model.align[c] ?? 'none');
  const widths = align.map((_, c) => Math.max(3, ...rows.map((row) => displayWidth(row[c]))));
  const line = (cells: string[]) => `${prefix}| ${cells.join(' | ')} |`;
  const out = [line(rows[0].map((cell, c) => pad(cell, widths[c], align[c])))];
  out.push(line(widths.map((w, c) => delimiterCell(w, align[c]))));
  for (const row of rows.slice(1)) out.push(line(row.map((cell, c) => pad(cell, widths[c], align[c]))));
  return out.join('\n');
}

export function emptyTable(bodyRows: number, columns: number): string {
  const row = () => Array.from({ length: columns }, () => '');
  const rows = [row()];
  for (let r = 0; r < bodyRows; r++) rows.push(row());
  return formatTable({ rows, align: rows[0].map(() => 'none') });
}

export function cellToMarkdown(text: string): string {
  if (text.trim() === '') return '';
  return escapePipes(text).replace(/\r\n|\r|\n/g, '<br>');
}

export function parsePastedTable(text: string): string[][] | null {
  const lines = text
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
  if (
    lines.length >= 2 &&
    lines[0].includes('|') &&
    splitTableRow(lines[1]).every((cell) => /^:?-+:?$/.test(cell.replace(/\s+/g, '')))
  ) {
    return parseTable(lines).rows;
  }
  if (!text.includes('\t') || lines.length < 2) return null;
  if (!lines.some((line) => /[^\t]\t/.test(line))) return null;
  const rows = lines.map((line) => line.split('\t').map((cell) => cell.trim()));
  const width = rows[0].length;
  if (width < 2 || rows.some((row) => row.length !== width)) return null;
  return rows;
}

/** The cell at an offset of a table's text: row 0 is the header, null on the delimiter row. */
export function tableCellAt(tableText: string, offset: number): { row: number; col: number } | null {
  const lines = tableText.split('\n');
  let start = 0;
  let index = 0;
  for (; index < lines.length - 1; index++) {
    if (offset <= start + lines[index].length) break;
    start += lines[index].length + 1;
  }
  if (index === 1) return null;
  const line = lines[index];
  const at = Math.max(0, offset - start);
  const seps = separatorIndexes(line);
  const leading = /^[\s>]*\|/.test(line) ? 1 : 0;
  const before = seps.filter((s) => s < at).length;
  return { row: index === 0 ? 0 : index - 1, col: Math.max(0, before - leading) };
}

// ---- Formulas ------------------------------------------------------------

const FORMULA = /^=\s*([A-Za-z]+)\s*\(([^]*)\)\s*$/;

export function isFormula(text: string): boolean {
  return FORMULA.test(text.trim());
}

const FUNCTIONS: Record<string, (values: number[]) => number> = {
  SUM: (v) => v.reduce((a, b) => a + b, 0),
  AVERAGE: (v) => (v.length ? v.reduce((a, b) => a + b, 0) / v.length : 0),
  COUNT: (v) => v.length,
  MIN: (v) => (v.length ? Math.min(...v) : 0),
  MAX: (v) => (v.length ? Math.max(...v) : 0),
};

function columnNumber(letters: string): number {
  let n = 0;
  for (const ch of letters.toUpperCase()) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n;
}

function parseRef(text: string): { row: number; col: number } | null {
  const m = /^\s*([A-Za-z]+)(\d+)\s*$/.exec(text);
  if (!m) return null;
  const row = Number(m[2]);
  if (row < 1) return null;
  return { row, col: columnNumber(m[1]) };
}

const WRAPPERS = ['***', '**', '__', '~~', '==', '`', '*', '_'];
const ENTITIES: Record<string, string> = {
  '&lt;': '<',
  '&gt;': '>',
  '&amp;': '&',
  '&quot;': '"',
  '&#39;': "'",
  '&nbsp;': ' ',
};

/** The number a cell holds, or null when it holds none. */
export function cellNumber(cell: string): number | null {
  if (isFormula(cell)) return null;
  let text = cell.replace(/<[^>]*>/g, '');
  for (const w of WRAPPERS) {
    if (text.length > w.length * 2 && text.startsWith(w) && text.endsWith(w)) {
      text = text.slice(w.length, -w.length);
      break;
    }
  }
  text = text.replace(/&(?:lt|gt|amp|quot|nbsp|#39);/g, (e) => ENTITIES[e]).trim();
  if (/^[+-]?\d{1,3}(?:,\d{3})+(?:\.\d+)?$/.test(text)) text = text.replace(/,/g, '');
  if (!/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/.test(text)) return null;
  return Number(text);
}

export function formatNumber(value: number): string {
  if (!Number.isFinite(value)) return '#NUM!';
  if (Math.abs(value) >= 1e15) return String(value);
  const rounded = Math.round(value * 1e10) / 1e10;
  return String(rounded === 0 ? 0 : rounded);
}

export function evaluateFormula(rows: string[][], text: string): string {
  const m = FORMULA.exec(text.trim());
  if (!m) return text;
  const fn = FUNCTIONS[m[1].toUpperCase()];
  if (!fn) return text;
  const parts = m[2]
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '');
  if (!parts.length) return '#VALUE!';
  const values: number[] = [];
  const ranges: Array<[number, number, number, number]> = [];
  for (const part of parts) {
    const ends = part.split(':');
    if (ends.length > 2) return '#VALUE!';
    const a = parseRef(ends[0]);
    const b = ends.length === 2 ? parseRef(ends[1]) : a;
    if (!a || !b) return '#VALUE!';
    ranges.push([Math.min(a.row, b.row), Math.min(a.col, b.col), Math.max(a.row, b.row), Math.max(a.col, b.col)]);
  }
  for (const [r1, c1, r2, c2] of ranges) {
    for (let r = r1; r <= r2; r++) {
      const row = rows[r - 1];
      if (!row) continue;
      for (let c = c1; c <= c2; c++) {
        const cell = row[c - 1];
        if (cell === undefined) continue;
        const n = cellNumber(cell);
        if (n !== null) values.push(n);
      }
    }
  }
  return formatNumber(fn(values));
}

// ---- Sorting -------------------------------------------------------------

const DATE_CELL = /^(\d{4})[-/.年](\d{1,2})(?:[-/.月](\d{1,2})日?)?$/;
const collator = new Intl.Collator('zh', { numeric: true });

export function sortTableRows(body: string[][], column: number, direction: 1 | -1): string[][] | null {
  if (body.some((row) => row.some(isFormula))) return null;
  if (column < 0 || !body.length || body.every((row) => column >= row.length)) return null;
  const cells = body.map((row) => (row[column] ?? '').trim());
  const filled = cells.filter((c) => c !== '');
  let key: (c: string) => number | string;
  let compare: (a: number | string, b: number | string) => number;
  if (filled.length && filled.every((c) => /^-?\d+(?:\.\d+)?$/.test(c))) {
    key = Number;
    compare = (a, b) => (a as number) - (b as number);
  } else if (filled.length && filled.every((c) => DATE_CELL.test(c))) {
    key = (c) => {
      const m = DATE_CELL.exec(c)!;
      return (Number(m[1]) * 12 + Number(m[2])) * 31 + Number(m[3] ?? 1);
    };
    compare = (a, b) => (a as number) - (b as number);
  } else {
    key = (c) => c;
    compare = (a, b) => collator.compare(a as string, b as string);
  }
  const items = body.map((row, i) => ({ row, i, cell: cells[i], key: cells[i] === '' ? 0 : key(cells[i]) }));
  items.sort((a, b) => {
    const ae = a.cell === '';
    const be = b.cell === '';
    if (ae || be) return ae && be ? a.i - b.i : ae ? 1 : -1;
    return compare(a.key, b.key) * direction || a.i - b.i;
  });
  return items.map((item) => item.row);
}

// ---- Fill series ---------------------------------------------------------

const CYCLES: Array<{ values: string[]; aliases?: Record<string, number>; latin?: boolean }> = [
  { values: ['星期一', '星期二', '星期三', '星期四', '星期五', '星期六', '星期日'], aliases: { 星期天: 6 } },
  { values: ['周一', '周二', '周三', '周四', '周五', '周六', '周日'], aliases: { 周天: 6 } },
  { values: ['一月', '二月', '三月', '四月', '五月', '六月', '七月', '八月', '九月', '十月', '十一月', '十二月'] },
  { values: Array.from({ length: 12 }, (_, i) => `${i + 1}月`) },
  { values: ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'], latin: true },
  { values: ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'], latin: true },
  {
    values: ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'],
    latin: true,
  },
  { values: ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'], latin: true },
];

function matchCase(word: string, model: string): string {
  if (model === model.toUpperCase() && model !== model.toLowerCase()) return word.toUpperCase();
  if (model === model.toLowerCase()) return word.toLowerCase();
  return word;
}

function cycleSeries(text: string, count: number, step: number): string[] | null {
  for (const cycle of CYCLES) {
    let index = cycle.latin
      ? cycle.values.findIndex((v) => v.toLowerCase() === text.toLowerCase())
      : cycle.values.indexOf(text);
    if (index < 0 && cycle.aliases && text in cycle.aliases) index = cycle.aliases[text];
    if (index < 0) continue;
    const n = cycle.values.length;
    const out: string[] = [];
    for (let i = 1; i <= count; i++) {
      const value = cycle.values[(((index + step * i) % n) + n) % n];
      out.push(cycle.latin ? matchCase(value, text) : value);
    }
    return out;
  }
  return null;
}

const MONTHS = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october', 'november', 'december'];

function monthIndex(word: string): number {
  const w = word.toLowerCase().replace(/\.$/, '');
  if (w === 'sept') return 8;
  return MONTHS.findIndex((m) => m === w || m.slice(0, 3) === w);
}

function validDate(y: number, m: number, d: number): boolean {
  const date = new Date(Date.UTC(y, m - 1, d));
  return m >= 1 && m <= 12 && d >= 1 && date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d;
}

/** Dates `count` steps on, day by day; without a year they wrap inside `year`. */
function stepDates(y: number, m: number, d: number, count: number, step: number, wrap: boolean): Array<[number, number, number]> {
  const out: Array<[number, number, number]> = [];
  const base = Date.UTC(y, m - 1, d);
  const dayMs = 86400000;
  const yearStart = Date.UTC(y, 0, 1);
  const yearDays = Math.round((Date.UTC(y + 1, 0, 1) - yearStart) / dayMs);
  for (let i = 1; i <= count; i++) {
    let t = base + step * i * dayMs;
    if (wrap) {
      const offset = Math.round((t - yearStart) / dayMs);
      t = yearStart + (((offset % yearDays) + yearDays) % yearDays) * dayMs;
    }
    const date = new Date(t);
    out.push([date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate()]);
  }
  return out;
}

const two = (n: number) => String(n).padStart(2, '0');

function dateSeries(text: string, count: number, step: number, year: number): string[] | null {
  let m = /^(\d{4})年(\d{1,2})月(\d{1,2})日$/.exec(text);
  if (m) {
    const padded = m[2].startsWith('0') || m[3].startsWith('0');
    const f = (n: number) => (padded ? two(n) : String(n));
    return run(+m[1], +m[2], +m[3], false, ([y, mo, d]) => `${y}年${f(mo)}月${f(d)}日`);
  }
  m = /^(\d{1,2})月(\d{1,2})日$/.exec(text);
  if (m) {
    const padded = m[1].startsWith('0') || m[2].startsWith('0');
    const f = (n: number) => (padded ? two(n) : String(n));
    return run(year, +m[1], +m[2], true, ([, mo, d]) => `${f(mo)}月${f(d)}日`);
  }
  m = /^(\d{4})([-/.])(\d{1,2})\2(\d{1,2})$/.exec(text);
  if (m) {
    const padded = m[3].length === 2 && m[4].length === 2;
    const f = (n: number) => (padded ? two(n) : String(n));
    const sep = m[2];
    return run(+m[1], +m[3], +m[4], false, ([y, mo, d]) => `${y}${sep}${f(mo)}${sep}${f(d)}`);
  }
  m = /^(\d{1,2})([-/])(\d{1,2})$/.exec(text);
  if (m) {
    const a = +m[1];
    const b = +m[3];
    const dayFirst = a > 12 && b <= 12;
    const padded = m[1].startsWith('0') || m[3].startsWith('0');
    const f = (n: number) => (padded ? two(n) : String(n));
    const sep = m[2];
    const [mo, d] = dayFirst ? [b, a] : [a, b];
    return run(year, mo, d, true, ([, mo2, d2]) => (dayFirst ? `${f(d2)}${sep}${f(mo2)}` : `${f(mo2)}${sep}${f(d2)}`));
  }
  // Month D[,] [YYYY]
  m = /^([A-Za-z]+\.?)\s+(\d{1,2})(,?)(?:\s+(\d{4}))?$/.exec(text);
  if (m && monthIndex(m[1]) >= 0) {
    const name = m[1];
    const comma = m[3];
    const hasYear = m[4] !== undefined;
    return run(hasYear ? +m[4] : year, monthIndex(name) + 1, +m[2], !hasYear, ([y, mo, d]) =>
      `${monthName(mo, name)} ${d}${comma}${hasYear ? ` ${y}` : ''}`,
    );
  }
  // D Month [YYYY]
  m = /^(\d{1,2})\s+([A-Za-z]+\.?)(?:\s+(\d{4}))?$/.exec(text);
  if (m && monthIndex(m[2]) >= 0) {
    const name = m[2];
    const hasYear = m[3] !== undefined;
    return run(hasYear ? +m[3] : year, monthIndex(name) + 1, +m[1], !hasYear, ([y, mo, d]) =>
      `${d} ${monthName(mo, name)}${hasYear ? ` ${y}` : ''}`,
    );
  }
  return null;

  function run(y: number, mo: number, d: number, wrap: boolean, write: (date: [number, number, number]) => string): string[] {
    if (!validDate(y, mo, d)) return Array.from({ length: count }, () => text);
    return stepDates(y, mo, d, count, step, wrap).map(write);
  }
}

function monthName(month: number, model: string): string {
  const full = MONTHS[month - 1];
  const bare = model.replace(/\.$/, '');
  let word: string;
  if (MONTHS.includes(bare.toLowerCase())) word = full;
  else word = (month === 9 && bare.toLowerCase() === 'sept' ? 'sept' : full.slice(0, 3)) + (model.endsWith('.') ? '.' : '');
  return matchCase(word[0].toUpperCase() + word.slice(1), bare);
}

function numberSeries(text: string, count: number, step: number): string[] | null {
  const m = /^([+-]?)(\d+)(?:\.(\d+))?$/.exec(text);
  if (!m) return null;
  const decimals = m[3]?.length ?? 0;
  const width = m[2].length > 1 && m[2].startsWith('0') ? m[2].length : 0;
  const value = Number(text);
  const out: string[] = [];
  for (let i = 1; i <= count; i++) {
    const next = value + step * i;
    const [int, frac] = Math.abs(next).toFixed(decimals).split('.');
    const sign = next < 0 ? '-' : m[1] === '+' ? '+' : '';
    out.push(sign + int.padStart(width, '0') + (frac !== undefined ? `.${frac}` : ''));
  }
  return out;
}

function numberedTextSeries(text: string, count: number, step: number): string[] | null {
  const m = /^([^]*?)(\d+)(\D*)$/.exec(text);
  if (!m) return null;
  const width = m[2].length > 1 && m[2].startsWith('0') ? m[2].length : 0;
  const value = Number(m[2]);
  const out: string[] = [];
  for (let i = 1; i <= count; i++) {
    const next = value + step * i;
    const digits = String(Math.abs(next)).padStart(width, '0');
    out.push(`${m[1]}${next < 0 ? '-' : ''}${digits}${m[3]}`);
  }
  return out;
}

/** The `count` values that follow `text` when it is dragged on by `step` (+1 or -1) per cell. */
export function fillSeries(text: string, count: number, step: number, year = new Date().getFullYear()): string[] {
  const n = Math.max(0, Math.min(10000, Math.floor(count)));
  const origin = text.trim();
  const copies = () => Array.from({ length: n }, () => text);
  if (n === 0) return [];
  if (origin.startsWith('=') || origin === '') return copies();
  return (
    cycleSeries(origin, n, step) ??
    dateSeries(origin, n, step, year) ??
    numberSeries(origin, n, step) ??
    numberedTextSeries(origin, n, step) ??
    copies()
  );
}
