import { describe, expect, it } from 'vitest';
import { countWords, formatSize, textStatistics } from './statistics';

describe('word counts', () => {
  it.each([
    ['10 CJK characters and 3 English words', '这是一个测试文本内容 one two three', 13],
    ['empty text', '', 0],
    ['link targets and URLs', 'see [the docs](https://example.com/some/long/path) and ![pic](a/b.png)', 5],
    ['wiki link with label', 'go to [[folder/Long Target Name|here]]', 3],
    ['front matter', '---\ntitle: many words in here\ntags: [a, b]\n---\nbody text', 2],
    ['fenced code counts, fences do not', '```js\nconst answer = 42\n```', 3],
    ['marks and list bullets', '# Heading one\n- [x] done item\n> quoted **bold**', 6],
    ['apostrophes and hyphens stay in a word', "don't re-use snake_case", 3],
    ['hiragana and hangul', 'ひらがな 한국', 6],
    ['table separators', '| a | b |\n|---|:--:|\n| c | d |', 4],
  ])('%s', (_name, text, words) => {
    expect(countWords(text)).toBe(words);
  });
});

describe('statistics', () => {
  it('reads 13 words in a minute at 230, and counts characters, paragraphs and lines', () => {
    const s = textStatistics('这是一个测试文本内容 one two three\n\nsecond para\n');
    expect(s).toMatchObject({ words: 15, minutes: 1, paragraphs: 2, lines: 4 });
    expect(s.characters).toBe('这是一个测试文本内容 one two three'.length + 'second para'.length);
    expect(s.charactersNoSpaces).toBe(s.characters - 4);
  });

  it.each([
    ['', 230, 0, 0],
    ['word', 230, 1, 1],
    [Array(500).fill('w').join(' '), 230, 500, 2],
    [Array(500).fill('w').join(' '), 20, 500, 10],
    [Array(500).fill('w').join(' '), 0, 500, 10],
  ])('words and minutes, case %#', (text, speed, words, minutes) => {
    expect(textStatistics(text, speed)).toMatchObject({ words, minutes });
  });

  it('gives an empty text no lines', () => {
    expect(textStatistics('')).toMatchObject({ lines: 0, paragraphs: 0, characters: 0 });
  });

  it.each([
    [0, '—'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1024 * 1024, '1.0 MB'],
  ])('size %d → %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('document properties', () => {
  it('lists at most six known properties, the sizes and the selection', async () => {
    const { propertySections } = await import('./document-properties');
    const text = '---\ntitle: T\nfoo: x\nauthor: [A, B]\ntags: [a]\naliases: []\ndate: 2024-01-02\nstatus: done\ncategory: c\n---\nbody';
    const sections = propertySections({ name: 'n.md', location: 'w › n.md', text, selection: 'body', speed: 230 });
    expect(sections.map((s) => s.title)).toEqual(['Document', 'Properties', 'Statistics', 'Selection']);
    expect(sections[1].rows).toEqual([['title', 'T'], ['author', 'A, B'], ['tags', 'a'], ['aliases', '—'], ['date', '2024-01-02'], ['status', 'done']]);
    expect(sections[0].rows[2]).toEqual(['Modified', '—']);
    expect(sections[0].rows[3]).toEqual(['Size', `${new TextEncoder().encode(text).length} B`]);
    expect(sections[2].rows).toContainEqual(['Reading time', '1 min']);
    expect(propertySections({ name: 'e', location: '', text: '', selection: '', speed: 230 }).map((s) => s.title)).toEqual(['Document', 'Statistics']);
  });
});
