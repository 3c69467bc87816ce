import { describe, expect, it, vi } from 'vitest';
import { compatFixture } from './test-support';
import type { TFile } from './vault';

describe('vault over a workspace', () => {
  it('creates, modifies, processes, renames and deletes through the workspace with events', async () => {
    const { app, workspace } = compatFixture({ 'notes/a.md': 'A' });
    const vault = app.vault;
    await vault.refresh();
    const events: string[] = [];
    for (const name of ['create', 'modify', 'delete', 'rename']) vault.on(name, (file: any, old?: any) => events.push(`${name} ${file.path}${old ? ` from ${old}` : ''}`));

    const made = await vault.create('new/deep/b.md', 'B');
    expect(workspace.files.get('new/deep/b.md')?.text).toBe('B');
    expect(vault.getAbstractFileByPath('new\\deep/./b.md')).toBe(made);
    expect(vault.getFolderByPath('new/deep')?.children).toContain(made);
    await expect(vault.create('new/deep/b.md', 'again')).rejects.toThrow('File already exists.');

    await vault.modify(made, 'B2');
    expect(await vault.process(made, (t) => t)).toBe('B2');
    expect(await vault.process(made, (t) => `${t}!`)).toBe('B2!');
    await vault.rename(made, 'c.md');
    expect([made.path, made.basename, workspace.files.has('c.md'), workspace.files.has('new/deep/b.md')]).toEqual(['c.md', 'c', true, false]);
    expect(vault.getFileByStem('C')).toBe(made);
    await vault.delete(made);
    expect(vault.getAbstractFileByPath('c.md')).toBeNull();
    expect(events.filter((e) => e !== 'create new' && e !== 'create new/deep')).toEqual([
      'create new/deep/b.md', 'modify new/deep/b.md', 'modify new/deep/b.md', 'rename c.md from new/deep/b.md', 'delete c.md',
    ]);
  });

  it('refresh reports changes on the same workspace only, and yields to a newer workspace', async () => {
    const fixture = compatFixture({ 'a.md': 'A', 'b.md': 'B' });
    const vault = fixture.app.vault;
    await vault.refresh();
    expect(vault.getMarkdownFiles().map((f) => f.path).sort()).toEqual(['a.md', 'b.md']);
    const events: string[] = [];
    for (const name of ['create', 'modify', 'delete']) vault.on(name, (f: any) => events.push(`${name} ${f.path}`));
    await fixture.workspace.writeText('a.md', 'A2');
    await fixture.workspace.remove('b.md');
    await fixture.workspace.writeText('c.md', 'C');
    await vault.refresh();
    expect(events.sort()).toEqual(['create c.md', 'delete b.md', 'modify a.md']);

    const controller = new AbortController();
    controller.abort();
    await expect(vault.refresh(controller.signal)).rejects.toThrow('Indexing aborted');

    const first = vault.refresh(undefined, fixture.workspace);
    const other = new (fixture.workspace.constructor as any)({ 'x.md': 'X' });
    const second = vault.refresh(undefined, other);
    await expect(first).rejects.toThrow('Workspace changed');
    await second;
    expect(vault.getFiles().map((f) => f.path)).toEqual(['x.md']);
  });

  it('the adapter fails with "vault not ready" without a workspace', async () => {
    const { app } = compatFixture({}, { workspace: () => null });
    await expect(app.vault.adapter.read('a.md')).rejects.toThrow('vault not ready');
    await expect(app.vault.create('a.md', '')).rejects.toThrow('vault not ready');
  });
});

describe('file manager', () => {
  it('links name a note by its base name only while no other note shares it', async () => {
    const { app } = compatFixture({ 'notes/a.md': '', 'notes/b.md': '', 'img/p.png': '' });
    await app.vault.refresh();
    const a = app.vault.getFileByPath('notes/a.md')!;
    const fm = app.fileManager;
    expect(fm.generateMarkdownLink(a, 'notes/b.md')).toBe('[[a]]');
    expect(fm.generateMarkdownLink(a, 'notes/b.md', '#Top', 'see')).toBe('[[a#Top|see]]');
    await app.vault.create('other/a.md', '');
    expect(fm.generateMarkdownLink(a, 'notes/b.md')).toBe('[[notes/a]]');
    app.vault.setConfig('useMarkdownLinks', true);
    const named = await app.vault.create('my notes/x (1).md', '');
    expect(fm.generateMarkdownLink(named, '', '#h')).toBe('[x (1)](my%20notes/x%20%281%29.md#h)');
    expect(app.metadataCache.fileToLinktext(a, '')).toBe('notes/a');
  });

  it('new notes take the first free name', async () => {
    const { app } = compatFixture({ 'd/Untitled.md': '', 'd/Untitled 1.md': '' });
    await app.vault.refresh();
    const folder = app.vault.getFolderByPath('d')!;
    expect((await app.fileManager.createNewMarkdownFile(folder, 'Untitled')).path).toBe('d/Untitled 2.md');
    expect((await app.fileManager.createNewMarkdownFile(null, 'Fresh', 'x')).path).toBe('Fresh.md');
  });

  const frontMatterCases: [string, string, (fm: Record<string, unknown>) => void, string][] = [
    ['adds a key to a note without a block', 'body\n', (fm) => { fm.tags = ['a']; }, '---\ntags:\n  - a\n---\nbody\n'],
    ['drops null keys and the block with the last key', '---\ntitle: T\n---\nbody\n', (fm) => { delete fm.title; }, 'body\n'],
    ['keeps other keys', '---\na: 1\nb: 2\n---\nbody', (fm) => { fm.b = null; }, '---\na: 1\n---\nbody'],
  ];
  it.each(frontMatterCases)('processFrontMatter %s', async (_name, before, change, after) => {
    const { app, workspace } = compatFixture({ 'n.md': before });
    await app.vault.refresh();
    await app.fileManager.processFrontMatter(app.vault.getFileByPath('n.md')!, change);
    expect(workspace.files.get('n.md')?.text).toBe(after);
  });

  it('processFrontMatter leaves a block that does not parse untouched', async () => {
    const text = '---\ntitle: [unclosed\nkeep: me\n---\nbody';
    const { app, workspace } = compatFixture({ 'n.md': text });
    await app.vault.refresh();
    const fn = vi.fn();
    await expect(app.fileManager.processFrontMatter(app.vault.getFileByPath('n.md') as TFile, fn)).rejects.toThrow(/does not parse/);
    expect(fn).not.toHaveBeenCalled();
    expect(workspace.files.get('n.md')?.text).toBe(text);
  });

  it('trashFile moves into the workspace trash instead of deleting', async () => {
    const trashed: string[] = [];
    const fixture = compatFixture({ 'a.md': 'A' }, { trash: async (path) => { trashed.push(path); await fixture.workspace.remove(path); } });
    await fixture.app.vault.refresh();
    const deleted: string[] = [];
    fixture.app.vault.on('delete', (f: any) => deleted.push(f.path));
    await fixture.app.fileManager.trashFile(fixture.app.vault.getFileByPath('a.md')!);
    expect(trashed).toEqual(['a.md']);
    expect(deleted).toEqual(['a.md']);
  });
});
