// The trash dialog of the current workspace: each item with its former path, time and size,
// restore and permanent deletion per item, and emptying the whole trash.
import { pairText, uiText } from '../i18n/texts';
import { icon } from '../ui/icons';
import { modal } from '../ui/modal';
import './fileops.css';
import type { Trash, TrashItem } from './trash';

export interface TrashDialogHost {
  trash: Trash;
  workspaceName: string;
  confirm(title: string, message: string, label: string, danger?: boolean): Promise<boolean>;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error' }): unknown;
  error(error: unknown): void;
  /** After a restore: tree and indexes refresh. */
  restored(path: string): void;
  document?: Document;
}

const pad = (n: number) => String(n).padStart(2, '0');

export function trashTime(at: number, now: number): string {
  const date = new Date(at);
  const today = new Date(now);
  const clock = `${pad(date.getHours())}:${pad(date.getMinutes())}`;
  const startOfToday = new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime();
  if (at >= startOfToday) return clock;
  if (at >= startOfToday - 86_400_000) return `${pairText('昨天', 'Yesterday')} ${clock}`;
  return `${date.getMonth() + 1}/${date.getDate()} ${clock}`;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

export function openTrashDialog(host: TrashDialogHost): Promise<unknown> {
  const doc = host.document ?? document;
  const body = doc.createElement('div');
  body.className = 'trash-list';
  const help = doc.createElement('span');
  help.className = 'modal-help trash-help';
  help.textContent = pairText(
    `删除的文档会先放在这里，可以恢复；彻底删除后无法找回。回收站按工作区独立，当前是「${host.workspaceName}」。`,
    `Deleted items wait here and can be restored. Permanent deletion can't be undone. Trash is per workspace; showing “${host.workspaceName}”.`,
  );
  let emptyButton: HTMLButtonElement | null = null;
  const render = async () => {
    let items: TrashItem[] = [];
    try {
      items = await host.trash.items();
    } catch (error) {
      host.error(error);
    }
    body.replaceChildren();
    if (emptyButton) emptyButton.disabled = items.length === 0;
    if (!items.length) {
      const empty = doc.createElement('div');
      empty.className = 'trash-empty';
      empty.textContent = uiText('trash.empty', 'The trash is empty. Deleted documents appear here first.');
      body.append(empty);
      return;
    }
    for (const item of items) body.append(row(item));
  };
  const button = (label: string, run: () => Promise<void>, danger = false) => {
    const el = doc.createElement('button');
    el.type = 'button';
    el.className = `modal-button${danger ? ' is-danger' : ''}`;
    el.textContent = label;
    el.addEventListener('click', () => void run().catch((error) => host.error(error)).finally(() => void render()));
    return el;
  };
  const row = (item: TrashItem) => {
    const el = doc.createElement('div');
    el.className = 'trash-row';
    el.dataset.id = item.id;
    const mark = icon(item.kind === 'directory' ? 'folder' : 'file-text');
    mark.classList.add('trash-icon', `trash-icon-${item.kind}`);
    const text = doc.createElement('div');
    text.className = 'trash-text';
    const name = doc.createElement('div');
    name.className = 'trash-name';
    name.textContent = item.name;
    const meta = doc.createElement('div');
    meta.className = 'trash-meta';
    meta.textContent = [item.originalPath, trashTime(item.deletedAt, Date.now()), item.size ? sizeText(item.size) : ''].filter(Boolean).join(' · ');
    text.append(name, meta);
    el.append(
      mark,
      text,
      button(uiText('trash.restore', 'Restore'), async () => {
        const path = await host.trash.restore(item);
        host.toast(uiText('trash.restored', 'Put back: {path}').replace('{path}', path), { kind: 'success' });
        host.restored(path);
      }),
      button(uiText('trash.delete', 'Delete permanently'), async () => {
        if (!(await host.confirm(uiText('trash.deleteTitle', 'Delete permanently?'), `“${item.name}”\n${uiText('trash.deleteBody', 'This document will be removed from the trash and cannot be restored.')}`, uiText('trash.delete', 'Delete permanently'), true))) return;
        await host.trash.deleteItem(item.id);
        host.toast(uiText('trash.deletedOne', 'Deleted permanently'), { kind: 'success' });
      }, true),
    );
    return el;
  };
  const EMPTY = 'empty';
  return modal<string>(
    {
      title: uiText('trash.title', 'Trash'),
      body,
      headerExtra: help,
      className: 'modal-wide modal-trash',
      dismissValue: '',
      buttons: [
        { label: uiText('trash.emptyAction', 'Empty trash'), value: EMPTY, danger: true },
        { label: uiText('ui.close', 'Close'), value: '', primary: true },
      ],
      resolveButton: async (value) => {
        if (value !== EMPTY) return true;
        if (!(await host.trash.items()).length) {
          host.toast(uiText('trash.emptyShort', 'The trash is empty'), { kind: 'info' });
          return false;
        }
        if (await host.confirm(uiText('trash.emptyTitle', 'Empty the trash?'), uiText('trash.emptyBody', 'Every document in the trash will be deleted permanently and cannot be restored.'), uiText('trash.emptyAction', 'Empty trash'), true)) {
          try {
            await host.trash.empty();
            host.toast(uiText('trash.emptied', 'Trash emptied'), { kind: 'success' });
          } catch (error) {
            host.error(error);
          }
        }
        await render();
        return false;
      },
      onOpen: (dialog) => {
        emptyButton = dialog.querySelector<HTMLButtonElement>('.modal-button.is-danger:not(.trash-row *)');
        void render();
      },
    },
    doc,
  );
}
