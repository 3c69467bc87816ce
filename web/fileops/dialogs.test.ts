// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import type { TreeNode } from '../workspace/types';
import { commonFolder, folderRows, pickFolder } from './move-dialog';
import { MemoryWorkspace } from './test-support';
import { Trash } from './trash';
import { openTrashDialog, sizeText, trashTime } from './trash-dialog';

const dir = (path: string, children: TreeNode[] = []): TreeNode => ({ name: path.split('/').pop() || 'root', path, kind: 'directory', children });

describe('the Move To picker', () => {
  const tree = dir('', [dir('b10'), dir('B2', [dir('B2/inner')]), dir('.git'), dir('a', [dir('a/x')]), { name: 'n.md', path: 'n.md', kind: 'file' }]);

  it('lists the root and folders in natural order, without hidden and moved folders', () => {
    expect(folderRows(tree, ['a'], 'Notes').map((row) => `${row.depth}:${row.path}`)).toEqual(['0:', '1:B2', '2:B2/inner', '1:b10']);
  });

  it('starts in the common folder of the items, else the root', () => {
    expect([commonFolder(['a/x/1.md', 'a/x/2.md']), commonFolder(['a/1.md', 'b/2.md']), commonFolder(['1.md'])]).toEqual(['a/x', '', '']);
  });

  it('keeps Move disabled on the current folder and answers the chosen one', async () => {
    const picked = pickFolder({ tree, excluded: [], current: 'B2', count: 2, rootName: 'Notes' });
    const dialog = document.querySelector('.modal-move-to')!;
    expect(dialog.querySelector('.modal-title, h2, .modal-header')!.textContent).toContain('Move 2 items');
    const move = dialog.querySelector<HTMLButtonElement>('.modal-button.is-primary')!;
    expect(move.disabled).toBe(true);
    dialog.querySelector<HTMLElement>('.move-folder-row[data-path="a/x"]')!.click();
    expect(move.disabled).toBe(false);
    move.click();
    expect(await picked).toBe('a/x');
  });
});

describe('the trash dialog', () => {
  it('formats times and sizes', () => {
    const now = new Date(2026, 11, 17, 15, 0).getTime();
    expect(trashTime(new Date(2026, 11, 17, 9, 5).getTime(), now)).toBe('09:05');
    expect(trashTime(new Date(2026, 11, 16, 23, 59).getTime(), now)).toBe('Yesterday 23:59');
    expect(trashTime(new Date(2026, 10, 2, 8, 0).getTime(), now)).toBe('11/2 08:00');
    expect([sizeText(900), sizeText(2048), sizeText(3 * 1024 * 1024)]).toEqual(['900 B', '2.0 KB', '3.0 MB']);
  });

  it('restores an item from its row', async () => {
    const ws = new MemoryWorkspace();
    ws.put('a/b.md', 'b');
    const trash = new Trash(ws, { list: ws.list() });
    await trash.moveToTrash('a/b.md');
    const restored: string[] = [];
    void openTrashDialog({ trash, workspaceName: 'Notes', confirm: async () => true, toast: () => {}, error: (e) => { throw e; }, restored: (p) => void restored.push(p) });
    const dialog = document.querySelector('.modal-trash')!;
    expect(dialog.classList.contains('modal-wide')).toBe(true);
    const row = await new Promise<Element>((resolve) => {
      const poll = () => (dialog.querySelector('.trash-row') ? resolve(dialog.querySelector('.trash-row')!) : setTimeout(poll, 5));
      poll();
    });
    expect(row.querySelector('.trash-meta')!.textContent).toMatch(/^a\/b\.md · \d\d:\d\d · 1 B$/);
    row.querySelector<HTMLButtonElement>('.modal-button')!.click();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(restored).toEqual(['a/b.md']);
    expect(ws.text('a/b.md')).toBe('b');
    expect(dialog.querySelector('.trash-empty')?.textContent).toBe('The trash is empty. Deleted documents appear here first.');
  });
});
