import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { Decoration, type DecorationSet } from '@codemirror/view';
import { parseMixed } from '@lezer/common';
import { highlightTree } from '@lezer/highlight';
import { parser as jsParser } from '@lezer/javascript';
import { describe, expect, it } from 'vitest';
import { cmClassHighlighter } from '../code-highlight';
import { dialectParser } from '../markdown-dialect';
import { markdownSupport } from './markdown-language';
import { highlightMarks, patchHighlightMarks, topLevelAround } from './syntax-highlight';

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

describe('highlight marks kept across edits', () => {
  it.each([41, 42, 43])('equal a fresh highlight after every random edit in the ranges (seed %i)', (seed) => {
    let a = seed;
    const next = () => (a = (a * 1103515245 + 12345) % 2147483648) / 2147483648;
    const pick = <T>(items: readonly T[]) => items[Math.floor(next() * items.length)];
    const edits = ['x', ' ', '*', '**', '`', '\n', '\n\n', '# ', '- ', '> ', '[', '](u)', '```', '|', '==', '~~', '$$'];
    // Every range with its class, in order (comparing sets would let duplicates through).
    const list = (set: DecorationSet) => {
      const out: string[] = [];
      for (const cursor = set.iter(); cursor.value; cursor.next()) out.push(`${cursor.from}-${cursor.to} ${cursor.value.spec.class}`);
      return out;
    };
    const cache = new Map<string, Decoration>();
    const mark = (style: string) => cache.get(style) ?? cache.set(style, Decoration.mark({ class: style })).get(style)!;
    let state = EditorState.create({ doc: Array.from({ length: 60 }, () => pick(blocks)).join(''), extensions: [markdownSupport()] });
    // The whole parse; the state's own tree stays the one it was created with.
    const parsed = (s: EditorState) => ensureSyntaxTree(s, s.doc.length, 5000)!;
    const third = Math.floor(state.doc.length / 3);
    let ranges = [{ from: 40, to: third }, { from: third + 200, to: 2 * third }];
    let marks = highlightMarks(parsed(state), ranges, [cmClassHighlighter], mark);
    let patched = 0;
    for (let step = 0; step < 200; step++) {
      const range = pick(ranges);
      const from = range.from + Math.floor(next() * (range.to - range.from));
      const to = Math.min(range.to, from + (next() < 0.2 ? Math.floor(next() * 12) : 0));
      const tr = state.update({ changes: { from, to, insert: next() < 0.6 ? 'x' : pick(edits) } });
      state = tr.state;
      ranges = ranges.map((r) => ({ from: tr.changes.mapPos(r.from, -1), to: tr.changes.mapPos(r.to, 1) }));
      const tree = parsed(state);
      const fresh = highlightMarks(tree, ranges, [cmClassHighlighter], mark);
      const kept = patchHighlightMarks(marks, tree, ranges, tr.changes, [cmClassHighlighter], mark);
      if (kept) {
        patched++;
        expect(list(kept.decorations), `step ${step}: ${JSON.stringify(tr.changes)}`).toEqual(list(fresh.decorations));
      }
      marks = kept ?? fresh;
    }
    expect(patched).toBe(200);
  });
});

