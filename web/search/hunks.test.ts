import { describe, expect, it } from 'vitest';
import { applyHunks, countMatches, hashText, normalizeHunks, reverseHunks } from './hunks';
import { isReplaceExcluded } from './masks';

describe('hunks', () => {
  it('normalises: sorts, clamps, drops overlaps and edits that change nothing', () => {
    const text = 'hello world';
    expect(normalizeHunks(text, [
      { from: 6, to: 11, insert: 'there' },
      { from: 8, to: 9, insert: 'X' },
      { from: 0, to: 5, insert: 'hello' },
      { from: 3, to: 3, insert: '' },
      { from: -4, to: 1, insert: 'J' },
      { from: 20, to: 30, insert: '!' },
    ])).toEqual([{ from: 0, to: 1, insert: 'J' }, { from: 6, to: 11, insert: 'there' }, { from: 11, to: 11, insert: '!' }]);
  });

  it('applies and reverses to the exact original, CRLF and byte-order mark included', () => {
    const raw = '\uFEFFline one\r\nline two\r\n中文 line\r\n';
    const hunks = normalizeHunks(raw, [
      { from: 1, to: 5, insert: 'LINE' },
      { from: 11, to: 15, insert: 'row' },
      { from: 21, to: 23, insert: '汉字汉字' },
    ]);
    const after = applyHunks(raw, hunks);
    expect(after).toBe('\uFEFFLINE one\r\nrow two\r\n汉字汉字 line\r\n');
    const back = reverseHunks(raw, hunks).map((r) => ({ from: r.from, to: r.to, insert: r.removed }));
    expect(applyHunks(after, normalizeHunks(after, back))).toBe(raw);
    expect(hashText(applyHunks(after, back))).toBe(hashText(raw));
  });

  it('ignores a hunk that starts inside the previous one', () => {
    expect(applyHunks('abcdef', [{ from: 0, to: 3, insert: 'X' }, { from: 2, to: 4, insert: 'Y' }])).toBe('Xdef');
  });
});

describe('hashText and countMatches', () => {
  it('writes length and two hashes in base 36 and tells close texts apart', () => {
    expect(hashText('')).toMatch(/^0:[0-9a-z]+:[0-9a-z]+$/);
    expect(hashText('abc').split(':')[0]).toBe('3');
    expect(hashText('abc')).not.toBe(hashText('abd'));
    expect(hashText('abc')).toBe(hashText('abc'));
  });

  it('counts global matches up to the cap, steps past empty ones, and 0/1 without the flag', () => {
    expect(countMatches(/a/g, 'aaaa')).toBe(4);
    expect(countMatches(/a/g, 'a'.repeat(2000))).toBe(1000);
    expect(countMatches(/x*/g, 'ab')).toBe(3);
    expect(countMatches(/a/, 'aaa')).toBe(1);
  });
});

describe('isReplaceExcluded', () => {
  const note = [
    '---', 'title: word', '---',
    'word in body `word code` and [[word link|word shown]]',
    '[word text](word.md) see https://word.example and <!-- word -->',
    '```', 'word fenced', '```',
    '> [!word] callout word', 'a sentence word ^word', 'note[^word] and ^[word inline]', '%% word',
    'still comment %% word after',
  ].join('\n');
  const at = (needle: string, nth = 0) => {
    let i = -1;
    for (let k = 0; k <= nth; k++) i = note.indexOf(needle, i + 1);
    return [i, i + needle.length] as const;
  };
  const cases: [string, [number, number] | readonly [number, number], keyof typeof all, boolean][] = [
    ['front matter', at('word'), 'frontmatter', true],
    ['body text', at('word', 1), 'frontmatter', false],
    ['inline code', at('word code'), 'code', true],
    ['fenced code', at('word fenced'), 'code', true],
    ['wiki target', at('word link'), 'links', true],
    ['wiki display', at('word shown'), 'links', false],
    ['link text', at('word text'), 'links', false],
    ['link target', at('word.md'), 'links', true],
    ['bare address', at('word.example'), 'links', true],
    ['html comment', at('word -->'), 'comments', true],
    ['%% comment across lines', at('still comment'), 'comments', true],
    ['after a closed %% comment', at('word after'), 'comments', false],
    ['callout marker', at('[!word]'), 'syntax', true],
    ['callout text', at('callout word'), 'syntax', false],
    ['block id', at('^word'), 'syntax', true],
    ['footnote reference', at('[^word]'), 'syntax', true],
    ['inline footnote', at('^[word inline]'), 'syntax', true],
    ['fence line', at('```'), 'syntax', true],
  ];
  const all = { frontmatter: true, code: true, links: true, comments: true, syntax: true };

  it.each(cases)('%s under %s: %s', (_name, [from, to], kind, excluded) => {
    expect(isReplaceExcluded(note, from, to, { [kind]: true })).toBe(excluded);
  });

  it('excludes nothing without flags', () => {
    expect(isReplaceExcluded(note, 0, 3, {})).toBe(false);
  });
});
