import { describe, expect, it } from 'vitest';
import { headingOutline } from '../../../markdown/syntax';
import type { DocumentHeading } from '../context';
import { itemLevel, moveSection, outlineCopyText, sampleIndices } from './sections';

function headingsOf(text: string): DocumentHeading[] {
  return headingOutline(text.split('\n')).map((h) => ({ level: h.level, text: h.text, pos: h.offset, line: h.line }));
}

const big = Array.from({ length: 1000 }, (_, i) => `## H${i}\nbody ${i}`).join('\n');

describe('the rail heading list', () => {
  it('samples 1,000 headings into 600 items, item i being heading ⌊i·1000/600⌋, while the copy holds all', () => {
    const headings = headingsOf(big);
    const indices = sampleIndices(headings.length);
    expect(indices).toHaveLength(600);
    expect([indices[0], indices[1], indices[2], indices[599]]).toEqual([0, 1, 3, 998]);
    expect(outlineCopyText(headings).split('\n')).toHaveLength(1000);
    expect(sampleIndices(5)).toEqual([0, 1, 2, 3, 4]);
  });

  it('copies the outline indented below the lowest level', () => {
    expect(outlineCopyText(headingsOf('## A\n### **B**\n#### C\n## D'))).toBe('- A\n  - B\n    - C\n- D');
  });

  it.each([[2, 2, 1, 0], [3, 2, 2, 1], [9, 1, 6, 3]])('level %i over lowest %i is lv-%i rank %i', (level, lowest, n, rank) => {
    expect(itemLevel(level, lowest)).toEqual({ n, rank });
  });
});

describe('moving a section', () => {
  const text = '# A\na\n## A1\na1\n# B\nb\n# C\nc';
  const headings = headingsOf(text);

  it.each<[string, number, number, boolean, number, string, number]>([
    ['before an earlier heading', 2, 0, false, 0, '# B\nb\n# A\na\n## A1\na1\n# C\nc', 0],
    ['after a later heading, with its subsections', 0, 3, true, 0, '# B\nb\n# C\nc\n# A\na\n## A1\na1', 12],
    ['a subsection raised a level', 1, 2, true, -1, '# A\na\n# B\nb\n# A1\na1\n# C\nc', 12],
  ])('%s', (_name, from, target, after, shift, expected, start) => {
    expect(moveSection(text, headings, from, target, after, shift)).toEqual({ text: expected, start });
  });

  it.each<[string, number, number, boolean, number, string]>([
    ['into itself', 0, 1, false, 0, 'inside'],
    ['onto itself', 2, 2, true, 0, 'inside'],
    ['past level 1', 0, 2, true, -1, 'levels'],
  ])('refuses a drop %s', (_name, from, target, after, shift, error) => {
    expect(moveSection(text, headings, from, target, after, shift)).toEqual({ error });
  });

  it('moves the right section past 600 headings when dragged from a sampled rail item', () => {
    const all = headingsOf(big);
    const indices = sampleIndices(all.length);
    const dragged = indices[599]!; // heading 998
    const moved = moveSection(big, all, dragged, indices[0]!, false);
    if ('error' in moved) throw new Error(moved.error);
    expect(moved.text.startsWith('## H998\nbody 998\n## H0\nbody 0\n')).toBe(true);
    expect(moved.text.split('\n')).toHaveLength(2000);
    expect(moved.start).toBe(0);
  });
});
