// Moving a heading's whole section before or after another heading in the outline, optionally
// one level up or down. Refused when a level would leave 1–6, when a heading of the section is
// not an ATX heading, or when the drop lands inside the moved section.
import { headingOutline } from '../markdown/syntax';

export interface SectionMove {
  /** Index (in the outline) of the heading dragged. */
  from: number;
  /** Index of the heading dropped on, and whether before or after its section. */
  to: number;
  after: boolean;
  /** -1 raises every heading of the section one level, +1 lowers them. */
  levelDelta: -1 | 0 | 1;
}

export type SectionMoveResult = { text: string; start: number } | { refused: 'level' | 'setext' | 'inside' | 'none' };

const ATX = /^( {0,3})(#{1,6})(?=[ \t]|$)/;

/** The text with the section moved, and the offset where it now starts. */
export function moveSection(text: string, move: SectionMove): SectionMoveResult {
  const lines = text.split('\n');
  const headings = headingOutline(lines);
  const source = headings[move.from];
  const target = headings[move.to];
  if (!source || !target || move.from === move.to) return { refused: 'none' };
  const endOf = (index: number) => {
    const level = headings[index].level;
    const next = headings.slice(index + 1).find((h) => h.level <= level);
    return next ? next.line : lines.length;
  };
  const start = source.line;
  const end = endOf(move.from);
  // The drop line: before the target heading, or after the target's whole section.
  const at = move.after ? endOf(move.to) : target.line;
  if (at > start && at < end) return { refused: 'inside' };
  if (target.line >= start && target.line < end) return { refused: 'inside' };
  const section = lines.slice(start, end);
  const inside = headings.filter((h) => h.line >= start && h.line < end);
  if (move.levelDelta !== 0) {
    for (const h of inside) {
      if (!ATX.test(lines[h.line])) return { refused: 'setext' };
      const level = h.level + move.levelDelta;
      if (level < 1 || level > 6) return { refused: 'level' };
    }
    for (const h of inside) {
      const k = h.line - start;
      section[k] = section[k].replace(ATX, (_m, indent: string, marks: string) => indent + '#'.repeat(marks.length + move.levelDelta));
    }
  }
  const rest = [...lines.slice(0, start), ...lines.slice(end)];
  const insertAt = at >= end ? at - section.length : at;
  const moved = [...rest.slice(0, insertAt), ...section, ...rest.slice(insertAt)];
  const offset = moved.slice(0, insertAt).reduce((sum, line) => sum + line.length + 1, 0);
  return { text: moved.join('\n'), start: offset };
}
