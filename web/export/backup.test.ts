import JSZip from 'jszip';
import { describe, expect, it, vi } from 'vitest';
import type { TreeNode, Workspace } from '../workspace/types';
import { exportWorkspaceBackup, type BackupHost } from './backup';

function workspaceOf(files: Record<string, string | null | Error>): Workspace {
  const root: TreeNode = { name: 'ws', path: '', kind: 'directory', children: [] };
  for (const path of Object.keys(files)) {
    let folder = root;
    const parts = path.split('/');
    parts.slice(0, -1).forEach((part, i) => {
      const at = parts.slice(0, i + 1).join('/');
      let next = folder.children!.find((c) => c.path === at);
      if (!next) folder.children!.push((next = { name: part, path: at, kind: 'directory', children: [] }));
      folder = next;
    });
    folder.children!.push({ name: parts.at(-1)!, path, kind: 'file' });
  }
  return {
    tree: async () => root,
    readBlob: async (path: string) => {
      const value = files[path];
      if (value instanceof Error) throw value;
      return value === null || value === undefined ? null : new Blob([value]);
    },
  } as unknown as Workspace;
}

function host(workspace: Workspace | null) {
  const toasts: [string, unknown][] = [];
  const saved: { blob: Blob; name: string }[] = [];
  const h: BackupHost & { yields: number } = {
    yields: 0,
    workspace: () => workspace,
    toast: (text, options) => void toasts.push([text, options]),
    save: async (blob, name) => (saved.push({ blob, name }), name),
    now: () => new Date('2026-03-01T23:30:00-05:00'),
    yieldNow: async () => void h.yields++,
  };
  return { h, toasts, saved };
}

describe('workspace backup', () => {
  it('packs 60 files at every depth, yields twice and names the zip with the UTC date', async () => {
    const files: Record<string, string | null> = {};
    for (let i = 0; i < 60; i++) files[i % 3 ? `dir${i % 2}/sub/n${i}.md` : `n${i}.md`] = `note ${i}`;
    files['n3.md'] = null; // the workspace has no bytes for it
    const { h, toasts, saved } = host(workspaceOf(files));
    await exportWorkspaceBackup(h);
    expect(h.yields).toBe(2);
    expect(saved[0]!.name).toBe('velk-backup-2026-03-02.zip');
    const zip = await JSZip.loadAsync(await saved[0]!.blob.arrayBuffer());
    const names = Object.keys(zip.files).filter((n) => !zip.files[n]!.dir);
    expect(names).toHaveLength(59);
    expect(names).not.toContain('n3.md');
    expect(await zip.file('dir1/sub/n1.md')!.async('string')).toBe('note 1');
    expect(toasts.at(-1)).toEqual(['Exported 59 files.', { timeout: 8000 }]);
    expect(toasts[0]).toEqual(['Packing…', { timeout: 2000 }]);
  });

  it.each([
    ['no workspace', null, 'No workspace is open.'],
    ['no files', workspaceOf({}), 'This workspace has no files.'],
    ['a failing read', workspaceOf({ 'a.md': 'x', 'b.md': new Error('EIO: b.md') }), 'Backup failed: EIO: b.md'],
  ])('%s ends with an error and saves nothing', async (_name, workspace, text) => {
    const { h, toasts, saved } = host(workspace);
    await exportWorkspaceBackup(h);
    expect(saved).toEqual([]);
    expect(toasts.at(-1)).toEqual([text, { kind: 'error' }]);
  });

  it('leaves out files whose real place is outside the workspace and names them', async () => {
    const workspace = workspaceOf({ 'a.md': 'a', 'secret.md': 'root:$6$hash', 'sub/leak.png': 'PASSWD' });
    const asked: string[][] = [];
    workspace.outsidePaths = async (paths) => (asked.push(paths), paths.filter((p) => p !== 'a.md'));
    const { h, toasts, saved } = host(workspace);
    await exportWorkspaceBackup(h);
    expect(asked).toEqual([['a.md', 'secret.md', 'sub/leak.png']]);
    const zip = await JSZip.loadAsync(await saved[0]!.blob.arrayBuffer());
    expect(Object.keys(zip.files).filter((n) => !zip.files[n]!.dir)).toEqual(['a.md']);
    expect(toasts).toContainEqual(['Left out 2 file(s) that lie outside the workspace (links): secret.md, sub/leak.png', { kind: 'warning', timeout: 12_000 }]);
    expect(toasts.at(-1)).toEqual(['Exported 1 files.', { timeout: 8000 }]);
  });

  it('a cancelled save says nothing more', async () => {
    const { h, toasts } = host(workspaceOf({ 'a.md': 'x' }));
    h.save = vi.fn(async () => null);
    await exportWorkspaceBackup(h);
    expect(toasts.map(([t]) => t)).toEqual(['Packing…']);
  });
});
