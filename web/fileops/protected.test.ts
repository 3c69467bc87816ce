import { describe, expect, it } from 'vitest';
import { setFrontMatterField } from './front-matter';
import { embeddedImages } from './install';
import { BUILTIN_DOC_PATHS, isBuiltinDocPath, isProtectedDoc, isProtectedPath, isReadonlyMarked, isReadonlyValue, withoutReadonlyLines } from './protected';

describe('built-in documents', () => {
  it('are thirty distinct manual, plugin and developer pages', () => {
    expect(new Set(BUILTIN_DOC_PATHS).size).toBe(30);
    expect(isBuiltinDocPath('Velk Guides/手册/start.md')).toBe(true);
    expect(isBuiltinDocPath('Velk Guides/手册/plugins/drawio.md')).toBe(true);
    expect(isBuiltinDocPath('Velk Guides/开发者文档/PLUGIN-SDK.md')).toBe(true);
    expect(isBuiltinDocPath('Velk Guides/示例/开始.md')).toBe(false);
    expect(isBuiltinDocPath('velk guides/手册/start.md')).toBe(false);
  });

  it.each([
    ['Velk Guides', true],
    ['Velk Guides/手册', true],
    ['Velk Guides/手册/plugins', true],
    ['Velk Guides/开发者文档', true],
    ['Velk Guides/示例', false],
    ['Velk Guides/手册/assets', false],
    ['Velk', false],
    ['', false],
  ])('%j is protected: %s', (path, expected) => {
    expect(isProtectedPath(path)).toBe(expected);
  });

  it('protects a workspace note by its path in any workspace, not an attachment', () => {
    expect(isProtectedDoc({ location: { kind: 'workspace', workspaceId: 'desktop:home/me', path: 'Velk Guides/手册/start.md' } })).toBe(true);
    expect(isProtectedDoc({ location: { kind: 'attachment', workspaceId: 'library', path: 'Velk Guides/手册/start.md' } })).toBe(false);
  });
});

describe('the front-matter lock', () => {
  it.each([
    [true, true], [1, true], ['Yes ', true], [' ON', true], ['1', true], [false, false], [0, false], ['no', false], [null, false],
  ])('index value %j locks: %s', (value, expected) => {
    expect(isReadonlyValue(value)).toBe(expected);
  });

  it('unlocking blanks every readonly line of the front matter only', () => {
    const text = '---\ntitle: a\nreadonly: true\nReadOnly: yes\n---\nreadonly: true\n';
    const unlocked = withoutReadonlyLines(text);
    expect(unlocked).toBe('---\ntitle: a\n\n\n---\nreadonly: true\n');
    expect(isReadonlyMarked(unlocked)).toBe(false);
    expect(withoutReadonlyLines('plain')).toBe('plain');
    // Front matter closed by "..." ends there; the body keeps its text.
    expect(withoutReadonlyLines('---\nreadonly: true\n...\nreadonly: true\n')).toBe('---\n\n...\nreadonly: true\n');
    expect(withoutReadonlyLines('---\nreadonly: true\n')).toBe('---\nreadonly: true\n');
  });
});

describe('images copied with an editable copy', () => {
  it('takes relative embeds and images, never schemes, absolute paths or ".." segments', () => {
    const text = [
      '![shot](assets/01-empty.png "Empty")',
      '![[assets/02-writing.png|300]]',
      '![web](https://example.com/a.png)',
      '![abs](/etc/a.png)',
      '![up](../secret.png)',
      '![sneaky](assets/../../secret.png)',
      '![doc](assets/file.pdf)',
      '![enc](assets/My%20Shot.jpg)',
    ].join('\n');
    expect(embeddedImages(text).sort()).toEqual(['assets/01-empty.png', 'assets/02-writing.png', 'assets/My Shot.jpg']);
  });
});

describe('the title kept in step with a renamed note', () => {
  it('replaces an existing property only, quoting where YAML needs it', () => {
    expect(setFrontMatterField('---\nTitle: old\ntags: [a]\n---\nbody', 'title', 'New name')).toBe('---\nTitle: New name\ntags: [a]\n---\nbody');
    expect(setFrontMatterField('---\r\ntitle: old\r\n---\r\n', 'title', 'a: b')).toBe('---\r\ntitle: "a: b"\r\n---\r\n');
    expect(setFrontMatterField('---\ntitle: old\n---\n', 'title', 'true')).toBe('---\ntitle: "true"\n---\n');
    expect(setFrontMatterField('---\ntags: x\n---\ntitle: body\n', 'title', 'x')).toBeNull();
    expect(setFrontMatterField('no front matter', 'title', 'x')).toBeNull();
    // A rename never writes into the body: front matter closed by "..." ends there, an unclosed one is none.
    expect(setFrontMatterField('---\ntags: x\n...\ntitle: body\n', 'title', 'x')).toBeNull();
    expect(setFrontMatterField('---\ntags: x\n\ntitle: body\n', 'title', 'x')).toBeNull();
  });

  it('leaves every other byte of the note as it was', () => {
    const note = '---\r\n# kept\r\ntags:  [ a,b ]   # spaced\r\ntitle: old\r\ndate: 2024-01-05\r\n---\r\nbody \r\n';
    expect(setFrontMatterField(note, 'title', 'C++ notes')).toBe(note.replace('title: old', 'title: C++ notes'));
  });
});
