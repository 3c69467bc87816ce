import { describe, expect, it, vi } from 'vitest';
import type { TreeNode, Workspace } from '../workspace';
import { LinkAwareRename, type LinkEditRequest, type LinkEditResult, type LinkRenameHost } from './rename-with-links';

/** A folder in memory with a rename, and a bulk edit that applies planned edits like the real one. */
function fixture(files: Record<string, string>, options: { indexed?: boolean; renameFails?: boolean | ((from: string) => boolean) } = {}) {
  const tree = (): TreeNode => ({ name: 'w', path: '', kind: 'directory', children: Object.keys(files).map((path) => ({ name: path, path, kind: 'file' })) });
  const workspace = {
    id: 'ws', kind: 'folder', name: 'w', root: '/w', tree: async () => tree(),
    readText: async (p: string) => files[p]!, exists: async (p: string) => Object.keys(files).some((k) => k === p || k.startsWith(`${p}/`)),
    rename: async (from: string, to: string) => {
      if (options.renameFails === true || (typeof options.renameFails === 'function' && options.renameFails(from))) throw new Error('rename failed');
      for (const path of Object.keys(files)) {
        if (path === from || path.startsWith(`${from}/`)) {
          files[to + path.slice(from.length)] = files[path]!;
          delete files[path];
        }
      }
    },
  } as unknown as Workspace;
  const snapshots: [string, string][] = [];
  const toasts: { message: string; run?: () => void }[] = [];
  const hash = (text: string) => `h${text.length}:${text}`;
  const edit = vi.fn(async (request: LinkEditRequest): Promise<LinkEditResult> => {
    const result: LinkEditResult = { applied: [], skipped: [] };
    for (const e of request.edits) {
      const text = files[e.path];
      if (text === undefined) { result.skipped.push({ path: e.path, reason: 'missing' }); continue; }
      const hunks = e.hash === hash(text) ? e.hunks : request.replan?.(e.path, text) ?? [];
      if (!hunks.length) { result.skipped.push({ path: e.path, reason: 'changed' }); continue; }
      snapshots.push([e.path, request.historyReason ?? '']);
      let next = '';
      let at = 0;
      const reverse: LinkEditResult['applied'][number]['reverse'] = [];
      for (const h of hunks) {
        next += text.slice(at, h.from);
        reverse.push({ from: next.length, to: next.length + h.insert.length, removed: text.slice(h.from, h.to) });
        next += h.insert;
        at = h.to;
      }
      next += text.slice(at);
      files[e.path] = next;
      result.applied.push({ path: e.path, afterHash: hash(next), reverse });
    }
    return result;
  });
  const host: LinkRenameHost = {
    workspace: () => workspace,
    // The "<stem>.assets" folder beside a note is its own.
    ownFolders: (_id, from, to) => [{ from: from.replace(/\.md$/, '.assets'), to: to.replace(/\.md$/, '.assets') }],
    files: () => (options.indexed === false ? [] : Object.keys(files)),
    containing: async (_id, paths, words) => paths.filter((p) => words.some((w) => files[p]!.toLowerCase().includes(w.toLowerCase()))),
    edit,
    pathRenamed: vi.fn(async () => undefined),
    changed: vi.fn(),
    toast: (message, opts) => void toasts.push({ message, ...(opts.action ? { run: opts.action.run } : {}) }),
    error: (error) => { throw error; },
  };
  return { files, host, edit, snapshots, toasts, renamer: new LinkAwareRename(host) };
}

describe('link-aware rename', () => {
  it('renames, mends links in one bulk edit with rename snapshots, and Undo puts every text back', async () => {
    const start = { 'Old.md': 'me', 'a.md': '[[Old]] and [o](Old.md)', 'b.md': 'nothing', 'c.md': 'Old words only' };
    const f = fixture({ ...start });
    expect(await f.renamer.rename('ws', 'Old.md', 'New.md', false)).toEqual(['a.md']);
    expect(f.files['a.md']).toBe('[[New]] and [o](New.md)');
    expect(f.files['New.md']).toBe('me');
    expect(f.edit).toHaveBeenCalledTimes(1);
    // The renamed note and the notes holding the old name; b.md never reached the bulk edit.
    expect(f.edit.mock.calls[0]![0].edits.map((e) => e.path)).toEqual(['Old.md', 'a.md', 'c.md']);
    expect(f.snapshots).toEqual([['a.md', 'rename']]);
    expect(f.toasts[0]!.message).toBe('Updated links in 1 note');
    f.toasts[0]!.run!();
    await vi.waitFor(() => expect(f.toasts.map((t) => t.message)).toContain('Rename undone'));
    expect(f.files).toEqual(start);
    expect(f.host.pathRenamed).toHaveBeenCalledWith('ws', 'New.md', 'Old.md', false);
  });

  it('keeps a note changed since the rename as it is on Undo, and says so', async () => {
    const f = fixture({ 'Old.md': '', 'a.md': '[[Old]]' });
    await f.renamer.rename('ws', 'Old.md', 'New.md', false);
    f.files['a.md'] = '[[New]] edited';
    f.toasts[0]!.run!();
    await vi.waitFor(() => expect(f.toasts.some((t) => /kept their links: a.md/.test(t.message))).toBe(true));
    expect(f.files['a.md']).toBe('[[New]] edited');
    expect('Old.md' in f.files).toBe(true);
  });

  it('reads the workspace tree when the index has not listed the folder yet', async () => {
    const f = fixture({ 'docs/Guide.md': '', 'Index.md': '[g](docs/Guide.md)' }, { indexed: false });
    await f.renamer.rename('ws', 'docs', 'Manual', true);
    expect(f.files['Index.md']).toBe('[g](Manual/Guide.md)');
  });

  it('takes the edits back out when the rename itself fails', async () => {
    const f = fixture({ 'Old.md': '', 'a.md': '[[Old]]' }, { renameFails: true });
    await expect(f.renamer.rename('ws', 'Old.md', 'New.md', false)).rejects.toThrow('rename failed');
    expect(f.files['a.md']).toBe('[[Old]]');
  });

  it('moves the note\'s own image folder along, mends links into it, and Undo puts both back', async () => {
    const start = {
      'Old.md': '![a](Old.assets/a.png) ![[Old.assets/b.png]]',
      'Old.assets/a.png': 'A', 'Old.assets/b.png': 'B',
      'x/Other.md': '![](../Old.assets/a.png) [[Old]]',
    };
    const f = fixture({ ...start });
    expect(await f.renamer.rename('ws', 'Old.md', 'sub/New.md', false)).toEqual(['sub/New.md', 'x/Other.md']);
    expect(f.files).toEqual({
      'sub/New.md': '![a](New.assets/a.png) ![[sub/New.assets/b.png]]',
      'sub/New.assets/a.png': 'A', 'sub/New.assets/b.png': 'B',
      'x/Other.md': '![](../sub/New.assets/a.png) [[New]]',
    });
    expect(f.host.pathRenamed).toHaveBeenCalledWith('ws', 'Old.assets', 'sub/New.assets', true);
    f.toasts[0]!.run!();
    await vi.waitFor(() => expect(f.toasts.map((t) => t.message)).toContain('Rename undone'));
    expect(f.files).toEqual(start);
  });

  it('leaves the image folder when one of the new name is in the way, and puts the note back when the folder cannot move', async () => {
    const kept = fixture({ 'Old.md': '![](Old.assets/a.png)', 'Old.assets/a.png': 'A', 'New.assets/z.png': 'Z' });
    await kept.renamer.rename('ws', 'Old.md', 'New.md', false);
    expect(kept.files).toEqual({ 'New.md': '![](Old.assets/a.png)', 'Old.assets/a.png': 'A', 'New.assets/z.png': 'Z' });

    const start = { 'Old.md': '![](Old.assets/a.png)', 'Old.assets/a.png': 'A' };
    const failing = fixture({ ...start }, { renameFails: (from) => from === 'Old.assets' });
    await expect(failing.renamer.rename('ws', 'Old.md', 'New.md', false)).rejects.toThrow('rename failed');
    expect(failing.files).toEqual(start);
  });
});
