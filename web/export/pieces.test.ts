import '../editor/dom-test-support';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildHtmlDocument } from './html';
import { testContext } from './test-support';
import { renderExportPieces, renderExportTree } from './tree';

const FOLDER = join(__dirname, '../../tests/export-notes');

// Blocks of every kind, with what looks across blocks: footnotes, a table of contents,
// repeated heading names, reference links, sidenotes, sections.
const NOTE = `---
title: Pieces
---
[toc]

# Intro

A paragraph with a footnote[^1], a [reference][ref], **bold**, ==mark==, \`code\` and $x^2$.

## Intro

- a list
- of items
  1. nested
  2. numbered

> [!note] A callout
> with text

\`\`\`js
const x = 1;
\`\`\`

| a | b |
|---|---|
| 1 | 2 |

$$
\\int_0^1 x\\,dx
$$

<!-- section: body -->

# Second

Text with a sidenote^[in the margin] and [[Callouts]] and [[#Intro]].

---

![[Engelbart.jpg|100]]

[ref]: https://example.com/ref
[^1]: The footnote.
`;

async function joined(markdown: string, context = testContext(), tokensPerPiece = 3): Promise<string | null> {
  const pieces = await renderExportPieces(markdown, context, { tokensPerPiece });
  if (!pieces) return null;
  const parts: string[] = [];
  for await (const piece of pieces) parts.push(piece);
  expect(parts.length).toBeGreaterThan(3);
  return parts.join('');
}

describe('the export tree in pieces', () => {
  it.each([
    ['the mixed note', NOTE, testContext()],
    ['the mixed note with heading numbers but no table of contents', NOTE.replace('[toc]\n', ''), testContext({ headingNumbers: true })],
    ['the mixed note with sidenotes', NOTE, testContext({ sourcePath: 'Topics/x.md' })],
    ['a note of the folder', readFileSync(join(FOLDER, 'Start here.md'), 'utf8'), testContext({ sourcePath: 'Start here.md' })],
  ])('joined, the pieces of %s are the whole tree\'s markup', async (_name, markdown, context) => {
    const whole = (await renderExportTree(markdown, context, { sidenotes: 'margin' })).innerHTML;
    expect(await joined(markdown, context)).toBe(whole);
  });

  it('a note with raw HTML, or heading numbers with a table of contents, renders whole', async () => {
    expect(await renderExportPieces('<div>\n\nopen\n\n</div>', testContext())).toBeNull();
    expect(await renderExportPieces('a <b>bold\n\nstill</b>', testContext())).toBeNull();
    expect(await renderExportPieces(NOTE, testContext({ headingNumbers: true }))).toBeNull();
  });

  it('the HTML file written from pieces has the bytes of the file written from the whole tree', async () => {
    const context = testContext();
    const fromPieces = await buildHtmlDocument(NOTE, context, true, { tokensPerPiece: 3 });
    const whole = await renderExportTree(NOTE, context, { embedImages: true, sidenotes: 'margin' });
    // A note with raw HTML takes the whole tree's path: the same head and foot around its tree.
    const [head, foot] = (await buildHtmlDocument('<div>x</div>', context, true)).split('<div id="write"><div>x</div></div>');
    expect(fromPieces).toBe(`${head}${whole.outerHTML}${foot}`);
    expect(foot).toMatch(/^\n<\/div>\n<footer[^\n]+<\/footer>\n<\/body>\n<\/html>$/);
  });
});
