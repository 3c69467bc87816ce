// The "Move To" folder picker: the workspace root and its folders (hidden ones and the moved
// folders left out), in natural name order, with the current folder selected; its primary
// button stays disabled while the current folder is selected.
import { pairText, uiText } from '../i18n/texts';
import { modal } from '../ui/modal';
import './fileops.css';
import type { TreeNode } from '../workspace';
import { isAtOrBelow } from './names';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export interface FolderRow {
  path: string;
  name: string;
  depth: number;
}

/** Folder rows in display order, without hidden folders and without the excluded folders and what lies below them. */
export function folderRows(root: TreeNode, excluded: readonly string[], rootName: string): FolderRow[] {
  const rows: FolderRow[] = [{ path: '', name: rootName, depth: 0 }];
  const visit = (node: TreeNode, depth: number) => {
    const folders = (node.children ?? [])
      .filter((child) => child.kind === 'directory' && !child.name.startsWith('.') && !excluded.some((path) => isAtOrBelow(child.path, path)))
      .sort((a, b) => collator.compare(a.name, b.name));
    for (const folder of folders) {
      rows.push({ path: folder.path, name: folder.name, depth });
      visit(folder, depth + 1);
    }
  };
  visit(root, 1);
  return rows;
}

/** The folder every item shares, else the root. */
export function commonFolder(paths: readonly string[]): string {
  const parents = new Set(paths.map((path) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '')));
  return parents.size === 1 ? [...parents][0]! : '';
}

/** Asks for a destination folder; null when cancelled. */
export async function pickFolder(options: { tree: TreeNode; excluded: string[]; current: string; count: number; rootName: string; document?: Document }): Promise<string | null> {
  const doc = options.document ?? document;
  const rows = folderRows(options.tree, options.excluded, options.rootName);
  let selected = options.current;
  const list = doc.createElement('div');
  list.className = 'move-folder-list';
  list.setAttribute('role', 'listbox');
  let moveButton: HTMLButtonElement | null = null;
  const draw = () => {
    for (const el of list.children) (el as HTMLElement).classList.toggle('is-selected', (el as HTMLElement).dataset.path === selected);
    if (moveButton) moveButton.disabled = selected === options.current;
  };
  for (const row of rows) {
    const item = doc.createElement('div');
    item.className = 'move-folder-row';
    item.dataset.path = row.path;
    item.setAttribute('role', 'option');
    item.style.paddingLeft = `${8 + row.depth * 16}px`;
    item.textContent = row.name;
    item.addEventListener('click', () => {
      selected = row.path;
      draw();
    });
    list.append(item);
  }
  const MOVE = 'move';
  const title = options.count > 1 ? pairText(`移动 ${options.count} 个对象`, `Move ${options.count} items`) : uiText('file.moveTo', 'Move To');
  const answer = await modal<string>(
    {
      title,
      body: list,
      className: 'modal-move-to',
      dismissValue: '',
      buttons: [
        { label: uiText('ui.cancel', 'Cancel'), value: '' },
        { label: pairText('移动', 'Move'), value: MOVE, primary: true },
      ],
      onOpen: (dialog) => {
        moveButton = dialog.querySelector<HTMLButtonElement>('.modal-button.is-primary');
        draw();
        list.querySelector('.is-selected')?.scrollIntoView?.({ block: 'nearest' });
      },
    },
    doc,
  );
  return answer === MOVE && selected !== options.current ? selected : null;
}
