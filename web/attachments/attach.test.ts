import { describe, expect, it, vi } from 'vitest';
import { MemoryWorkspace } from '../fileops/test-support';
import { attachmentLinks, dropInsertion, fileUrlLink, type AttachHost } from './attach';
import { treeItemLink } from './links';

function host(over: Partial<AttachHost> = {}): AttachHost & { ws: MemoryWorkspace } {
  const ws = new MemoryWorkspace();
  return {
    ws,
    workspace: ws,
    docPath: 'notes/Plan.md',
    folder: 'notes/assets',
    insideWorkspace: (path) => (path.startsWith('/ws/') ? path.slice(4) : null),
    readOutside: async (path) => new Blob([path]),
    knownNames: () => new Map([['Plan.md', 1], ['dup.pdf', 2], ['taken.pdf', 1]]),
    askOutside: vi.fn(async () => 'copy' as const),
    setting: 'ask',
    uniquePath: async (folder, name) => {
      let n = 1;
      let path = `${folder}/${name}`;
      while (ws.files.has(path)) path = `${folder}/${name.replace('.', ` ${++n}.`)}`;
      return path;
    },
    error: vi.fn(),
    ...over,
  };
}

describe('attaching files', () => {
  it('links workspace files, copies outside documents after one question, and links other files by URL', async () => {
    const h = host();
    const links = await attachmentLinks(h, { paths: ['/ws/docs/dup.pdf', '/ws/a/Plan.md', '/home/me/a.pdf', '/home/me/b.pdf', '/home/me/tool.exe', '/home/me/taken.pdf'] });
    expect(links).toEqual(['[[../docs/dup.pdf]]', '[[Plan.md]]', '[[a.pdf]]', '[[b.pdf]]', '[tool.exe](file:///home/me/tool.exe)', '[[assets/taken.pdf]]']);
    expect(h.askOutside).toHaveBeenCalledTimes(1);
    expect([...h.ws.files.keys()].sort()).toEqual(['notes/assets/a.pdf', 'notes/assets/b.pdf', 'notes/assets/taken.pdf']);
  });

  it('stores received files under a safe base name inside the attachment folder', async () => {
    const h = host({ setting: 'copy' });
    const files = ['../../../.bashrc', '..\\..\\evil.pdf', 'a\u0000b.pdf', '...'].map((name) => new File(['x'], name));
    const links = await attachmentLinks(h, { files, paths: ['/home/me/.hidden.pdf'] });
    expect([...h.ws.files.keys()].sort()).toEqual(['notes/assets/ab.pdf', 'notes/assets/bashrc', 'notes/assets/evil.pdf', 'notes/assets/file', 'notes/assets/hidden.pdf']);
    expect(links).toHaveLength(5);
  });

  it('uses the path for a name given twice in one call, links for "link", and stops on cancel', async () => {
    const h = host({ setting: 'copy' });
    expect(await attachmentLinks(h, { paths: ['/x/r.pdf', '/y/r.pdf'] })).toEqual(['[[r.pdf]]', '[[r 2.pdf]]']);
    expect(await attachmentLinks(h, { paths: ['/ws/a/x.pdf', '/ws/notes/b/x.pdf'] })).toEqual(['[[x.pdf]]', '[[b/x.pdf]]']);
    expect(await attachmentLinks(host({ setting: 'link' }), { paths: ['/x/r.pdf'] })).toEqual(['[r.pdf](file:///x/r.pdf)']);
    expect(await attachmentLinks(host({ askOutside: async () => null }), { paths: ['/x/r.pdf'] })).toBeNull();
  });

  it('reports a failed file and goes on with the others', async () => {
    const h = host({ setting: 'copy', readOutside: async (path) => (path.includes('bad') ? Promise.reject(new Error('gone')) : new Blob(['x'])) });
    expect(await attachmentLinks(h, { paths: ['/x/bad.pdf', '/x/good.pdf'], files: [new File(['f'], 'f.txt')] })).toEqual(['[[good.pdf]]', '[[f.txt]]']);
    expect(h.error).toHaveBeenCalledTimes(1);
  });

  it('copies outside files path to path when the workspace can, never reading them into the page', async () => {
    const copied: [string, string][] = [];
    const readOutside = vi.fn(async () => new Blob(['x']));
    const h = host({ setting: 'copy', readOutside, copyOutside: async (from, to) => void copied.push([from, to]) });
    expect(await attachmentLinks(h, { paths: ['/home/me/big.mkv', '/home/me/r.pdf'] })).toEqual(['[[big.mkv]]', '[[r.pdf]]']);
    expect(copied).toEqual([['/home/me/big.mkv', 'notes/assets/big.mkv'], ['/home/me/r.pdf', 'notes/assets/r.pdf']]);
    expect(readOutside).not.toHaveBeenCalled();
  });

  it('escapes file URL links', () => {
    expect(fileUrlLink('C:\\Users\\me\\a]b #1.pdf')).toBe('[a\\]b #1.pdf](file:///C%3A/Users/me/a%5Db%20%231.pdf)');
    expect(fileUrlLink('/home/me/报告 (1).docx')).toBe('[报告 (1).docx](file:///home/me/%E6%8A%A5%E5%91%8A%20(1).docx)');
  });

  it('puts dropped links after a line with text, else in place', () => {
    expect(dropInsertion('text', 10, 8, 'L')).toEqual({ from: 10, insert: '\nL' });
    expect(dropInsertion('  ', 10, 8, 'L')).toEqual({ from: 8, insert: 'L' });
  });
});

describe('links of dropped tree items', () => {
  it.each([
    ['notes/pics/a b.png', 'image', 'wikilink', true, '![[a b.png]]'],
    ['notes/pics/a b.png', 'image', 'wikilink', false, '![[notes/pics/a b.png]]'],
    ['other/a (1).png', 'image', 'markdown', true, '![](../other/a%20%281%29.png)'],
    ['notes/sub/Idea.md', 'note', 'wikilink', true, '[[sub/Idea]]'],
    ['top/Idea.md', 'note', 'wikilink', true, '[[top/Idea]]'],
    ['top/My Idea.md', 'note', 'markdown', true, '[My Idea](../top/My%20Idea.md)'],
    ['notes/r.pdf', 'file', 'wikilink', false, '[[notes/r.pdf]]'],
    ['notes/r.pdf', 'file', 'markdown', true, '[r.pdf](r.pdf)'],
  ] as const)('%s (%s, %s, unique %s) → %s', (path, kind, format, unique, expected) => {
    expect(treeItemLink(path, kind, 'notes/Plan.md', format, unique)).toBe(expected);
  });
});
