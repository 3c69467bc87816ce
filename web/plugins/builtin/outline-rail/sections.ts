// The heading list of the floating outline: even sampling for the rail, the
// copied outline text, and moving a whole section by dragging a rail item.

import type { DocumentHeading } from '../context';

export const MAX_RAIL_ITEMS = 600;

/** Indices of the headings the rail shows: all of them, or `max` evenly sampled (item i is heading ⌊i·count/max⌋). */
export function sampleIndices(count: number, max = MAX_RAIL_ITEMS): number[] {
  if (count <= max) return Array.from({ length: count }, (_, i) => i);
  return Array.from({ length: max }, (_, i) => Math.floor((i * count) / max));
}

/** Every heading as a line: two spaces per level below the lowest, a dash and the text. */
export function outlineCopyText(headings: readonly Pick<DocumentHeading, 'level' | 'text'>[]): string {
  const lowest = Math.min(...headings.map((h) => h.level));
  return headings.map((h) => `${'  '.repeat(h.level - lowest)}- ${h.text}`).join('\n');
}

/** The rail item's style numbers: n (1–6) for `lv-<n>`, and the rank (0–3). */
export function itemLevel(level: number, lowest: number): { n: number; rank: number } {
  return { n: Math.min(6, level - lowest + 1), rank: Math.min(3, level - lowest) };
}

/** The lines [first, end) of a heading's section in the full heading list. */
export function sectionLines(headings: readonly DocumentHeading[], index: number, lineCount: number): { first: number; end: number } {
  const heading = headings[index]!;
  let end = lineCount;
  for (let k = index + 1; k < headings.length; k++) {
    if (headings[k]!.level <= heading.level) {
      end = headings[k]!.line;
      break;
    }
  }
  return { first: heading.line, end };
}

export type SectionMove =
  | { text: string; start: number }
  | { error: 'inside' | 'levels' };

const ATX = /^(#{1,6})([ \t]|$)/;

/**
 * Moves the section of heading `from` before or after heading `target` (indices
 * into the full heading list), shifting its heading levels by `shift` (−1, 0, +1 levels deeper).
 * Answers the new text and the section's new start offset.
 */
export function moveSection(text: string, headings: readonly DocumentHeading[], from: number, target: number, after: boolean, shift = 0): SectionMove {
  const lines = text.split('\n');
  const section = sectionLines(headings, from, lines.length);
  const anchor = headings[target]!;
  const anchorRange = after ? sectionLines(headings, target, lines.length) : null;
  const insertAt = after ? anchorRange!.end : anchor.line;
  if (insertAt > section.first && insertAt < section.end) return { error: 'inside' };
  if (target === from) return { error: 'inside' };
  let moved = lines.slice(section.first, section.end);
  if (shift) {
    const inSection = headings.filter((h) => h.line >= section.first && h.line < section.end);
    for (const h of inSection) {
      const m = ATX.exec(lines[h.line]!);
      const level = h.level + shift;
      if (!m || level < 1 || level > 6) return { error: 'levels' };
    }
    moved = moved.map((line, i) => {
      const isHeading = inSection.some((h) => h.line === section.first + i);
      return isHeading ? line.replace(/^#{1,6}/, (marks) => '#'.repeat(marks.length + shift)) : line;
    });
  }
  const rest = [...lines.slice(0, section.first), ...lines.slice(section.end)];
  const at = insertAt >= section.end ? insertAt - (section.end - section.first) : insertAt;
  // A section moved to the very end needs a line break before it when the text did not end with one.
  const result = [...rest.slice(0, at), ...moved, ...rest.slice(at)];
  const start = result.slice(0, at).reduce((sum, line) => sum + line.length + 1, 0);
  return { text: result.join('\n'), start };
}
