import { describe, expect, it } from 'vitest';
import { convertToOutline, tidyIntoOutline, isOutlineDocument, outlineBlankRanges, outlineStructure, setOutlineKey } from './outline';

describe('the outline key', () => {
  it.each([
    ['a quoted yes', '---\nvelk-outline: "yes"\n---\n- a', true],
    ['true in capitals', '---\ntitle: x\nvelk-outline: TRUE  \n---\n', true],
    ['on with CRLF', '---\r\nvelk-outline: on\r\n---\r\n- a', true],
    ['no', '---\nvelk-outline: no\n---\n- a', false],
    ['mismatched quotes', '---\nvelk-outline: "1\'\n---\n', false],
    ['outside the front matter', '---\ntitle: x\n---\nvelk-outline: true', false],
    ['unclosed front matter', '---\nvelk-outline: true\n', false],
    ['no front matter', 'velk-outline: true', false],
  ])('%s', (_name, text, expected) => expect(isOutlineDocument(text)).toBe(expected));

  it.each([
    ['adds front matter to plain text', 'hello', true, '---\nvelk-outline: true\n---\n\nhello'],
    ['adds front matter to an empty text', '', true, '---\nvelk-outline: true\n---'],
    ['inserts before the closing line', '---\ntitle: x\n---\nbody', true, '---\ntitle: x\nvelk-outline: true\n---\nbody'],
    ['replaces an existing key', '---\nvelk-outline: no\n---\n', true, '---\nvelk-outline: true\n---\n'],
    ['keeps CRLF', '---\r\ntitle: x\r\n---\r\nbody', true, '---\r\ntitle: x\r\nvelk-outline: true\r\n---\r\nbody'],
    ['keeps CRLF when adding front matter', 'a\r\nb', true, '---\r\nvelk-outline: true\r\n---\r\n\r\na\r\nb'],
    ['removes the key and other keys stay', '---\ntitle: x\nvelk-outline: true\n---\nbody', false, '---\ntitle: x\n---\nbody'],
    ['removes an emptied front matter and one blank line', '---\nvelk-outline: true\n\n---\n\n\n- a', false, '\n- a'],
    ['removes the key with CRLF', '---\r\nvelk-outline: true\r\n---\r\n\r\n- a', false, '- a'],
    ['leaves a text without the key', 'plain', false, 'plain'],
  ])('%s', (_name, text, on, expected) => expect(setOutlineKey(text, on)).toBe(expected));

  it('round-trips: on then off gives the text back', () => {
    expect(setOutlineKey(setOutlineKey('- a\n- b', true), false)).toBe('- a\n- b');
  });
});

describe('the outline structure', () => {
  const structure = (text: string) => outlineStructure(text.split('\n'));

  it('sorts lines into loose, headings and blanks, skipping front matter and blocks', () => {
    const text = [
      '---', 'title: x', '---', // 1-3 skipped
      '# Head', // 4 heading
      '- item', '  indented child', // 5-6 fine
      'stray paragraph', // 7 loose
      '', // 8 blank
      '```', 'code line', '', '```', // 9-12 skipped
      '$$', 'x', '$$', // 13-15 skipped
      '[ref]: http://x', '![img](a.png)', '<div>', '| a |', '---', '[TOC]', '1) one', // 16-22 fine
      '## Second', // 23 heading
    ].join('\n');
    expect(structure(text)).toEqual({ loose: [7], headings: [4, 23], blanks: [8] });
  });

  it('keeps a blank between a table and an ordered item numbered 2 or more', () => {
    expect(structure('| a |\n\n2. b').blanks).toEqual([]);
    expect(structure('| a |\n\n1. b').blanks).toEqual([2]);
  });

  it.each([
    ['a run at the start', ['', '', '- a'], 0, [{ from: 0, to: 2 }]],
    ['a run at the end', ['- a', '', ''], 0, [{ from: 3, to: 5 }]],
    ['runs in the middle', ['- a', '', '- b', '', '', '- c'], 0, [{ from: 4, to: 5 }, { from: 9, to: 11 }]],
    ['all but the kept line', ['- a', '', '- b'], 2, []],
  ])('blank ranges: %s', (_name, lines, keep, expected) => {
    expect(outlineBlankRanges(lines as string[], keep as number)).toEqual(expected);
  });

  it('blank ranges applied leave no blank line', () => {
    const lines = ['', '- a', '', '', '- b', ''];
    let text = lines.join('\n');
    for (const r of outlineBlankRanges(lines).reverse()) text = text.slice(0, r.from) + text.slice(r.to);
    expect(text).toBe('- a\n- b');
  });
});

describe('conversion to an outline', () => {
  it('nests headings, turns paragraphs into bullets and keeps blocks', () => {
    const text = [
      '---', 'velk-outline: true', '---',
      '# Top', 'Intro text', '', '## Sub', '- item', '```', 'code', '```', '# Next', '| a |', '[TOC]',
    ].join('\n');
    expect(convertToOutline(text)).toBe([
      '---', 'velk-outline: true', '---',
      '- Top', '  - Intro text', '  - Sub', '    - item', '    ```', '    code', '    ```', '- Next', '  | a |', '  [TOC]',
    ].join('\n'));
  });

  it('keeps heading marks when asked, with CRLF', () => {
    expect(convertToOutline('# A\r\ntext\r\n## B', true)).toBe('- # A\r\n  - text\r\n  - ## B');
  });

  it('copies a fenced block whole, to the closing fence the editor sees', () => {
    expect(convertToOutline('# A\n````md\n```\nx\n````\ntext')).toBe('- A\n  ````md\n  ```\n  x\n  ````\n  - text');
    // Front matter closed by "..." is copied as it stands.
    expect(convertToOutline('---\na: 1\n...\n# A')).toBe('---\na: 1\n...\n- A');
  });
});

describe('tidying a note into an outline', () => {
  it('nests by level above the smallest, keeps paragraphs whole and re-indents lists', () => {
    const text = [
      '---', 'title: t', '---',
      '## Plan', 'First line', 'second line', '', '* a', '    * deep', '      more of deep', '#### Detail', '> quote', '[^1]: note',
      '```', 'x', '```',
    ].join('\n');
    expect(tidyIntoOutline(text)).toBe([
      '---', 'title: t', '---',
      '- Plan', '  - First line', '    second line', '  * a', '    * deep', '      more of deep', '    - Detail', '      > quote', '[^1]: note',
      '      ```', '      x', '      ```',
    ].join('\n'));
  });

  it('keeps heading marks when asked, and the line break ending the file', () => {
    expect(tidyIntoOutline('# A\n\ntext\n', true)).toBe('- # A\n  - text\n');
  });

  it('turns a single top-level heading into a single bullet', () => {
    expect(tidyIntoOutline('---\nvelk-outline: true\n---\n# Only')).toBe('---\nvelk-outline: true\n---\n- Only');
  });
});
