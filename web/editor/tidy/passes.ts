// The tidy passes over a document's text: each takes the text, its protected
// ranges and a scope of whole lines and answers the edits it would make, with
// counts for the preview's detail lines and a few samples.

import { fenceOpener } from '../../markdown/fences';
import { Protection, type Range } from './protected';

export interface TidyEdit {
  from: number;
  to: number;
  insert: string;
}

export interface TidySample {
  before: string;
  after: string;
}

export interface TidyResult {
  edits: TidyEdit[];
  /** The pass's own counts (one per detail line). */
  counts: number[];
  samples: TidySample[];
}

export interface TidyInput {
  text: string;
  /** The scope, widened to whole lines by `lineScope`. */
  scope: Range;
  protection: Protection;
}

interface Line {
  from: number;
  to: number;
  text: string;
}

const MAX_SAMPLES = 4;
const CONTEXT = 8;

/** The scope [from, to) widened to the start and end of its lines. */
export function lineScope(text: string, from: number, to: number): Range {
  const start = text.lastIndexOf('\n', from - 1) + 1;
  const endBreak = text.indexOf('\n', Math.max(to, from) - (to > from && text[to - 1] === '\n' ? 1 : 0));
  return { from: start, to: endBreak < 0 ? text.length : endBreak };
}

export function tidyInput(text: string, from = 0, to = text.length): TidyInput {
  return { text, scope: from === to || (from === 0 && to === text.length) ? { from: 0, to: text.length } : lineScope(text, from, to), protection: Protection.of(text) };
}

function linesIn(text: string, scope: Range): Line[] {
  const out: Line[] = [];
  let at = scope.from;
  for (;;) {
    const end = text.indexOf('\n', at);
    const to = end < 0 || end > scope.to ? Math.min(scope.to, end < 0 ? text.length : end) : end;
    out.push({ from: at, to, text: text.slice(at, to) });
    if (end < 0 || end >= scope.to) return out;
    at = end + 1;
  }
}

const flat = (s: string) => s.replace(/\n/g, ' ');

/** The change with eight characters of context on each side. */
function sampleOf(text: string, edit: TidyEdit): TidySample {
  const lead = text.slice(Math.max(0, edit.from - CONTEXT), edit.from);
  const tail = text.slice(edit.to, edit.to + CONTEXT);
  return { before: flat(lead + text.slice(edit.from, edit.to) + tail), after: flat(lead + edit.insert + tail) };
}

function result(input: TidyInput, edits: TidyEdit[], counts: number[], samples?: TidySample[]): TidyResult {
  edits.sort((a, b) => a.from - b.from);
  return { edits, counts, samples: samples ?? edits.slice(0, MAX_SAMPLES).map((e) => sampleOf(input.text, e)) };
}

const CJK = /[\u3400-\u4DBF\u4E00-\u9FFF\u3040-\u30FF\uAC00-\uD7AF]/;
const ASCII_WORD = /[A-Za-z0-9]/;
const isCjk = (c: string | undefined) => c !== undefined && CJK.test(c);
const isWord = (c: string | undefined) => c !== undefined && ASCII_WORD.test(c);

/** Spaces between CJK and touching ASCII letters or digits; no spaces or tabs between two CJK characters. */
export function tidyTypography(input: TidyInput): TidyResult {
  const { text, scope, protection } = input;
  const edits: TidyEdit[] = [];
  let added = 0;
  let removed = 0;
  for (let i = scope.from + 1; i < scope.to; i++) {
    const a = text[i - 1];
    const b = text[i];
    if ((isCjk(a) && isWord(b)) || (isWord(a) && isCjk(b))) {
      if (protection.overlaps(i - 1, i + 1)) continue;
      edits.push({ from: i, to: i, insert: ' ' });
      added++;
    }
  }
  for (const m of text.slice(scope.from, scope.to).matchAll(/[ \t]+/g)) {
    const from = scope.from + m.index;
    const to = from + m[0].length;
    if (!isCjk(text[from - 1]) || !isCjk(text[to]) || from === scope.from || to === scope.to) continue;
    if (protection.overlaps(from - 1, to + 1)) continue;
    edits.push({ from, to, insert: '' });
    removed++;
  }
  return result(input, edits, [added, removed]);
}

/** Trailing spaces and tabs go; a trailing run of two or more spaces only becomes a two-space hard break. */
export function trimLineEnds(input: TidyInput): TidyResult {
  const edits: TidyEdit[] = [];
  for (const line of linesIn(input.text, input.scope)) {
    const tail = /[ \t]+$/.exec(line.text);
    if (!tail) continue;
    const from = line.from + tail.index;
    if (input.protection.overlaps(from, line.to)) continue;
    const hardBreak = /^ {2,}$/.test(tail[0]);
    if (hardBreak && tail[0].length === 2) continue;
    edits.push({ from, to: line.to, insert: hardBreak ? '  ' : '' });
  }
  return result(input, edits, [edits.length]);
}

const isBlank = (line: Line) => !line.text.trim();

/** Runs of blank lines, as [first, last] indices into `lines`. */
function blankRuns(lines: Line[]): [number, number][] {
  const runs: [number, number][] = [];
  for (let i = 0; i < lines.length; i++) {
    if (!isBlank(lines[i])) continue;
    let j = i;
    while (j + 1 < lines.length && isBlank(lines[j + 1])) j++;
    runs.push([i, j]);
    i = j;
  }
  return runs;
}

/** Each run of two or more unprotected blank lines keeps one. */
export function collapseBlankLines(input: TidyInput): TidyResult {
  const lines = linesIn(input.text, input.scope);
  const edits: TidyEdit[] = [];
  const samples: TidySample[] = [];
  let removed = 0;
  for (const [first, last] of blankRuns(lines)) {
    if (last === first || input.protection.overlaps(lines[first].from, lines[last].to + 1)) continue;
    edits.push({ from: lines[first].to, to: lines[last].to, insert: '' });
    removed += last - first;
    if (samples.length < MAX_SAMPLES) samples.push({ before: `${last - first + 1} 个连续空行`, after: '1 个空行' });
  }
  return result(input, edits, [removed], samples);
}

const TABLE_ROW = (s: string) => s.includes('|') && (/^\s*\|/.test(s) || /\|\s*$/.test(s));
const DELIMITER_ROW = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

/** A blank line before and after each table whose neighbour line is text. */
export function padTables(input: TidyInput): TidyResult {
  const lines = linesIn(input.text, input.scope);
  const { protection } = input;
  const isText = (line: Line | undefined) => line !== undefined && !isBlank(line) && !protection.overlaps(line.from, line.to + 1);
  const edits: TidyEdit[] = [];
  for (let i = 0; i + 1 < lines.length; i++) {
    const head = lines[i];
    const delimiter = lines[i + 1];
    if (!TABLE_ROW(head.text) || !delimiter.text.includes('|') || !DELIMITER_ROW.test(delimiter.text)) continue;
    if (protection.overlaps(head.from, delimiter.to)) continue;
    let end = i + 1;
    while (end + 1 < lines.length && TABLE_ROW(lines[end + 1].text)) end++;
    if (isText(lines[i - 1])) edits.push({ from: head.from, to: head.from, insert: '\n' });
    if (isText(lines[end + 1])) edits.push({ from: lines[end].to, to: lines[end].to, insert: '\n' });
    i = end;
  }
  return result(input, edits, [edits.length]);
}

type LineKind = 'plain' | 'quote' | 'heading' | 'structural';

const STRUCTURAL: readonly RegExp[] = [
  /^\s{0,3}([-*+]|\d+[.)])(\s|$)/, // list
  /^\s*\$\$/, // display math
  /^\s{0,3}([-*_])(\s*\1){2,}\s*$/, // rule
  /^\s{0,3}(=+|-+)\s*$/, // setext underline
  /^\s*\|.*\||^[^|]*\|[^|]*\|/, // table
  /^\s{0,3}<[A-Za-z!/]/, // HTML
  /^( {4}|\t)/, // indented code
  /^\s*!\[[^\]]*\]\([^)]*\)\s*$|^\s*!\[\[[^\]]*\]\]\s*$/, // image alone on its line
  /^\s*\[TOC\]\s*$/i,
  /^\s{0,3}\[\^?[^\]]+\]:/, // footnote or link definition
];

function lineKind(text: string): LineKind {
  if (/^\s{0,3}>/.test(text)) return 'quote';
  if (/^\s{0,3}#{1,6}(\s|$)/.test(text)) return 'heading';
  return fenceOpener(text) || STRUCTURAL.some((re) => re.test(text)) ? 'structural' : 'plain';
}

const bareQuote = (line: Line) => /^\s*>[\s>]*$/.test(line.text);

/**
 * Removes blank lines: all of them at the start and end, and between blocks
 * those inside a quote, next to a heading or between two paragraph lines (the
 * paragraphs join); a run next to any other block shrinks to one blank line.
 */
export function removeBlankLines(input: TidyInput): TidyResult {
  const { text, scope, protection } = input;
  const lines = linesIn(text, scope);
  const edits: TidyEdit[] = [];
  let removed = 0;
  const contentIndices = lines.flatMap((line, i) => (isBlank(line) ? [] : [i]));
  if (!contentIndices.length) {
    if (scope.to > scope.from) edits.push({ from: scope.from, to: scope.to, insert: '' });
    return result(input, edits, [scope.to > scope.from ? lines.length : 0]);
  }
  const firstText = contentIndices[0];
  const lastText = contentIndices[contentIndices.length - 1];
  const wholeStart = scope.from === 0;
  const wholeEnd = scope.to === text.length;
  if (firstText > 0 && wholeStart && !/^(---|\+\+\+)\s*$/.test(lines[firstText].text)) {
    edits.push({ from: lines[0].from, to: lines[firstText].from, insert: '' });
    removed += firstText;
  }
  if (lastText < lines.length - 1 && wholeEnd) {
    // A final line break after the text stays.
    const keepBreak = text.endsWith('\n');
    const count = lines.length - 1 - lastText - (keepBreak ? 1 : 0);
    if (count > 0) {
      edits.push({ from: lines[lastText].to, to: keepBreak ? text.length - 1 : text.length, insert: '' });
      removed += count;
    }
  }
  for (let k = 0; k + 1 < contentIndices.length; k++) {
    const above = contentIndices[k];
    const below = contentIndices[k + 1];
    const prev = lines[above];
    // A run of bare `>` lines between quote lines counts as a blank run inside the quote.
    if (below === above + 1) {
      if (lineKind(prev.text) !== 'quote' || bareQuote(prev)) continue;
      let j = below;
      while (j < lines.length && bareQuote(lines[j])) j++;
      if (j === below || j >= lines.length || lineKind(lines[j].text) !== 'quote' || isBlank(lines[j])) continue;
      if (protection.overlaps(lines[below].from, lines[j - 1].to)) continue;
      edits.push({ from: prev.to, to: lines[j - 1].to, insert: '' });
      removed += j - below;
      k = contentIndices.indexOf(j) - 1;
      continue;
    }
    const next = lines[below];
    const blankFrom = above + 1;
    const blankTo = below - 1;
    if (protection.overlaps(lines[blankFrom].from, lines[blankTo].to)) continue;
    const a = protection.overlaps(prev.from, prev.to + 1) ? 'structural' : lineKind(prev.text);
    const b = protection.overlaps(next.from, next.to) ? 'structural' : lineKind(next.text);
    const join = (a === 'quote' && b === 'quote') || a === 'heading' || b === 'heading' || (a === 'plain' && b === 'plain');
    if (join) {
      edits.push({ from: prev.to, to: lines[blankTo].to, insert: '' });
      removed += blankTo - blankFrom + 1;
    } else if (blankTo > blankFrom) {
      edits.push({ from: lines[blankFrom].to, to: lines[blankTo].to, insert: '' });
      removed += blankTo - blankFrom;
    }
  }
  return result(input, edits, [removed]);
}
