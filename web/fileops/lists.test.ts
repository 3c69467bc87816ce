import { describe, expect, it } from 'vitest';
import { memoryStore } from '../documents/test-support';
import { FavoritesStore, parseFavorites, type FavoriteItem } from './favorites';
import { RECENT_KEY, RecentList } from './recent';

describe('recent list', () => {
  it('keeps 30 files and 5 folders: the 31st file pushes out the oldest file, never a folder', async () => {
    const store = memoryStore();
    let t = 0;
    const recent = new RecentList(store, () => ++t);
    for (let i = 0; i < 6; i++) recent.addFolder(`w${i}`, `W${i}`);
    for (let i = 0; i < 31; i++) recent.addFile('w', `n${i}.md`, `n${i}.md`);
    const files = recent.items.filter((item) => item.kind === 'file');
    const folders = recent.items.filter((item) => item.kind === 'folder');
    expect(files).toHaveLength(30);
    expect(files[0]!.path).toBe('n30.md');
    expect(files.some((item) => item.path === 'n0.md')).toBe(false);
    expect(folders.map((item) => item.workspaceId)).toEqual(['w5', 'w4', 'w3', 'w2', 'w1']);
    const reloaded = new RecentList(store);
    await reloaded.load();
    expect(reloaded.items).toEqual(recent.items);
  });

  it('moves entries with a renamed folder, drops deleted ones, and dedups externals ignoring case', () => {
    const recent = new RecentList(memoryStore());
    recent.addFile('w', 'docs/a.md', 'a.md');
    recent.addFile('w', 'docsx.md', 'docsx.md');
    recent.addExternal('/tmp/X.md', 'X.md');
    recent.addExternal('/tmp/x.md', 'x.md');
    recent.rename('w', 'docs', 'papers');
    expect(recent.items.map((item) => item.path)).toEqual(['/tmp/x.md', 'docsx.md', 'papers/a.md']);
    recent.removePath('w', 'papers', true);
    expect(recent.items.map((item) => item.path)).toEqual(['/tmp/x.md', 'docsx.md']);
  });

  it('drops files that are gone, keeping entries it cannot check, externals, folders and entries added meanwhile', async () => {
    const recent = new RecentList(memoryStore());
    recent.addFolder('w', 'W');
    recent.addExternal('/tmp/gone.md', 'gone.md');
    recent.addFile('w', 'kept.md', 'kept.md');
    recent.addFile('w', 'gone.md', 'gone.md');
    recent.addFile('other', 'unknown.md', 'unknown.md');
    recent.addFile('w', 'error.md', 'error.md');
    const answers: Record<string, boolean | null> = { 'w/kept.md': true, 'w/gone.md': false, 'other/unknown.md': null };
    const pruned = recent.pruneMissing(async (workspaceId, path) => {
      if (path === 'error.md') throw new Error('read failed');
      return answers[`${workspaceId}/${path}`]!;
    });
    recent.addFile('w', 'new.md', 'new.md');
    await pruned;
    expect(recent.items.map((item) => item.path)).toEqual(['new.md', 'error.md', 'unknown.md', 'kept.md', '/tmp/gone.md', '']);
  });

  it('reads a damaged store as empty and skips bad entries', async () => {
    const store = memoryStore();
    await store.set(RECENT_KEY, [null, { kind: 'file', workspaceId: 'w', path: '', name: 'x' }, { kind: 'file', workspaceId: 'w', path: 'ok.md', name: 'ok.md', time: 3 }]);
    const recent = new RecentList(store);
    await recent.load();
    expect(recent.items.map((item) => item.path)).toEqual(['ok.md']);
  });
});

const item = (n: number): FavoriteItem => ({ workspaceId: 'w', workspaceName: 'W', path: `f${n}.md`, name: `f${n}.md`, addedAt: n });

function backend() {
  const state = { file: undefined as string | undefined, kv: undefined as unknown, fileFails: false, kvFails: false };
  return {
    state,
    readFile: async () => {
      if (state.file === undefined) throw new Error('no file');
      return state.file;
    },
    writeFile: async (text: string) => {
      if (state.fileFails) throw new Error('disk full');
      state.file = text;
    },
    readKv: async () => state.kv,
    writeKv: async (text: string) => {
      if (state.kvFails) throw new Error('quota');
      state.kv = text;
    },
  };
}

describe('favourites', () => {
  it('refuses an eleventh item and a duplicate, and writes the two-space file', async () => {
    const b = backend();
    const store = new FavoritesStore(b, () => 42);
    for (let i = 0; i < 10; i++) expect(await store.add(item(i))).toBe('added');
    expect(await store.add(item(10))).toBe('full');
    await store.remove('w', 'f3.md');
    expect(await store.add(item(0))).toBe('exists');
    expect(b.state.file).toBe(b.state.kv);
    expect(b.state.file).toMatch(/^\{\n  "version": 1,\n  "savedAt": 42,\n  "items": \[/);
  });

  it('loads the copy saved last, and survives a failed file write through the kv copy', async () => {
    const b = backend();
    b.state.file = JSON.stringify({ version: 1, savedAt: 10, items: [item(1)] });
    b.state.kv = JSON.stringify({ version: 1, savedAt: 20, items: [item(2)] });
    const store = new FavoritesStore(b);
    await store.load();
    expect(store.items.map((i) => i.path)).toEqual(['f2.md']);
    b.state.fileFails = true;
    await store.add(item(3));
    b.state.fileFails = false;
    const again = new FavoritesStore(b);
    await again.load();
    expect(again.items.map((i) => i.path)).toEqual(['f2.md', 'f3.md']);
  });

  it('puts the old list back when neither copy could be saved', async () => {
    const b = backend();
    const store = new FavoritesStore(b);
    await store.add(item(1));
    b.state.fileFails = true;
    b.state.kvFails = true;
    await expect(store.add(item(2))).rejects.toThrow('quota');
    expect(store.items.map((i) => i.path)).toEqual(['f1.md']);
  });

  it('follows a folder rename with missing marks, and removes a folder with what is below it', async () => {
    const store = new FavoritesStore(backend());
    await store.add({ ...item(0), path: 'docs/a.md' });
    await store.add({ ...item(1), path: 'docsx.md' });
    store.missing.add(FavoritesStore.key('w', 'docs/a.md'));
    await store.rename('w', 'docs', 'papers');
    expect(store.items.map((i) => i.path)).toEqual(['papers/a.md', 'docsx.md']);
    expect(store.missing.has(FavoritesStore.key('w', 'papers/a.md'))).toBe(true);
    await store.removePath('w', 'papers', true);
    expect(store.items.map((i) => i.path)).toEqual(['docsx.md']);
  });

  it('parses a bare array, normalises paths, skips bad items and defaults names', () => {
    const parsed = parseFavorites([{ workspaceId: 'w', path: './a//b.md' }, { path: 'x.md' }, { workspaceId: 'w', path: 'a/b.md' }]);
    expect(parsed).toEqual({ savedAt: 0, items: [{ workspaceId: 'w', workspaceName: 'w', path: 'a/b.md', name: 'b.md', addedAt: 0 }] });
    expect(parseFavorites('{oops')).toBeNull();
  });
});
