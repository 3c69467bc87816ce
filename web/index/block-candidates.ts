// The blocks of a note that a link completion offers after "#^": each paragraph, list item and
// heading with its existing block id (or none yet) and the line where a new id would be written.

import { atxLineRe, blockIdRe, blockText, bodyStartLine, fencedLines, listItemRe } from './extract';

export interface BlockCandidate {
  /** The block's id, or "" when it has none yet. */
  id: string;
  text: string;
  line: number;
  fromLine: number;
  toLine: number;
  /** Where a new id goes: a list item's own line, else the block's last line. */
  writeLine: number;
}

export const MAX_BLOCK_CANDIDATES = 200;

const indentWidth = (line: string) => /^[ \t]*/.exec(line)![0].length;

/** Where the block starting at `from` ends: a list item with its continuation, a heading line, or a paragraph. */
function candidateEnd(lines: readonly string[], fenced: readonly boolean[], from: number): number {
  if (atxLineRe.test(lines[from])) return from;
  const item = listItemRe.exec(lines[from]);
  let end = from;
  for (let i = from + 1; i < lines.length; i++) {
    // A paragraph line that carries an id ends its block there.
    if (!item && blockIdRe.test(lines[end])) break;
    const line = lines[i];
    if (!line.trim() || fenced[i] || atxLineRe.test(line) || listItemRe.test(line)) break;
    // An item's continuation is indented deeper than its marker.
    if (item && indentWidth(line) <= item[1].length) break;
    end = i;
  }
  return end;
}

/**
 * The note's block candidates in text order, at most `max`. With a query, every word of it must
 * occur in the block's text or id (any letter case).
 */
export function blockCandidates(text: string, query = '', max = MAX_BLOCK_CANDIDATES): BlockCandidate[] {
  const lines = text.split(/\r?\n/);
  const fenced = fencedLines(lines);
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const out: BlockCandidate[] = [];
  for (let i = bodyStartLine(text); i < lines.length && out.length < max; i++) {
    if (fenced[i] || !lines[i].trim()) continue;
    const from = i;
    const to = candidateEnd(lines, fenced, from);
    i = to;
    const writeLine = listItemRe.test(lines[from]) ? from : to;
    const id = blockIdRe.exec(lines[writeLine])?.[1] ?? '';
    const candidate = { id, text: blockText(lines, from, to), line: from, fromLine: from, toLine: to, writeLine };
    const haystack = `${candidate.text}\n${id}`.toLowerCase();
    if (words.every((w) => haystack.includes(w))) out.push(candidate);
  }
  return out;
}
