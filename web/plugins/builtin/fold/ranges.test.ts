import { describe, expect, it } from 'vitest';
import { stateOf } from '../../../editor/commands/test-support';
import { foldRangeAt } from './ranges';

const all = { foldHeadings: true, foldFences: true };

/** The folded text of a line, or null when it has no range. */
function folded(text: string, line: number, settings = all): string | null {
  const state = stateOf(text);
  const range = foldRangeAt(state, line, settings);
  return range ? state.sliceDoc(range.from, range.to) : null;
}

describe('fold ranges', () => {
  it.each<[string, string, number, string | null]>([
    ['a section up to the next heading of its level', '# A\ntext\n## B\nmore\n# C\nend', 1, '\ntext\n## B\nmore'],
    ['a subsection up to a higher heading', '# A\n## B\nmore\n# C', 2, '\nmore'],
    ['the last section to the end of the note', '# A\n## B\ntail', 2, '\ntail'],
    ['no range for an empty last section', '# A\ntext\n# B', 3, null],
    ['no range for a heading directly followed by its sibling', '# A\n# B\ntext', 1, null],
    ['headings in code do not end a section', '# A\n```\n# not\n```\n# B', 1, '\n```\n# not\n```'],
    ['no range for a plain line', 'text\nmore', 1, null],
    ['a code body from its second line', 'x\n```js\na\nb\n```', 2, 'a\nb\n```'],
    ['no range for a two-line fence', '```\n```\nx', 1, null],
    ['no range for a mermaid fence', '```mermaid\ngraph TD\nA-->B\n```', 1, null],
    ['no range for an unlabelled diagram', '```\nflowchart LR\nA-->B\n```', 1, null],
    ['no range for a fence inside a list item', '- item\n  ```\n  a\n  ```', 2, null],
  ])('%s', (_name, text, line, expected) => expect(folded(text, line)).toBe(expected));

  it('follows the settings', () => {
    expect(folded('# A\ntext', 1, { foldHeadings: false, foldFences: true })).toBeNull();
    expect(folded('```\na\n```', 1, { foldHeadings: true, foldFences: false })).toBeNull();
  });
});
