import { beforeEach, describe, expect, it } from 'vitest';
import { MemoryWorkspace } from './test-support';
import { Trash, TRASH_INDEX, trashNotUsedText } from './trash';

let ws: MemoryWorkspace;
let clock = 1_700_000_000_000;
const trashOf = (complete = true) => new Trash(ws, { list: ws.list(complete), completeListing: complete, now: () => clock++, random: () => 0.5 });

beforeEach(() => {
  ws = new MemoryWorkspace();
  ws.put('notes/a.md', '# a');
  ws.put('notes/deep/b.bin', new Uint8Array([0, 255, 1]));
  ws.put('notes/.hidden/c.json', '{}');
  ws.put('top.md', 'top');
});

describe('moving into the trash', () => {
  it('keeps a folder whole under .trash/<id>/<name> and indexes it newest first', async () => {
    const before = ws.snapshot('notes');
    const trash = trashOf();
    const file = await trash.moveToTrash('top.md');
    const folder = await trash.moveToTrash('notes', true);
    expect(await ws.exists('notes')).toBe(false);
    expect(ws.text(`.trash/${file!.id}/top.md/top.md`)).toBe('top');
    expect(ws.files.get(`.trash/${folder!.id}/notes/deep/b.bin`)).toEqual(new Uint8Array([0, 255, 1]));
    const index = JSON.parse(ws.text(TRASH_INDEX)!);
    expect(ws.text(TRASH_INDEX)).toContain('\n  {\n    "id"');
    expect(index.map((item: { name: string }) => item.name)).toEqual(['notes', 'top.md']);
    expect(Object.keys(index[0])).toEqual(['id', 'name', 'originalPath', 'deletedAt', 'kind', 'files', 'size']);
    expect(index[0]).toMatchObject({ kind: 'directory', originalPath: 'notes', size: 3 + 3 + 2 });
    expect(index[0].files.sort()).toEqual(['.hidden/c.json', 'a.md', 'deep/b.bin']);
    expect(index[1]).toMatchObject({ kind: 'file', files: ['top.md'], size: 3 });
    expect(index[0].id).toMatch(/^\d+-[0-9a-z]{5}$/);

    expect(await trash.restore(folder!.id)).toBe('notes');
    expect(ws.snapshot('notes')).toEqual(before);
    expect(await ws.exists(`.trash/${folder!.id}`)).toBe(false);
    expect((await trash.items()).map((item) => item.name)).toEqual(['top.md']);
  });

  it('answers null for a path that is not there', async () => {
    expect(await trashOf().moveToTrash('missing.md')).toBeNull();
  });

  it('copies the complete listing where the rename fails, and checks it before removing', async () => {
    const before = ws.snapshot('notes');
    ws.failRename = () => true;
    const item = await trashOf().moveToTrash('notes', true);
    expect(await ws.exists('notes')).toBe(false);
    ws.failRename = (from) => from.startsWith('.trash');
    await trashOf().restore(item!.id);
    expect(ws.snapshot('notes')).toEqual(before);
  });

  it('leaves a folder in place when only an incomplete listing could copy it', async () => {
    ws.failRename = () => true;
    await expect(trashOf(false).moveToTrash('notes', true)).rejects.toThrow(/cross-device/);
    expect(ws.text('notes/.hidden/c.json')).toBe('{}');
    expect(await trashOf(false).items()).toEqual([]);
  });

  it('reports an unreadable file and removes nothing', async () => {
    ws.failRename = () => true;
    ws.unreadable.add('notes/deep/b.bin');
    await expect(trashOf().moveToTrash('notes', true)).rejects.toThrow(/notes\/deep\/b\.bin/);
    expect(ws.snapshot('notes')).toHaveLength(3);
    expect([...ws.folders].some((folder) => folder.startsWith('.trash/'))).toBe(false);
  });

  it('puts the item back when the index cannot be written', async () => {
    ws.failWrite = (path) => path === TRASH_INDEX;
    await expect(trashOf().moveToTrash('top.md')).rejects.toThrow(/Permission denied/);
    expect(ws.text('top.md')).toBe('top');
  });

  it('refuses the trash itself and ignores index rows that point outside the workspace', async () => {
    const item = await trashOf().moveToTrash('top.md');
    await expect(trashOf().moveToTrash('.trash')).rejects.toThrow(/cannot be moved/);
    const index = JSON.parse(ws.text(TRASH_INDEX)!);
    index[0].originalPath = '../../outside.md';
    ws.put(TRASH_INDEX, JSON.stringify(index));
    expect(await trashOf().restore(item!.id)).toBe('top.md');
    expect([...ws.files.keys()].some((path) => path.includes('outside'))).toBe(false);
  });

  it('uses no trash folder that is a link or lies elsewhere, and says so', async () => {
    // What the desktop answers for `.trash -> /outside`: something other than a real folder.
    const item = await trashOf().moveToTrash('top.md');
    const linked = new Trash(ws, { list: ws.list(), folderState: async () => 'elsewhere', now: () => clock++ });
    const before = ws.snapshot();
    const writes = [...ws.files.keys()].length;
    await expect(linked.items()).rejects.toThrow(trashNotUsedText());
    await expect(linked.moveToTrash('notes/a.md')).rejects.toThrow(trashNotUsedText());
    await expect(linked.restore(item!.id)).rejects.toThrow(trashNotUsedText());
    await expect(linked.deleteItem(item!.id)).rejects.toThrow(trashNotUsedText());
    await expect(linked.empty()).rejects.toThrow(trashNotUsedText());
    expect(ws.snapshot()).toEqual(before);
    expect([...ws.files.keys()]).toHaveLength(writes);
    expect(ws.text(`.trash/${item!.id}/top.md/top.md`)).toBe('top');
    // A trash folder that could not be made (a link that leads nowhere) is refused too.
    const dangling = new Trash(ws, { list: ws.list(), folderState: async () => 'missing' });
    expect(await dangling.items()).toEqual([]);
    await expect(dangling.moveToTrash('notes/a.md')).rejects.toThrow(trashNotUsedText());
    expect(ws.text('notes/a.md')).toBe('# a');
  });

  it('still lists an item whose index row was lost', async () => {
    const item = await trashOf().moveToTrash('top.md');
    ws.put(TRASH_INDEX, 'not json');
    const listed = await trashOf().items();
    expect(listed).toMatchObject([{ id: item!.id, name: 'top.md', kind: 'directory' }]);
    expect(await trashOf().restore(item!.id)).toBe('top.md');
  });
});

describe('restoring', () => {
  it('never overwrites: a taken former path gets a numbered name', async () => {
    const trash = trashOf();
    const first = await trash.moveToTrash('top.md');
    ws.put('top.md', 'new');
    const second = await trash.moveToTrash('top.md');
    ws.put('top.md', 'newest');
    expect(await trash.restore(first!.id)).toBe('top (恢复 1).md');
    expect(await trash.restore(second!.id)).toBe('top (恢复 2).md');
    expect([ws.text('top.md'), ws.text('top (恢复 1).md'), ws.text('top (恢复 2).md')]).toEqual(['newest', 'top', 'new']);
  });

  it('fails for a kept item whose files are gone, and recreates missing parent folders', async () => {
    const trash = trashOf();
    const gone = await trash.moveToTrash('top.md');
    await ws.remove(`.trash/${gone!.id}/top.md`);
    await expect(trash.restore(gone!.id)).rejects.toThrow('Trash item is missing: top.md');
    const deep = await trash.moveToTrash('notes/deep/b.bin');
    await ws.remove('notes');
    expect(await trash.restore(deep!.id)).toBe('notes/deep/b.bin');
    expect(ws.files.get('notes/deep/b.bin')).toEqual(new Uint8Array([0, 255, 1]));
  });

  it('deletes one item or empties everything', async () => {
    const trash = trashOf();
    const a = await trash.moveToTrash('top.md');
    await trash.moveToTrash('notes');
    await trash.deleteItem(a!.id);
    expect((await trash.items()).map((item) => item.name)).toEqual(['notes']);
    await trash.empty();
    expect(await trash.items()).toEqual([]);
    expect(ws.text(TRASH_INDEX)!.trim()).toBe('[]');
    expect([...ws.files.keys()].filter((path) => path.startsWith('.trash/') && path !== TRASH_INDEX)).toEqual([]);
  });
});
