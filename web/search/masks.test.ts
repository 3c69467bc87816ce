import { describe, expect, it } from 'vitest';
import { exclusionMask, type ReplaceExclusions } from './masks';

/** The text with every excluded character shown as `#`. */
function masked(text: string, ex: ReplaceExclusions): string {
  const mask = exclusionMask(text, ex);
  return [...text].map((ch, i) => (mask[i] && ch !== '\n' ? '#' : ch)).join('');
}

describe('replace exclusions', () => {
  it.each([
    ['front matter closed by "..."', '---\na: x\n...\nx', '###\n####\n###\nx'],
    ['front matter with a "----" line', '---\na: x\n----\n---\nx', '###\n####\n####\n###\nx'],
    ['a "---" rule is no front matter unless it opens the note', 'x\n---\na: x\n---\n', 'x\n---\na: x\n---\n'],
  ])('front matter: %s', (_name, text, expected) => {
    expect(masked(text, { frontmatter: true })).toBe(expected);
  });

  it.each([
    ['a fence and its closing line', '```js\nx\n```\nx', '#####\n#\n###\nx'],
    ['four spaces of indent open no fence', '    ```\nx\n\nx', '    ```\nx\n\nx'],
    ['a fence inside a list item', '- a\n\n    ```\n    x\n    ```\nx', '- a\n\n#######\n#####\n#######\nx'],
    ['a tilde fence is not closed by backticks', '~~~\nx\n```\nx\n~~~\nx', '###\n#\n###\n#\n###\nx'],
  ])('code: %s', (_name, text, expected) => {
    expect(masked(text, { code: true })).toBe(expected);
  });

  it('marks only the fence lines as syntax', () => {
    expect(masked('```js\nx\n```\nx', { syntax: true })).toBe('#####\nx\n###\nx');
  });
});
