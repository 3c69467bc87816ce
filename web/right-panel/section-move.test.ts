import { describe, expect, it } from 'vitest';
import { moveSection } from './section-move';

const doc = ['# A', 'a text', '## A1', 'a1', '# B', 'b', '## B1', 'b1', '# C', 'c'].join('\n');
// Outline indexes: 0 A, 1 A1, 2 B, 3 B1, 4 C

describe('moving outline sections', () => {
  it.each([
    ['B before A', { from: 2, to: 0, after: false, levelDelta: 0 }, ['# B', 'b', '## B1', 'b1', '# A', 'a text', '## A1', 'a1', '# C', 'c'], 0],
    ['A after C', { from: 0, to: 4, after: true, levelDelta: 0 }, ['# B', 'b', '## B1', 'b1', '# C', 'c', '# A', 'a text', '## A1', 'a1'], 21],
    ['C after A, lowered into it', { from: 4, to: 0, after: true, levelDelta: 1 }, ['# A', 'a text', '## A1', 'a1', '## C', 'c', '# B', 'b', '## B1', 'b1'], 20],
    ['A1 before B, raised', { from: 1, to: 2, after: false, levelDelta: -1 }, ['# A', 'a text', '# A1', 'a1', '# B', 'b', '## B1', 'b1', '# C', 'c'], 11],
  ] as const)('%s', (_name, move, lines, start) => {
    expect(moveSection(doc, move)).toEqual({ text: lines.join('\n'), start });
  });

  it.each([
    ['a drop inside the moved section', doc, { from: 0, to: 1, after: false, levelDelta: 0 }, 'inside'],
    ['raising a level-1 heading', doc, { from: 0, to: 4, after: true, levelDelta: -1 }, 'level'],
    ['lowering past level 6', '# A\n###### deep\n# B', { from: 0, to: 2, after: true, levelDelta: 1 }, 'level'],
    ['a setext heading in the section', 'A\n===\n## sub\n# B', { from: 0, to: 2, after: true, levelDelta: 1 }, 'setext'],
  ] as const)('refuses %s', (_name, text, move, reason) => {
    expect(moveSection(text, move)).toEqual({ refused: reason });
  });
});
