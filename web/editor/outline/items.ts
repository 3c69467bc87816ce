// Items of an outline as the key rules, paste and zoom see them: a line's
// marker, content and children, and whether a position lies in a block where
// outline rules stay out.

import type { EditorState, Line } from '@codemirror/state';
import { tableAt } from '../commands/block-context';
import { indentWidth, inCode } from '../commands/line-prefix';
import { frontMatterEnd, frontMatterLimit } from '../../markdown/frontmatter';
import { indentOf, outlineLine, type OutlineLine } from '../../markdown/outline';

export { indentOf };

export interface OutlineItem extends OutlineLine {
  line: Line;
  /** Document offsets where the marker ends and where the content starts (after a task box). */
  markerEnd: number;
  contentStart: number;
  /** The task box (`[ ]`, `[x]`), or null. */
  task: string | null;
  /** The content after the task box. */
  text: string;
}

export function outlineItem(line: Line): OutlineItem | null {
  const parsed = outlineLine(line.text);
  if (!parsed) return null;
  const markerEnd = line.from + parsed.indent.length + parsed.marker.length;
  const box = parsed.kind === 'list' ? /^\[[ xX]\](?:[ \t]+|$)/.exec(parsed.content) : null;
  return {
    ...parsed, line, markerEnd,
    contentStart: markerEnd + (box?.[0].length ?? 0),
    task: box ? box[0].trim() : null,
    text: parsed.content.slice(box?.[0].length ?? 0),
  };
}

/** The last line of an item's children: following lines indented deeper, up to the first blank or shallower one. */
export function lastChildLine(state: EditorState, line: Line): number {
  const width = indentWidth(indentOf(line.text));
  let last = line.number;
  for (let n = line.number + 1; n <= state.doc.lines; n++) {
    const text = state.doc.line(n).text;
    if (!text.trim() || indentWidth(indentOf(text)) <= width) break;
    last = n;
  }
  return last;
}

/** The marker a following item gets: numbers count up, tasks start open, bullets repeat. */
export function nextMarker(item: OutlineItem | null, step = 1): string {
  if (!item || item.kind !== 'list') return '- ';
  const number = /^(\d+)([.)])/.exec(item.marker);
  const marker = number ? `${Number(number[1]) + step}${number[2]} ` : `${item.marker.trim()} `;
  return item.task !== null ? `${marker}[ ] ` : marker;
}

/** Whether a line lies in code, math, HTML, front matter or a table, where outline rules stay out. */
export function inBlock(state: EditorState, line: Line): boolean {
  return inCode(state, line.from) || tableAt(state, line.number) !== null;
}

/** The first body line: the line after the front matter, or line 1. */
export function firstBodyLine(state: EditorState): number {
  if (state.doc.lines < 2 || !state.doc.line(1).text.startsWith('---')) return 1;
  const lines: string[] = [];
  for (let n = 1, length = 0; n <= state.doc.lines && length <= frontMatterLimit; n++) {
    lines.push(state.doc.line(n).text);
    length += lines[n - 1]!.length + 1;
  }
  return frontMatterEnd(lines) + 2;
}
