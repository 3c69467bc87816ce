// The quote-marker patterns written without a quantified group read exactly what the grouped
// forms read: each site's old pattern is kept here and compared on a table of lines and on
// seeded random lines of markers, spaces, tabs and list signs.
import { describe, expect, it } from 'vitest';
import { quoteRunEnd } from './fences';
import { withoutLineMarks } from '../stats/statistics';
import { withoutQuoteRun } from '../export/site/notes';
import { calloutMarkRe } from '../search/masks';
import { quotePrefixRe } from '../plugins/builtin/folder-cards/entries';
import { mathDelimiterLineRe } from '../editor/blocks/mouse';
import { bulletAfterQuotes } from '../editor/commands/delete-chains';
import { withoutLeadingMarks } from '../sidebar/shell/file-list-model';

const table = [
  '', '>', '> ', '>>', '> > x', '>  > x', '>\t>\tx', '> \t> x', ' > x', '   > x', '    > x', '\t> x',
  '>> [!note] Title', '> > [!tip]- folded', '>  [!warn]', '[!note] no quote', '> x [!note]',
  '> - item', '> > - [ ] task', '>  - item', '> 1. one', '- > quoted in list', '* [x] > done',
  '# > heading', '## head', '> # head', '1) > x', '> $$', '>> \\[', '> \\] ', '$$', ' > > $$ x',
  '> - ', '>  - ', '> >  * ', '\t>\t+\t', '-', '- ', '> -x', '>>>>>', '> > > ', 'text > not a quote',
];

/** Seeded random lines over the characters the patterns care about. */
function randomLines(count: number, seed = 7): string[] {
  const alphabet = ['>', '>', '>', ' ', ' ', '\t', '-', '*', '+', '1', '.', ')', '[', '!', 'x', ']', '$', '#', 'a', '\\'];
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) & 0x7fffffff);
  return Array.from({ length: count }, () => Array.from({ length: next() % 14 }, () => alphabet[next() % alphabet.length]).join(''));
}

const lines = [...table, ...randomLines(4000)];
const deep = `${'> '.repeat(10000)}deep text`;
const tight = `${'>'.repeat(10000)} deep text`;

describe('quote-marker runs in linear form', () => {
  it('each rewritten pattern reads every line as its grouped form did', () => {
    const oldRun = /(?:>[ \t]?)+/y;
    const oldLineMarks = /^ {0,3}(?:#{1,6}[ \t]+|(?:>[ \t]?)+|[-*+][ \t]+(?:\[[ xX]\][ \t]+)?|\d+[.)][ \t]+)/gm;
    const oldCallout = /^((?:\s*>)+\s*)(\[![^\]\n]+\][+-]?)/;
    const oldCardPrefix = /^(?:\s*>)+\s?/;
    const oldMathLine = /^\s*(?:>\s*)*(?:\$\$|\\\[|\\\])\s*$/;
    const oldBullet = /^[ \t]*(?:>[ \t]?)*[ \t]*[-*+][ \t]+$/;
    const oldLeading = /^(?:[-*+]\s+(?:\[.\]\s+)?|\d+[.)]\s+|>\s?)+/;
    for (const line of lines) {
      for (let from = 0; from <= line.length; from++) {
        oldRun.lastIndex = from;
        expect(quoteRunEnd(line, from), JSON.stringify([line, from])).toBe(oldRun.exec(line) ? oldRun.lastIndex : from);
      }
      expect(line.replace(/^[ \t]*>[> \t]*/gm, withoutQuoteRun), JSON.stringify(line)).toBe(line.replace(/^[ \t]*(?:>[ \t]?)+/gm, ''));
      expect(calloutMarkRe.exec(line)?.slice(0, 3) ?? null, JSON.stringify(line)).toEqual(oldCallout.exec(line)?.slice(0, 3) ?? null);
      expect(line.replace(quotePrefixRe, ''), JSON.stringify(line)).toBe(line.replace(oldCardPrefix, ''));
      expect(mathDelimiterLineRe.test(line), JSON.stringify(line)).toBe(oldMathLine.test(line));
      expect(bulletAfterQuotes(line), JSON.stringify(line)).toBe(oldBullet.test(line));
      expect(withoutLeadingMarks(line), JSON.stringify(line)).toBe(line.replace(oldLeading, ''));
    }
    // The line marks work on whole texts: several lines at once, quotes after list marks and so on.
    for (let i = 0; i + 3 <= lines.length; i += 3) {
      const text = lines.slice(i, i + 3).join('\n');
      expect(withoutLineMarks(text), JSON.stringify(text)).toBe(text.replace(oldLineMarks, ''));
    }
  });

  it('a line of 10,000 markers is read to its end', () => {
    expect(quoteRunEnd(deep, 0)).toBe(20000);
    expect(quoteRunEnd(tight, 0)).toBe(10001);
    expect(withoutLineMarks(`${deep}\n${tight}`)).toBe('deep text\ndeep text');
    expect(deep.replace(/^[ \t]*>[> \t]*/gm, withoutQuoteRun)).toBe('deep text');
    expect(calloutMarkRe.exec(`${deep.slice(0, 20000)}[!note] x`)?.[1]).toHaveLength(20000);
    expect(calloutMarkRe.exec(deep)).toBeNull();
    expect(deep.replace(quotePrefixRe, '')).toBe('deep text');
    expect(mathDelimiterLineRe.test(`${deep.slice(0, 20000)}$$`)).toBe(true);
    expect(bulletAfterQuotes(`${deep.slice(0, 20000)}- `)).toBe(true);
    expect(bulletAfterQuotes(`${'> '.repeat(5000)} ${'> '.repeat(5000)}- `)).toBe(false);
    expect(withoutLeadingMarks(`${'> - '.repeat(5000)}deep text`)).toBe('deep text');
  });
});
