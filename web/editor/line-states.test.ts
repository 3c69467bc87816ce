import { describe, expect, it } from 'vitest';
import { EditorState, Text } from '@codemirror/state';
import { LineStates } from './line-states';
import { hasStrayFenceOpener } from './markdown-dialect';
import { findStrayFenceOpeners } from '../markdown/syntax';
import { commentBlockLines, commentBlockLinesIn, footnoteIndex } from './live-preview/doc-indexes';

/** A small deterministic generator (mulberry32). */
function random(seed: number): () => number {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const linePool = ['text', '', '%%', '%% inline %%', '%%closing', '```', '```js', '````', '~~~', '~~~py', '> ```', '  ```ts',
  '- item', '# head', '```a`b', 'ref [^a] here', 'x [^b] y [^a]', '[^a]: first a', '[^b]: b', '   [^c]: c', '[^a]: second a',
  '[^c][^b]:', '[^ bad]'];

/** The `%%` block scan done line by line over the whole text, without any remembered state. */
function referenceCommentLines(text: string): number[] {
  const flags = [0];
  let inBlock = false;
  let fence: string | null = null;
  for (const line of text.split('\n')) {
    const fenceMatch = /^(?:(?:[ \t]*>)+[ \t]?)?[ \t]*(`{3,}|~{3,})/.exec(line);
    let flag = 0;
    if (!inBlock && fenceMatch) {
      if (fence === null) fence = fenceMatch[1];
      else if (fenceMatch[1][0] === fence[0] && fenceMatch[1].length >= fence.length) fence = null;
    } else if (fence === null) {
      const opens = line.startsWith('%%');
      if (inBlock) {
        flag = 1;
        if (opens) inBlock = false;
      } else if (opens && line.indexOf('%%', 2) < 0) {
        flag = 1;
        inBlock = true;
      }
    }
    flags.push(flag);
  }
  return flags;
}

/** Random edits of a long document through transactions, so each version shares most of its tree with the last. */
function* editedDocuments(seed: number, steps: number): Generator<Text> {
  const next = random(seed);
  const pick = <T>(items: readonly T[]) => items[Math.floor(next() * items.length)];
  const lines = Array.from({ length: 1500 }, () => (next() < 0.7 ? 'text' : pick(linePool)));
  let state = EditorState.create({ doc: lines.join('\n') });
  for (let i = 0; i < steps; i++) {
    const from = Math.floor(next() * state.doc.length);
    const to = Math.min(state.doc.length, from + Math.floor(next() * (next() < 0.2 ? 400 : 6)));
    const insert = next() < 0.5 ? `\n${pick(linePool)}` : pick(['x', '%', '`', '\n', '~', '']);
    state = state.update({ changes: { from, to, insert } }).state;
    yield state.doc;
  }
}

/** Footnote numbers and definitions read from the whole text at once. */
function referenceFootnotes(text: string) {
  const numbers = new Map<string, number>();
  const definitions = new Map<string, string>();
  for (const m of text.matchAll(/^[ \t]{0,3}\[\^([^\]\s[]+)\]:[ \t]?(.*)$/gm)) {
    if (!definitions.has(m[1])) definitions.set(m[1], m[2]);
  }
  for (const m of text.matchAll(/\[\^([^\]\s[]+)\](?!:)/g)) {
    if (!numbers.has(m[1])) numbers.set(m[1], numbers.size + 1);
  }
  return { numbers: [...numbers], definitions: [...definitions] };
}

describe('document scans remembered per piece of the document', () => {
  it('answer the state before any line as a scan from the start does', () => {
    const counter = new LineStates({ start: '0', step: (state, line) => String(Number(state) + line.length) });
    const doc = Text.of(Array.from({ length: 3000 }, (_, i) => 'x'.repeat(i % 7)));
    let total = 0;
    for (let n = 1; n <= doc.lines; n += 97) {
      for (let k = Math.max(1, n - 97); k < n; k++) total += doc.line(k).length;
      expect(counter.before(doc, n)).toBe(String(total));
    }
    expect(counter.after(doc)).toBe(String(doc.length - doc.lines + 1));
  });

  it.each([1, 2, 3])('keep the comment-block map equal to a fresh scan through random edits (seed %i)', (seed) => {
    const next = random(seed * 7919);
    for (const doc of editedDocuments(seed, 150)) {
      const expected = referenceCommentLines(doc.toString());
      expect(Array.from(commentBlockLines(Text.of(doc.toJSON())))).toEqual(expected);
      const first = 1 + Math.floor(next() * doc.lines);
      const last = Math.min(doc.lines, first + Math.floor(next() * 80));
      expect(Array.from(commentBlockLinesIn(doc, first, last))).toEqual(expected.slice(first, last + 1));
    }
  });

  it.each([4, 5, 6])('keep the stray-fence check equal to a fresh scan through random edits (seed %i)', (seed) => {
    let strays = 0;
    for (const doc of editedDocuments(seed, 150)) {
      const expected = findStrayFenceOpeners(doc.toString()).length > 0;
      if (expected) strays++;
      expect(hasStrayFenceOpener(doc)).toBe(expected);
    }
    expect(strays).toBeGreaterThan(0);
  });

  it.each([7, 8])('keep footnote numbers and definitions equal to a fresh scan through random edits (seed %i)', (seed) => {
    for (const doc of editedDocuments(seed, 150)) {
      const index = footnoteIndex(doc);
      expect({ numbers: [...index.numbers], definitions: [...index.definitions] }).toEqual(referenceFootnotes(doc.toString()));
    }
  });

  it.each([
    ['```\na\n```js\nb\n```', true],
    ['```\na\n```\n```js\nb', false],
    ['````\na\n```js\nb\n```', false],
    ['> ~~~~\na\n~~~~py\nb\n~~~~', true],
    ['```a`b\n```js\n```', false],
  ])('find a stray opener in %j: %s', (text, stray) => {
    expect(hasStrayFenceOpener(Text.of(text.split('\n')))).toBe(stray);
  });
});
