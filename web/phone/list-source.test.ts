import { describe, expect, it } from 'vitest';
import type { TreeNode } from '../workspace/types';
import { folderAt, folderEntries, imageCandidates, listQuery, markedPieces, markTerms, matchingBlock, noteMatches, notePreview } from './list-source';

const tree: TreeNode = {
  name: 'ws', path: '', kind: 'directory', children: [
    { name: 'j', path: 'j', kind: 'directory', children: [
      { name: '.trash', path: 'j/.trash', kind: 'directory', children: [] },
      { name: 'node_modules', path: 'j/node_modules', kind: 'directory', children: [] },
      { name: 'sub', path: 'j/sub', kind: 'directory', children: [] },
      { name: 'a.MD', path: 'j/a.MD', kind: 'file' },
      { name: 'pic.png', path: 'j/pic.png', kind: 'file' },
      { name: 'data.json', path: 'j/data.json', kind: 'file' },
    ] },
    { name: 'assets', path: 'assets', kind: 'directory', children: [{ name: 'x.png', path: 'assets/x.png', kind: 'file' }] },
  ],
};

describe('list entries', () => {
  it('lists visible folders, notes and images of a folder, and finds nested folders', () => {
    const entries = folderEntries(folderAt(tree, 'j')!);
    expect(entries.folders.map((f) => f.name)).toEqual(['sub']);
    expect(entries.files.map((f) => f.name)).toEqual(['a.MD', 'pic.png']);
    expect(folderAt(tree, 'j/sub')?.path).toBe('j/sub');
    expect(folderAt(tree, 'missing')).toBeNull();
  });

  it('previews a note: first heading, plain excerpt without front matter or code, first image', () => {
    const preview = notePreview('---\ntitle: x\n---\n```\ncode\n```\nSee **bold** [link](u) and [[Page|alias]].\n\n## Second\n\n- item\n![p](<img/a b.png>)');
    expect(preview).toEqual({ title: 'Second', excerpt: 'See bold link and alias. item', image: 'img/a b.png' });
    expect(notePreview('![[shot.png|200]]').image).toBe('shot.png');
  });

  it.each([
    ['a tilde fence holding a backtick line', '~~~\n```\ncode\n~~~\n# Title\ntext', 'Title', 'text'],
    ['front matter closed by "..."', '---\na: 1\n...\n# Title\ntext', 'Title', 'text'],
    ['four spaces of indent open no fence', '    ```\n# Title\ntext', 'Title', 'text'],
  ])('reads code and front matter as the editor does: %s', (_name, text, title, excerpt) => {
    expect(notePreview(text)).toMatchObject({ title, excerpt });
  });

  it('looks images up beside the note, from the root, then by name anywhere', () => {
    const files = new Map([['j/pic.png', 1], ['assets/x.png', 1]]);
    expect(imageCandidates('j/a.md', 'pic.png', files)).toEqual(['j/pic.png']);
    expect(imageCandidates('j/a.md', '/assets/x.png', files)).toEqual(['assets/x.png']);
    expect(imageCandidates('j/a.md', '../../elsewhere/x.png', files)).toEqual(['assets/x.png']);
    expect(imageCandidates('j/a.md', 'none.png', files)).toEqual([]);
  });
});

describe('list search', () => {
  const alternatives = listQuery('river -rain | 山')!;
  it.each([
    ['a walk by the river', true],
    ['river in the rain', false],
    ['青山', true],
    ['nothing here', false],
  ])('"%s" matches: %s', (text, expected) => {
    expect(noteMatches('n.md', text, alternatives)).toBe(expected);
  });

  it('marks the terms, not the excluded words, and finds the first block with one', () => {
    expect(markTerms(alternatives)).toEqual(['river', '山']);
    expect(markedPieces('River and river', ['river'])).toEqual([{ text: 'River', mark: true }, { text: ' and ', mark: false }, { text: 'river', mark: true }]);
    expect(matchingBlock('# Title\n\nfirst para\n\nthe *river* bend\n', ['river'])).toBe('the river bend');
    expect(listQuery('  -only ')).toBeNull();
  });
});
