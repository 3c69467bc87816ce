import { describe, expect, it } from 'vitest';
import { FileSet, applyTextEdits, linkEdits, linkNeedles, movedPath, relativePath, type Move } from './link-rewrite';

const files = [
  'Manage vaults.md', 'Index.md', 'docs/Guide.md', 'docs/img/shot.png', 'other/Guide.md', 'deep/a/b/Leaf.md', 'Plain.md',
];

/** The note at `source` after the moves, with its links mended. */
function mend(text: string, source: string, moves: Move[], paths = files): string {
  const before = new FileSet(paths);
  const after = new FileSet(paths.map((p) => movedPath(p, moves)));
  return applyTextEdits(text, linkEdits(text, source, movedPath(source, moves), { before, after, moves }));
}

describe('links mended after a rename', () => {
  const rename: Move[] = [{ from: 'Manage vaults.md', to: 'Vaults.md', isFolder: false }];
  it.each([
    ['[[Manage vaults]]', '[[Vaults]]'],
    ['[[Manage vaults|shown]] and ![[Manage vaults#Part]]', '[[Vaults|shown]] and ![[Vaults#Part]]'],
    ['[[ Manage vaults ]]', '[[ Vaults ]]'],
    ['[[Manage vaults.md]]', '[[Vaults.md]]'],
    ['[[manage VAULTS]]', '[[Vaults]]'],
    ['[m](Manage%20vaults.md#top)', '[m](Vaults.md#top)'],
    ['[m](<Manage vaults.md>)', '[m](<Vaults.md>)'],
    ['[m](<Manage vaults.md> "Title")', '[m](<Vaults.md> "Title")'],
    ['[m](./Manage%20vaults.md)', '[m](Vaults.md)'],
    ['---\nup: "[[Manage vaults]]"\n---\ntext', '---\nup: "[[Vaults]]"\n---\ntext'],
    // Untouched: code, other notes, web links, a link that merely shares words.
    ['`[[Manage vaults]]` and\n```\n[[Manage vaults]]\n```', '`[[Manage vaults]]` and\n```\n[[Manage vaults]]\n```'],
    ['[[Index]] [x](https://a.b/Manage%20vaults.md) [[Manage vaults old]]', '[[Index]] [x](https://a.b/Manage%20vaults.md) [[Manage vaults old]]'],
  ])('%j', (text, expected) => {
    expect(mend(text, 'Index.md', rename)).toBe(expected);
  });

  it('writes a path when the new name is not unique, and keeps CRLF and the rest of the line', () => {
    const moves: Move[] = [{ from: 'Plain.md', to: 'Guide.md', isFolder: false }];
    const paths = ['Plain.md', 'Index.md', 'docs/Guide.md'];
    // From docs/, the bare name would lead to docs/Guide.md.
    expect(mend('a [[Plain]] b\r\nnext\r\n', 'docs/Other.md', moves, paths)).toBe('a [[/Guide]] b\r\nnext\r\n');
    expect(mend('[[Plain]]', 'Index.md', moves, paths)).toBe('[[Guide]]');
  });
});

describe('links mended after a move', () => {
  it.each([
    // A note moved into another folder: its relative links follow, links to it follow.
    ['Index.md', '[g](docs/Guide.md) ![s](docs/img/shot.png)', [{ from: 'Index.md', to: 'deep/Index.md', isFolder: false }], '[g](../docs/Guide.md) ![s](../docs/img/shot.png)'],
    ['Plain.md', '[i](Index.md) [[docs/Guide]]', [{ from: 'Index.md', to: 'deep/a/Index.md', isFolder: false }], '[i](deep/a/Index.md) [[docs/Guide]]'],
    // A folder renamed: path links into it follow, bare names stay.
    ['Index.md', '[[docs/Guide]] [[Leaf]] ![](docs/img/shot.png) [d](<docs/Guide.md#Part 1>)', [{ from: 'docs', to: 'Manual', isFolder: true }],
      '[[Manual/Guide]] [[Leaf]] ![](Manual/img/shot.png) [d](<Manual/Guide.md#Part 1>)'],
    // A note inside the moved folder links out with "../".
    ['deep/a/b/Leaf.md', '[up](../../../Index.md)', [{ from: 'deep/a', to: 'x', isFolder: true }], '[up](../../Index.md)'],
    // A path with spaces goes into angle brackets unless percent escapes were used.
    ['Index.md', '[g](docs/Guide.md) [h](docs/Guide%2Emd)', [{ from: 'docs', to: 'My docs', isFolder: true }], '[g](<My docs/Guide.md>) [h](My%20docs/Guide.md)'],
  ] as [string, string, Move[], string][])('%s: %j', (source, text, moves, expected) => {
    expect(mend(text, source, moves)).toBe(expected);
  });

  it('mends a link that a file moved in next to it would otherwise capture', () => {
    const paths = ['Guide.md', 'x/Guide.md', 'docs/Note.md'];
    const moves: Move[] = [{ from: 'x/Guide.md', to: 'docs/Guide.md', isFolder: false }];
    // [[Guide]] from docs/ meant the root note; after the move the nearer docs/Guide.md would win.
    expect(mend('[[Guide]]', 'docs/Note.md', moves, paths)).toBe('[[/Guide]]');
  });
});

describe('helpers', () => {
  it.each([
    ['a/b/n.md', 'a/c/t.md', '../c/t.md'], ['n.md', 'a/t.md', 'a/t.md'], ['a/n.md', 't.md', '../t.md'], ['a/n.md', 'a/t.md', 't.md'],
  ])('relativePath %s → %s', (from, to, expected) => expect(relativePath(from, to)).toBe(expected));

  it('names every moved item plainly and escaped', () => {
    expect(linkNeedles([{ from: 'a/Manage vaults.md', to: 'b.md', isFolder: false }, { from: 'docs', to: 'd', isFolder: true }]))
      .toEqual(['Manage vaults', 'Manage%20vaults', 'docs']);
  });
});
