// Fenced code blocks as the editor reads them: a run of three or more backticks
// or tildes indented at most three columns past its container, a backtick
// fence's info string without backticks, closed by a run of the same character
// at least as long with nothing after it. An unclosed fence runs to the end of
// its container; an opener whose next fence line carries an info string and
// could have closed it is read as text (the editor's unclosed-fence repair).

export type FenceChar = '`' | '~';

export interface FenceMark {
  char: FenceChar;
  /** Number of fence characters. */
  length: number;
  /** Offset of the first fence character in the line. */
  from: number;
  /** The info string, trimmed. */
  info: string;
}

/** Columns of the leading spaces and tabs of `text` (tabs stop every four columns), and their length. */
export function leadingIndent(text: string, from = 0, column = 0): { columns: number; end: number } {
  let col = column, i = from;
  for (; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 32) col++;
    else if (c === 9) col += 4 - (col % 4);
    else break;
  }
  return { columns: col - column, end: i };
}

function fenceRun(line: string, at: number): { char: FenceChar; length: number } | null {
  const c = line[at];
  if (c !== '`' && c !== '~') return null;
  let n = 0;
  while (line[at + n] === c) n++;
  return n >= 3 ? { char: c, length: n } : null;
}

/**
 * The fence opener on `line`, its content starting at `from` (after container
 * markers) at column `baseIndent`, or null.
 */
export function fenceOpener(line: string, from = 0, baseIndent = 0): FenceMark | null {
  const { columns, end } = leadingIndent(line, from);
  if (columns < baseIndent || columns - baseIndent > 3) return null;
  const run = fenceRun(line, end);
  if (!run) return null;
  const info = line.slice(end + run.length).trim();
  if (run.char === '`' && info.includes('`')) return null;
  return { ...run, from: end, info };
}

/** Whether `line` (content from `from`, container at column `baseIndent`) closes a fence opened with `open`. */
export function closesFence(line: string, open: { char: FenceChar; length: number }, from = 0, baseIndent = 0): boolean {
  const { columns, end } = leadingIndent(line, from);
  if (columns < baseIndent || columns - baseIndent > 3) return false;
  const run = fenceRun(line, end);
  return !!run && run.char === open.char && run.length >= open.length && line.slice(end + run.length).trim() === '';
}

// ---------------------------------------------------------------------------
// Whole texts

/** End of the blockquote markers at the start of `line` and how many there are. */
export function quoteMarkers(line: string): { depth: number; end: number } {
  let depth = 0, pos = 0;
  for (;;) {
    const { columns, end } = leadingIndent(line, pos);
    if (columns > 3 || line[end] !== '>') return { depth, end: pos };
    depth++;
    pos = end + 1;
    if (line[pos] === ' ' || line[pos] === '\t') pos++;
  }
}

/**
 * End of the run of `>` markers, each with at most one space or tab after it, that starts at
 * `from` (`from` itself when no `>` is there): what `(?:>[ \t]?)+` matches, in one pass.
 * JavaScriptCore runs that quantified group in its backtracking interpreter, which takes
 * tens of milliseconds on a line of ten thousand markers.
 */
export function quoteRunEnd(text: string, from: number): number {
  let pos = from;
  while (text[pos] === '>') {
    pos++;
    if (text[pos] === ' ' || text[pos] === '\t') pos++;
  }
  return pos;
}

const listMarkerRe = /^(?:[-*+]|\d{1,9}[.)])(?=[ \t]|$)/;

/** A list item's marker after `from`: the content column of the item and where its content starts. */
function listItem(line: string, from: number): { contentColumn: number; contentFrom: number } | null {
  const lead = leadingIndent(line, from);
  const m = listMarkerRe.exec(line.slice(lead.end));
  if (!m) return null;
  const markerEnd = lead.end + m[0].length;
  const space = leadingIndent(line, markerEnd, lead.columns + m[0].length);
  if (space.end >= line.trimEnd().length) return { contentColumn: lead.columns + m[0].length + 1, contentFrom: space.end };
  const gap = space.columns >= 1 && space.columns <= 4 ? space.columns : 1;
  return { contentColumn: lead.columns + m[0].length + gap, contentFrom: space.columns <= 4 ? space.end : markerEnd + 1 };
}

/** A fenced code block of a text: its line span (`close` is -1 when it runs to the end of its container). */
export interface FenceBlock {
  /** Index of the opening line. */
  open: number;
  /** Index of the closing fence line, or -1 when the block is not closed. */
  close: number;
  /** Index of the last line of the block. */
  last: number;
  mark: FenceMark;
}

/** Fence lines as the unclosed-fence repair reads them: any indent, inside quotes too. */
const looseFenceLineRe = /^(?:[ \t>]*>)?[ \t]*(`{3,}|~{3,})(.*)$/;

export interface LooseFenceLine {
  /** Offset of the fence run in the line. */
  start: number;
  char: FenceChar;
  length: number;
  hasInfo: boolean;
}

/** The fence run of a line as the unclosed-fence repair reads it, or null. */
export function looseFenceLine(line: string): LooseFenceLine | null {
  const m = looseFenceLineRe.exec(line);
  if (!m || (m[1][0] === '`' && m[2].includes('`'))) return null;
  return { start: m[0].length - m[2].length - m[1].length, char: m[1][0] as FenceChar, length: m[1].length, hasInfo: m[2].trim() !== '' };
}

/**
 * Indices of stray fence openers: an opener whose next fence line carries an
 * info string and could have closed it, so it would swallow the following
 * fenced block. Read as text, a stray opener can make another one stray: the
 * scan repeats up to `rounds` times.
 */
export function strayFenceOpenerLines(lines: readonly string[], rounds = 10): Set<number> {
  const fences: (LooseFenceLine & { index: number })[] = [];
  lines.forEach((line, index) => {
    const fence = looseFenceLine(line);
    if (fence) fences.push({ ...fence, index });
  });
  const stray = new Set<number>();
  for (let round = 0; round < rounds; round++) {
    const left = fences.filter((f) => !stray.has(f.index));
    let open: (typeof fences)[number] | null = null;
    let found = false;
    left.forEach((fence, i) => {
      if (open) {
        if (!fence.hasInfo && fence.char === open.char && fence.length >= open.length) open = null;
        return;
      }
      const next = left[i + 1];
      if (next && next.hasInfo && next.char === fence.char && next.length >= fence.length) {
        stray.add(fence.index);
        found = true;
        return;
      }
      open = fence;
    });
    if (!found) break;
  }
  return stray;
}

/**
 * The fenced code blocks of a text given as lines (without line breaks; a
 * trailing CR is ignored), inside block quotes and list items too; a fence
 * line inside an HTML comment block opens nothing.
 */
export function fenceBlocks(lines: readonly string[]): FenceBlock[] {
  const blocks: FenceBlock[] = [];
  const stray = /`{3}|~{3}/.test(lines.join('\n')) ? strayFenceOpenerLines(lines) : new Set<number>();
  let lists: number[] = [];
  let listDepth = 0;
  let open: { block: FenceBlock; depth: number; base: number } | null = null;
  let comment = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].endsWith('\r') ? lines[i].slice(0, -1) : lines[i];
    const quote = quoteMarkers(line);
    const blank = line.slice(quote.end).trim() === '';
    if (open) {
      const { block, depth, base } = open;
      const indent = leadingIndent(line, quote.end).columns;
      const inside = quote.depth >= depth && (blank || indent >= base);
      if (inside) {
        block.last = i;
        if (!blank && closesFence(line, block.mark, quote.end, base)) { block.close = i; open = null; }
        continue;
      }
      open = null;
    }
    if (comment) {
      if (line.includes('-->')) comment = false;
      continue;
    }
    if (quote.depth !== listDepth) { lists = []; listDepth = quote.depth; }
    if (blank) continue;
    let from = quote.end;
    const indent = leadingIndent(line, from).columns;
    while (lists.length && indent < lists[lists.length - 1]) lists.pop();
    let base = lists.length ? lists[lists.length - 1] : 0;
    const item = indent - base <= 3 ? listItem(line, from) : null;
    if (item) {
      lists.push(item.contentColumn);
      from = item.contentFrom;
      base = 0;
    }
    if (stray.has(i)) continue;
    const mark = fenceOpener(line, from, base);
    if (!mark) {
      // An HTML comment block: no fence opens until the line that ends it.
      const lead = leadingIndent(line, from);
      if (lead.columns - base <= 3 && line.startsWith('<!--', lead.end) && !line.includes('-->', lead.end + 4)) comment = true;
      continue;
    }
    const block: FenceBlock = { open: i, close: -1, last: i, mark };
    blocks.push(block);
    open = { block, depth: quote.depth, base: item ? item.contentColumn : base };
  }
  return blocks;
}

/** Per line: whether it belongs to a fenced code block (opening line, code or closing line). */
export function fencedLineFlags(lines: readonly string[]): boolean[] {
  const flags: boolean[] = new Array(lines.length).fill(false);
  for (const block of fenceBlocks(lines)) flags.fill(true, block.open, block.last + 1);
  return flags;
}

/** Indices of the opening and closing lines of the fenced code blocks. */
export function fenceDelimiterLines(lines: readonly string[]): Set<number> {
  const found = new Set<number>();
  for (const block of fenceBlocks(lines)) {
    found.add(block.open);
    if (block.close >= 0) found.add(block.close);
  }
  return found;
}
