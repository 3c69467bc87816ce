// The one-time bar that tells where notes are kept: the default folder on disk, or the
// in-app library with the offer to choose a folder instead.
import { pairText } from '../i18n/texts';

export const DEFAULT_VAULT_HINT_KEY = 'velk.default-vault-hint-done';
export const STORAGE_HINT_KEY = 'velk.storage-hint-done';

export type StorageHint = { kind: 'default-vault'; path: string } | { kind: 'library' };

export interface StorageHintHost {
  document: Document;
  /** Where the bar goes (the top of the work area). */
  parent: HTMLElement;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** Opens a folder as the workspace. */
  openFolder(): void;
  /** The library holds notes of the user's own (outside the guides and the welcome notes). */
  libraryHasUserNotes(): Promise<boolean>;
}

function done(storage: StorageHintHost['storage'], key: string): boolean {
  try {
    return storage?.getItem(key) === '1';
  } catch {
    return true;
  }
}

function mark(storage: StorageHintHost['storage'], key: string): void {
  try {
    storage?.setItem(key, '1');
  } catch {
    // Not kept: the bar may show once more.
  }
}

/** Shows the bar once; answers it, or null when it was shown before or is not needed. */
export async function showStorageHint(hint: StorageHint, host: StorageHintHost): Promise<HTMLElement | null> {
  const key = hint.kind === 'default-vault' ? DEFAULT_VAULT_HINT_KEY : STORAGE_HINT_KEY;
  if (done(host.storage, key)) return null;
  if (hint.kind === 'library' && (await host.libraryHasUserNotes())) {
    mark(host.storage, key);
    return null;
  }
  const doc = host.document;
  const bar = doc.createElement('div');
  bar.className = 'storage-hint';
  bar.setAttribute('role', 'status');
  const text = doc.createElement('span');
  text.className = 'storage-hint-text';
  text.textContent =
    hint.kind === 'default-vault'
      ? pairText(`笔记保存在 ${hint.path}：真实.md 文件，网盘和 Git 都能直接用。`, `Notes are saved in ${hint.path} as plain .md files, usable by cloud drives and Git.`)
      : pairText(
          '笔记现在存在应用内存储里。想让文件直接落到磁盘上（普通 .md，网盘和 Git 都能用）？',
          'Notes currently live in app storage. Want them as plain .md files on disk (usable by cloud drives and Git)?',
        );
  bar.append(text);
  const close = () => {
    mark(host.storage, key);
    bar.remove();
  };
  const button = (label: string, className: string, run: () => void) => {
    const el = doc.createElement('button');
    el.type = 'button';
    el.className = className;
    el.textContent = label;
    el.addEventListener('click', () => {
      close();
      run();
    });
    bar.append(el);
  };
  if (hint.kind === 'default-vault') {
    button(pairText('更改位置…', 'Change location…'), 'storage-hint-action', () => host.openFolder());
  } else {
    button(pairText('选择文件夹…', 'Choose a folder…'), 'storage-hint-action', () => host.openFolder());
    button(pairText('继续用应用内存储', 'Keep using app storage'), 'storage-hint-action', () => {});
  }
  button('×', 'storage-hint-close', () => {});
  bar.lastElementChild?.setAttribute('aria-label', pairText('关闭', 'Close'));
  host.parent.prepend(bar);
  return bar;
}
