import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DocumentManager, type OpenDocument } from '../documents';
import { DocumentHistory, HISTORY_PREFIX } from '../documents/history';
import { memoryStore } from '../documents/test-support';
import { FavoritesStore } from './favorites';
import { FileOperations, type FileOpsHost } from './operations';
import { RecentList } from './recent';
import { MemoryWorkspace } from './test-support';

type Toast = { message: string; kind?: string | undefined; undo?: (() => void) | undefined };

let ws: MemoryWorkspace;
let docs: DocumentManager;
let ops: FileOperations;
let toasts: Toast[];
let errors: unknown[];
let confirms: string[];
let historyStore: ReturnType<typeof memoryStore>;

beforeEach(() => {
  ws = new MemoryWorkspace('w', 'Notes');
  historyStore = memoryStore();
  docs = new DocumentManager({
    store: memoryStore(),
    history: new DocumentHistory({ store: historyStore }),
    library: new MemoryWorkspace('library', 'Library'),
    events: new EventTarget(),
    folderHandles: async () => [],
  });
  docs.workspaces.set(ws.id, ws);
  toasts = [];
  errors = [];
  confirms = [];
  const favoriteFile = { text: '' };
  const host: FileOpsHost = {
    docs,
    events: new EventTarget(),
    recent: new RecentList(memoryStore()),
    favorites: new FavoritesStore({ readKv: async () => undefined, writeKv: async (text) => void (favoriteFile.text = text) }),
    toast: (message, options) => void toasts.push({ message, kind: options?.kind, undo: options?.action?.run }),
    error: (error) => void errors.push(error),
    confirm: async (title, message) => {
      confirms.push(`${title}\n${message}`);
      return true;
    },
    prompt: async () => null,
    stash: () => {},
    isDirty: (doc) => doc.text !== doc.savedText,
    save: async (doc) => {
      await docs.save(doc);
      return true;
    },
    closeDocuments: async (list) => {
      for (const doc of list) await docs.close(doc);
    },
    redraw: () => {},
    refreshTree: () => {},
    lister: (workspace) => (workspace === ws ? { list: ws.list(), complete: true } : null),
    insideWorkspace: async (_workspace, folder) => !folder.startsWith('linked'),
    prefs: () => ({ syncTitleOnRename: true, nameFields: 'title' }),
  };
  ops = new FileOperations(host);
  ws.put('notes/a.md', '# a');
  ws.put('notes/sub/b.md', '# b');
  ws.put('Plan.md', 'plan');
  ws.put('x.md', 'x');
});

const open = (path: string): Promise<OpenDocument> => docs.openLocation({ kind: 'workspace', workspaceId: 'w', path });
const paths = () => docs.docs.map((doc) => (doc.location as { path: string }).path);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('rename', () => {
  it('carries open tabs, history, recent entries and favourites of everything below a folder', async () => {
    await open('notes/sub/b.md');
    await docs.history.capture('w:notes/sub/b.md', 'older b', 'save');
    ops.host.recent.addFile('w', 'notes/sub/b.md', 'b.md');
    await ops.host.favorites.add({ workspaceId: 'w', workspaceName: 'Notes', path: 'notes/a.md', name: 'a.md', addedAt: 1 });

    expect(await ops.renamePathTo('w', 'notes', 'papers', true)).toBe(true);

    expect(ws.text('papers/sub/b.md')).toBe('# b');
    expect(paths()).toEqual(['papers/sub/b.md']);
    expect(docs.docs[0]!.name).toBe('b.md');
    expect(await historyStore.keys(HISTORY_PREFIX)).toEqual([`${HISTORY_PREFIX}w:papers/sub/b.md`]);
    expect(ops.host.recent.items.map((item) => item.path)).toEqual(['papers/sub/b.md']);
    expect(ops.host.favorites.items.map((item) => item.path)).toEqual(['papers/a.md']);
  });

  it('saves an unsaved open note before renaming it, keeping the extension', async () => {
    const doc = await open('x.md');
    doc.text = 'edited';
    expect(await ops.renamePathTo('w', 'x.md', 'y', false)).toBe(true);
    expect(ws.text('y.md')).toBe('edited');
    expect(paths()).toEqual(['y.md']);
  });

  it('keeps an existing title property in step with the new name, open or not', async () => {
    ws.put('t.md', '---\ntitle: t\n---\nbody');
    ws.put('u.md', '---\ntags: a\n---\nbody');
    const doc = await open('t.md');
    expect(await ops.renamePathTo('w', 't.md', 'Trip plan', false)).toBe(true);
    expect([ws.text('Trip plan.md'), doc.text]).toEqual(['---\ntitle: Trip plan\n---\nbody', '---\ntitle: Trip plan\n---\nbody']);
    expect(await ops.renamePathTo('w', 'u.md', 'v', false)).toBe(true);
    expect(ws.text('v.md')).toBe('---\ntags: a\n---\nbody');
  });

  it.each([
    ['x/y', "Names can't contain slashes."],
    ['a\u0000b', "Names can't contain the NUL character."],
    ['..', '“..” is not a valid name.'],
    ['Plan', '“Plan.md” already exists.'],
  ])('refuses %j', async (typed, message) => {
    expect(await ops.renamePathTo('w', 'x.md', typed, false)).toBe(false);
    expect(toasts.map((t) => t.message)).toEqual([message]);
    expect(ws.text('x.md')).toBe('x');
  });

  it('allows a change of letter case only, and refuses built-in documents', async () => {
    expect(await ops.renamePathTo('w', 'Plan.md', 'plan.md', false)).toBe(true);
    expect(ws.text('plan.md')).toBe('plan');
    ws.put('Velk Guides/手册/start.md', 'manual');
    expect(await ops.renamePathTo('w', 'Velk Guides', 'Mine', true)).toBe(false);
    // The notice reads as the table has it in both interface languages.
    expect(toasts[0]!.message).toBe('官方文档为只读；需要改动请先复制一份可编辑副本。');
    expect(ws.text('Velk Guides/手册/start.md')).toBe('manual');
  });
});

describe('move and copy', () => {
  it('refuses a folder into itself, skips items already there, refuses clashes, and moves the rest', async () => {
    expect(await ops.moveItemsTo('w', [{ path: 'notes', isFolder: true }], 'notes/sub')).toEqual([]);
    expect(toasts.pop()!.message).toBe("A folder can't be moved inside itself.");
    expect(await ops.moveItemsTo('w', [{ path: 'notes/a.md' }], 'notes')).toEqual([]);
    ws.put('notes/x.md', 'other x');
    expect(await ops.moveItemsTo('w', [{ path: 'x.md' }, { path: 'Plan.md' }], 'notes')).toEqual([]);
    expect(toasts.pop()!.message).toBe('The destination already contains: x.md');
    expect((await ops.moveItemsTo('w', [{ path: 'notes/a.md' }, { path: 'notes/sub/b.md' }, { path: 'Plan.md' }], '')).map((m) => m.to)).toEqual(['a.md', 'b.md']);
    expect(ws.text('a.md')).toBe('# a');
  });

  it('moves a note and its image folder, both selected, without failing on the folder the note took along', async () => {
    ws.put('Trip.md', 'trip');
    ws.put('Trip.assets/a.png', 'A');
    (ops as unknown as { host: FileOpsHost }).host.renameWithLinks = () => async (_id, from, to) => {
      await ws.rename(from, to);
      if (from.endsWith('.md')) await ws.rename(from.replace(/\.md$/, '.assets'), to.replace(/\.md$/, '.assets'));
    };
    const moved = await ops.moveItemsTo('w', [{ path: 'Trip.md' }, { path: 'Trip.assets', isFolder: true }], 'notes');
    expect(moved.map((m) => m.to)).toEqual(['notes/Trip.md', 'notes/Trip.assets']);
    expect([ws.text('notes/Trip.md'), ws.text('notes/Trip.assets/a.png'), errors]).toEqual(['trip', 'A', []]);
  });

  it('copies under free names and copies a folder completely', async () => {
    expect((await ops.copyItemsTo('w', [{ path: 'Plan.md' }], '')).map((c) => c.to)).toEqual(['Plan copy.md']);
    expect((await ops.copyItemsTo('w', [{ path: 'Plan.md' }], '')).map((c) => c.to)).toEqual(['Plan copy 2.md']);
    ws.put('notes/.git/HEAD', 'ref');
    ws.put('notes/data.bin', new Uint8Array([9, 0, 9]));
    expect((await ops.copyItemsTo('w', [{ path: 'notes', kind: 'directory' }], '')).map((c) => c.to)).toEqual(['notes copy']);
    expect(ws.snapshot('notes copy')).toEqual(ws.snapshot('notes'));
    expect(await ops.copyItemsTo('w', [{ path: 'notes', isFolder: true }], 'notes/sub')).toEqual([]);
    expect(toasts.pop()!.message).toBe("A folder can't be copied inside itself.");
  });

  it('refuses destinations reached through a link that leads out of the workspace', async () => {
    ws.put('linked/inner/keep.md', 'k');
    expect(await ops.moveItemsTo('w', [{ path: 'x.md' }], 'linked/inner')).toEqual([]);
    expect(await ops.copyItemsTo('w', [{ path: 'x.md' }], 'linked')).toEqual([]);
    expect(await ops.createNewFile('w', 'linked')).toBeNull();
    expect(toasts.map((t) => t.message)).toEqual(['“linked/inner” is not inside the workspace', '“linked” is not inside the workspace', '“linked” is not inside the workspace']);
    expect([ws.text('x.md'), ws.text('linked/x.md'), ws.text('linked/Untitled.md')]).toEqual(['x', undefined, undefined]);
    const item = await ops.moveToTrash('w', 'linked/inner/keep.md');
    await expect(ops.restoreFromTrash('w', item!.id)).rejects.toThrow('“linked/inner” is not inside the workspace');
  });

  it('copies a folder whole or not at all, naming what it could not take', async () => {
    const before = ws.snapshot();
    // Listed but out of reach (a name that is not UTF-8): refused before anything is written.
    ws.put('notes/sub/caf\uFFFD.md', 'latin-1 name');
    ws.unreachable.add('notes/sub/caf\uFFFD.md');
    ws.put('notes/.cfg/x.md', 'hidden');
    expect(await ops.copyItemsTo('w', [{ path: 'notes', isFolder: true }], 'x-dest')).toEqual([]);
    expect(String(errors.pop())).toBe('Error: “notes” was not copied: it holds entries that cannot be copied: notes/sub/caf\uFFFD.md');
    expect(await ws.exists('x-dest/notes')).toBe(false);
    expect([...ws.folders].filter((folder) => folder.startsWith('x-dest/'))).toEqual([]);
    ws.files.delete('notes/sub/caf\uFFFD.md');
    // A file that fails while copying takes the partial copy away again.
    ws.unreadable.add('notes/sub/b.md');
    expect(await ops.copyItemsTo('w', [{ path: 'notes', isFolder: true }], 'x-dest')).toEqual([]);
    expect(String(errors.pop())).toBe('Error: “notes” was not copied: it holds entries that cannot be copied: notes/sub/b.md');
    expect(ws.snapshot('x-dest')).toEqual([]);
    expect(await ws.exists('x-dest/notes')).toBe(false);
    ws.unreadable.clear();
    // Everything readable: hidden folders come along.
    expect((await ops.copyItemsTo('w', [{ path: 'notes', isFolder: true }], 'x-dest')).map((c) => c.to)).toEqual(['x-dest/notes']);
    expect(ws.text('x-dest/notes/.cfg/x.md')).toBe('hidden');
    expect(ws.snapshot('x-dest/notes')).toEqual(ws.snapshot('notes'));
    expect(ws.snapshot().filter((line) => !line.startsWith('x-dest/') && !line.startsWith('notes/.cfg/'))).toEqual(before);
  });

  it('undoes a dragged move and a dragged copy', async () => {
    await ops.transferDraggedItems('w', [{ path: 'x.md' }], 'notes', false);
    expect(toasts.pop()!.message).toBe('Moved 1 item');
    await open('notes/x.md');
    const moved = toasts.length;
    await ops.transferDraggedItems('w', [{ path: 'Plan.md' }], 'notes', false);
    toasts[moved]!.undo!();
    await vi.waitFor(() => expect(ws.text('Plan.md')).toBe('plan'));
    await ops.transferDraggedItems('w', [{ path: 'notes/x.md' }, { path: 'Plan.md' }], 'notes/sub', true);
    const copied = toasts.pop()!;
    expect(copied.message).toBe('Copied 2 items');
    copied.undo!();
    await vi.waitFor(() => expect(ws.text('notes/sub/Plan.md')).toBeUndefined());
    expect(ws.text('notes/x.md')).toBe('x');
  });
});

describe('delete', () => {
  it('moves a folder with an unsaved open note to the trash, closes its tab, keeps the snapshot, and Undo brings it back', async () => {
    const doc = await open('notes/a.md');
    doc.text = '# a, unsaved';
    await open('x.md');
    expect(await ops.deletePath('w', 'notes', true)).toBe(true);
    expect(confirms[0]).toBe('Delete folder?\n“notes”\nThis folder and everything in it will be moved to the trash; you can restore it later.');
    expect(await ws.exists('notes')).toBe(false);
    expect(paths()).toEqual(['x.md']);
    const kept = await docs.history.list('w:notes/a.md');
    expect(kept.map((entry) => [entry.text, entry.reason])).toEqual([['# a, unsaved', 'delete']]);
    const moved = toasts.pop()!;
    expect(moved.message).toBe('Moved to the trash');
    moved.undo!();
    await vi.waitFor(() => expect(ws.text('notes/sub/b.md')).toBe('# b'));
    await flush();
    expect(toasts.pop()!.message).toBe('Put back: notes');
  });

  it('names the notes that reference a deleted attachment', async () => {
    ws.put('img/pic.png', new Uint8Array([1]));
    for (let i = 0; i < 7; i++) ws.put(`n${i}.md`, i % 2 ? '![](img/pic.png)' : '![[pic]]');
    ws.put('other.md', '[x](https://example.com/img/pic.png)');
    await ops.deletePath('w', 'img/pic.png', false);
    expect(confirms[0]).toBe('Delete file?\n“pic.png”\nThis file will be moved to the trash; you can restore it later.\n\n7 note(s) may reference it: n0.md, n1.md, n2.md, n3.md, n4.md and 2 more. Those references will break.');
  });

  it('refuses a selection holding a built-in document as a whole', async () => {
    ws.put('Velk Guides/开发者文档/README.md', 'dev');
    expect(await ops.deletePaths('w', [{ path: 'x.md' }, { path: 'Velk Guides', isFolder: true }])).toBe(false);
    expect(ws.text('x.md')).toBe('x');
    expect(confirms).toEqual([]);
  });

  it('says so when nothing was there', async () => {
    expect(await ops.deletePath('w', 'gone.md', false)).toBe(false);
    expect(toasts.pop()!.message).toBe('File not found');
  });
});
