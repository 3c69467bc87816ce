import { describe, expect, it } from 'vitest';

import {
  KNOWN_EXTENSIONS,
  OFFICE_EXTENSIONS,
  attachmentKind,
  baseName,
  desktopWorkspaceId,
  encodeLinkPath,
  extOf,
  hasHiddenFolder,
  hasHiddenSegment,
  IGNORED_NAMES,
  isIgnoredName,
  isAttachmentPath,
  isNotePath,
  isPreviewablePath,
  joinRelPath,
  mapWithLimit,
  newEntryPath,
  normalizeAbsPath,
  normalizeRelPath,
  parentPath,
  relativePath,
  resolveRelPath,
  stemOf,
  targetPath,
} from './paths';
import { compareNodes, type TreeNode } from './types';

describe('path helpers', () => {
  it.each([
    ['normalizeRelPath', () => normalizeRelPath('a\\b/./c/../d//'), 'a/b/d'],
    ['normalizeRelPath above the top', () => normalizeRelPath('../x'), 'x'],
    ['normalizeRelPath keeps ":"', () => normalizeRelPath('notes/10:30.md'), 'notes/10:30.md'],
    ['resolveRelPath', () => resolveRelPath('a/b', '../c/./d'), 'a/c/d'],
    ['resolveRelPath climbing out', () => resolveRelPath('a', '../../x'), null],
    ['normalizeAbsPath drive', () => normalizeAbsPath('C:\\Users\\me\\..\\notes'), 'C:/Users/notes'],
    ['normalizeAbsPath UNC', () => normalizeAbsPath('//server/share/x'), '//server/share/x'],
    ['normalizeAbsPath trailing slash', () => normalizeAbsPath('/home/u/'), '/home/u'],
    ['normalizeAbsPath ":" inside', () => normalizeAbsPath('/home/u/a:b/c'), '/home/u/a:b/c'],
    ['joinRelPath', () => joinRelPath('', 'a/', '', 'b.md'), 'a/b.md'],
    ['parentPath', () => parentPath('/home/u/n.md'), '/home/u'],
    ['parentPath of /a', () => parentPath('/a'), ''],
    ['parentPath of a name', () => parentPath('n.md'), ''],
    ['baseName', () => baseName('a\\b/c.md/'), 'c.md'],
    ['extOf dotfile', () => extOf('.bashrc'), ''],
    ['extOf upper case', () => extOf('dir.d/Photo.JPG'), '.jpg'],
    ['extOf none', () => extOf('README'), ''],
    ['stemOf', () => stemOf('Photo.JPG'), 'Photo'],
    ['stemOf two dots', () => stemOf('a.tar.gz'), 'a.tar'],
    ['hasHiddenFolder', () => hasHiddenFolder('.git/config'), true],
    ['hasHiddenFolder last only', () => hasHiddenFolder('a/.hidden.md'), false],
    ['hasHiddenSegment', () => hasHiddenSegment('a/.hidden.md'), true],
    ['relativePath', () => relativePath('notes/daily', 'assets/a.png'), '../../assets/a.png'],
    ['relativePath same', () => relativePath('a', 'a'), '.'],
    ['relativePath below', () => relativePath('a', 'a/b/c.md'), 'b/c.md'],
    ['encodeLinkPath', () => encodeLinkPath('my pics/a (1).png'), 'my%20pics/a%20(1).png'],
    ['encodeLinkPath plain', () => encodeLinkPath('a/b-c.png'), 'a/b-c.png'],
    ['encodeLinkPath angle', () => encodeLinkPath('x/<y>.md'), 'x/%3Cy%3E.md'],
  ])('%s', (_name, run, expected) => {
    expect(run()).toEqual(expected);
  });

  it('desktop ids keep the case of the folder on Linux', () => {
    expect(desktopWorkspaceId('/Home/U/Notes')).toBe('desktop:Home/U/Notes');
    expect(desktopWorkspaceId('/home/u/Notes/')).not.toBe(desktopWorkspaceId('/home/u/notes'));
    expect(desktopWorkspaceId('C:\\Users\\Me', true)).toBe('desktop:c:/users/me');
  });

  it('refuses changes that resolve to the workspace root and "." or ".." as new names', () => {
    for (const path of ['', '.', '/', 'a/..', './/']) expect(() => targetPath(path)).toThrow(/workspace folder itself/);
    expect(targetPath('a/../b.md')).toBe('b.md');
    expect(targetPath('10:30.md')).toBe('10:30.md');
    for (const path of ['a/.', 'a/..', '..', 'a/../']) expect(() => newEntryPath(path)).toThrow(/not a valid name/);
    expect(newEntryPath('a/b/')).toBe('a/b');
  });
});

describe('file types', () => {
  it.each([
    ['a.MD', { note: true, attachment: false, kind: null }],
    ['x.text', { note: true, attachment: false, kind: null }],
    ['p.Avif', { note: false, attachment: true, kind: 'image' }],
    ['d.pdf', { note: false, attachment: true, kind: 'pdf' }],
    ['w.docx', { note: false, attachment: true, kind: 'office' }],
    ['s.xlsb', { note: false, attachment: true, kind: 'office' }],
    ['page.htm', { note: false, attachment: true, kind: 'html' }],
    ['song.mp3', { note: false, attachment: false, kind: null }],
    ['.md', { note: false, attachment: false, kind: null }],
  ])('%s', (path, expected) => {
    expect({ note: isNotePath(path), attachment: isAttachmentPath(path), kind: attachmentKind(path) }).toEqual(expected);
  });

  it('has the sizes of the published sets', () => {
    expect(OFFICE_EXTENSIONS).toHaveLength(15);
    expect(OFFICE_EXTENSIONS).not.toContain('.docx');
    expect(KNOWN_EXTENSIONS.size).toBe(57);
    const listed = [...KNOWN_EXTENSIONS].filter((ext) => isNotePath(`x${ext}`) || isAttachmentPath(`x${ext}`));
    expect(listed).toHaveLength(36);
    expect(isPreviewablePath('a.pdf') && !isPreviewablePath('a.docx')).toBe(true);
  });
});

describe('tree order', () => {
  it('puts folders first and compares numbers and case like a person', () => {
    const node = (name: string, kind: TreeNode['kind'] = 'file'): TreeNode => ({ name, path: name, kind });
    const sorted = [node('Note 10'), node('b'), node('zeta', 'directory'), node('note 2'), node('Alpha', 'directory')]
      .sort(compareNodes)
      .map((n) => n.name);
    expect(sorted).toEqual(['Alpha', 'zeta', 'b', 'note 2', 'Note 10']);
  });
});

describe('mapWithLimit', () => {
  it('keeps input order and never runs more than the width at once', async () => {
    let running = 0;
    let peak = 0;
    const out = await mapWithLimit([5, 1, 4, 2, 3, 0], 2, async (n) => {
      running++;
      peak = Math.max(peak, running);
      await new Promise((r) => setTimeout(r, n));
      running--;
      return n * 10;
    });
    expect(out).toEqual([50, 10, 40, 20, 30, 0]);
    expect(peak).toBe(2);
    expect(await mapWithLimit([], 12, async () => 1)).toEqual([]);
  });

  it('fails with the first failure', async () => {
    await expect(mapWithLimit([1, 2], 12, async (n) => { if (n === 2) throw new Error('two'); return n; })).rejects.toThrow('two');
  });
});

describe('ignored names', () => {
  const nativeRules = import.meta.glob<string>('../../src/files/file_rules.h', { query: '?raw', import: 'default', eager: true });

  it('are the native file layer\'s list', () => {
    const [source] = Object.values(nativeRules);
    const list = /kIgnoredNames\[\]\s*=\s*\{([^}]*)\}/.exec(source)?.[1];
    expect(list, 'kIgnoredNames was not found').toBeDefined();
    expect([...list!.matchAll(/"([^"]*)"/g)].map((m) => m[1])).toEqual([...IGNORED_NAMES]);
  });

  it.each([
    ['.git', true],
    ['.', true],
    ['node_modules', true],
    ['__MACOSX', true],
    ['Node_Modules', false],
    ['', false],
    ['notes', false],
  ])('%j ignored: %s', (name, ignored) => {
    expect(isIgnoredName(name)).toBe(ignored);
  });
});
