import { parseMixed } from '@lezer/common';
import { highlightTree } from '@lezer/highlight';
import { parser as jsParser } from '@lezer/javascript';
import { describe, expect, it } from 'vitest';
import { cmClassHighlighter } from '../code-highlight';
import { dialectParser } from '../markdown-dialect';
import { topLevelAround } from './syntax-highlight';

const blocks = [
  '# Heading with **bold** and *em*\n\n',
  '> [!tip] Title\n> quoted text with ~~strike~~ and `code`\n\n',
  '- item one\n- [ ] task\n  - nested **item**\n\n',
  '```js\nconst x = 1; // note\n```\n\n',
  '| a | b |\n| - | - |\n| 1 | *2* |\n\n',
  'A paragraph with [a link](https://example.com) and ==mark==.\n\n',
];
// Enough blocks for the parser to balance the top level into nested anonymous nodes.
const text = Array.from({ length: 1200 }, (_, i) => blocks[i % blocks.length]).join('');
const parser = dialectParser.configure({
  wrap: parseMixed((node) => (node.name === 'CodeText' ? { parser: jsParser } : null)),
});
const tree = parser.parse(text);

function spans(from: number, to: number, cut: boolean) {
  const out: string[] = [];
  highlightTree(cut ? topLevelAround(tree, from, to) : tree, cmClassHighlighter, (a, b, cls) => out.push(`${a}-${b} ${cls}`), from, to);
  return out;
}

describe('topLevelAround', () => {
  const mid = text.indexOf('```js', text.length / 2);
  const block = text.indexOf('# Heading', text.length / 3);
  it.each([
    ['the whole note', 0, text.length],
    ['a range in the middle', Math.floor(text.length / 2), Math.floor(text.length / 2) + 3000],
    ['a range inside fenced code (a mounted grammar)', mid + 6, mid + 20],
    ['a range starting and ending on block boundaries', block, text.indexOf('# Heading', block + 1)],
    ['the last characters', text.length - 40, text.length],
    ['one character', block + 2, block + 3],
  ])('highlights %s exactly as the whole tree does', (_, from, to) => {
    const expected = spans(from, to, false);
    expect(expected.length).toBeGreaterThan(0);
    expect(spans(from, to, true)).toEqual(expected);
  });

  it('keeps only the top-level nodes that reach into the range', () => {
    const cut = topLevelAround(tree, block, block + 10);
    expect(tree.topNode.getChildren('ATXHeading1').length).toBeGreaterThan(100);
    const names = [];
    for (let child = cut.topNode.firstChild; child; child = child.nextSibling) names.push(child.name);
    expect(names.length).toBeLessThan(40);
    expect(names).toContain('ATXHeading1');
  });
});
