import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildDefaultPreferences } from '../../prefs/preferences';
import type { TreeNode, Workspace } from '../../workspace/types';
import { ITEM_MIME } from '../tree-drag';
import { FileList, type FileListHost } from './file-list';

afterEach(() => {
  document.body.replaceChildren();
  (window as Window & { __velkTreeDrag?: unknown }).__velkTreeDrag = undefined;
});

const file = (path: string, size = 30): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'file', mtime: 1, size });

function setup(children: TreeNode[], texts: Record<string, string> = {}, active: string | null = null, extra: Partial<FileListHost> = {}) {
  const prefs = buildDefaultPreferences('en');
  const tree: TreeNode = { name: '', path: '', kind: 'directory', children };
  const workspace = {
    id: 'w1',
    readText: async (path: string) => texts[path] ?? '',
    readBlob: async () => null,
  } as unknown as Workspace;
  const opened: [string, boolean][] = [];
  const host: FileListHost = {
    document,
    prefs: () => prefs,
    workspace: () => workspace,
    tree: () => tree,
    nameFilter: () => '',
    activePath: () => active,
    storage: localStorage,
    openFile: (path, newTab) => void opened.push([path, newTab]),
    listFolder: vi.fn(),
    ...extra,
  };
  const list = new FileList(host);
  document.body.append(list.element);
  list.render(true);
  const rows = () => [...list.element.querySelectorAll<HTMLElement>('.file-list-row')];
  return { list, rows, opened, prefs, host };
}

describe('file list', () => {
  it('keeps only the rows near the view in the page', () => {
    const { rows, list } = setup(Array.from({ length: 500 }, (_, i) => file(`n${String(i).padStart(3, '0')}.md`)));
    expect(list.rows).toHaveLength(500);
    expect(rows().length).toBeLessThan(20);
    expect(rows()[0]!.dataset.path).toBe('n000.md');
  });

  it('shows excerpts once read, and opens a row (Ctrl: new tab)', async () => {
    const { rows, opened } = setup([file('a.md'), file('b.md', 0)], { 'a.md': '# A\n\nFirst words.', 'b.md': '' });
    await vi.waitFor(() => expect(rows().map((r) => r.querySelector('.file-row-excerpt')?.textContent)).toEqual(['First words.', 'Empty note']));
    rows()[1]!.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
    expect(opened).toEqual([['b.md', true]]);
  });

  it('moves between note rows with the keys, skipping other files', () => {
    const { list, rows } = setup([file('a.md'), file('pic.png'), file('z.md')]);
    const scroller = list.element.querySelector('.file-list-scroller')!;
    const key = (k: string) => scroller.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
    const focused = () => rows().find((r) => r.classList.contains('is-focused'))?.dataset.path;
    key('ArrowDown');
    expect(focused()).toBe('a.md');
    key('ArrowDown');
    expect(focused()).toBe('z.md');
    key('Home');
    expect(focused()).toBe('a.md');
    key('End');
    expect(focused()).toBe('z.md');
  });

  it('drags a row with the tree’s drag data and record', () => {
    const { rows } = setup([file('a.md')]);
    const data = new Map<string, string>();
    const event = new Event('dragstart', { bubbles: true });
    Object.defineProperty(event, 'dataTransfer', { value: { setData: (type: string, value: string) => data.set(type, value), effectAllowed: '' } });
    rows()[0]!.dispatchEvent(event);
    expect(JSON.parse(data.get(ITEM_MIME)!)).toMatchObject({ path: 'a.md', kind: 'file', items: [{ path: 'a.md' }] });
    expect((window as Window & { __velkTreeDrag?: { item: { path: string } } }).__velkTreeDrag?.item.path).toBe('a.md');
  });

  it('collapses a month group', () => {
    const days = Array.from({ length: 8 }, (_, i) => file(`2026-0${(i % 2) + 1}-1${i}.md`));
    const { list } = setup(days);
    const groups = () => [...list.element.querySelectorAll<HTMLElement>('.file-list-group')].map((g) => g.textContent);
    expect(groups()).toEqual(['▾February 20264', '▾January 20264']);
    list.element.querySelector<HTMLElement>('.file-list-group')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(list.rows.filter((r) => r.kind === 'file')).toHaveLength(4);
  });

  it('waits for the editor to lose the focus, then draws only the active row again', () => {
    vi.useFakeTimers();
    try {
      const { list, rows } = setup([file('a.md'), file('b.md')], {}, 'b.md');
      const editor = document.createElement('div');
      editor.className = 'cm-editor';
      const content = document.createElement('div');
      content.tabIndex = 0;
      editor.append(content);
      document.body.append(editor);
      content.focus();
      const [first, second] = rows();
      list.indexChanged();
      vi.advanceTimersByTime(600);
      expect(rows()).toEqual([first, second]);
      editor.dispatchEvent(new FocusEvent('focusout'));
      expect(rows()[0]).toBe(first);
      expect(rows()[1]).not.toBe(second);
      expect(rows()[1]!.dataset.path).toBe('b.md');
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows the folder browser\'s cards for the Cards lens, drops a mount that finishes late, and refuses without the browser', async () => {
    localStorage.clear();
    let browser = true;
    const pending: { container: HTMLElement; folder: string; lens: string; navigate: (folder: string) => void; resolve(m: { destroy(): void }): void }[] = [];
    const toast = vi.fn();
    const { list, host } = setup([file('a.md'), { name: 'sub', path: 'sub', kind: 'directory', children: [] }], {}, null, {
      folderBrowser: () => browser,
      toast,
      mountCards: (container, folder, lens, navigate) => new Promise((resolve) => pending.push({ container, folder, lens, navigate, resolve })),
    });
    const scroller = list.element.querySelector<HTMLElement>('.file-list-scroller')!;
    const cards = list.element.querySelector<HTMLElement>('.file-list-cards')!;
    list.element.querySelector<HTMLButtonElement>('.lens-cards')!.click();
    expect([scroller.hidden, cards.hidden]).toEqual([true, false]);
    expect(cards.textContent).toBe('Loading files…');
    expect(pending.map((p) => [p.folder, p.lens])).toEqual([['', 'cards']]);
    pending[0]!.navigate('sub');
    expect(host.listFolder).toHaveBeenCalledWith('sub');

    // Back to the list before the cards arrive: the late mount is destroyed.
    list.element.querySelector<HTMLButtonElement>('.lens-list')!.click();
    const late = { destroy: vi.fn() };
    pending[0]!.resolve(late);
    await vi.waitFor(() => expect(late.destroy).toHaveBeenCalled());
    expect([scroller.hidden, cards.hidden]).toEqual([false, true]);

    browser = false;
    list.element.querySelector<HTMLButtonElement>('.lens-cards')!.click();
    expect(toast).toHaveBeenCalledWith('The folder browser plugin is off; staying in the list.');
    expect(pending).toHaveLength(1);
  });
});
