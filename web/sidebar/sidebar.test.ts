import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildDefaultPreferences } from '../prefs/preferences';
import type { TreeNode, Workspace } from '../workspace/types';
import { OPERATION_MISSING, Sidebar, type SidebarHost } from './sidebar';

afterEach(() => vi.useRealTimers());

const file = (path: string): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'file' });
const dir = (path: string, children?: TreeNode[]): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'directory', ...(children ? { children } : {}) });

function setup(options: { lazy?: boolean; operations?: Record<string, (...args: unknown[]) => unknown>; host?: Partial<SidebarHost> } = {}) {
  const root = dir('', [dir('lazy'), file('alpha.md'), file('beta.md'), file('gamma.md'), file('readme.md'), file('report.md')]);
  const loaded: string[] = [];
  const calls: [string, unknown[]][] = [];
  const toasts: string[] = [];
  const opened: string[] = [];
  const workspace = {
    id: 'w1',
    kind: 'folder',
    name: 'w',
    tree: async () => root,
    ...(options.lazy
      ? {
          lazy: true,
          loadChildren: async (path: string) => {
            loaded.push(path);
            return [file(`${path}/inner.md`)];
          },
        }
      : {}),
  } as unknown as Workspace;
  const prefs = buildDefaultPreferences('en');
  const focusEditor = vi.fn();
  const sidebar = new Sidebar({
    document,
    focusEditor,
    prefs: () => prefs,
    workspace: () => workspace,
    activePath: () => null,
    openFile: async (_id, path) => void opened.push(path),
    storage: localStorage,
    toast: (message) => void toasts.push(message),
    runOperation: (name, args) => {
      calls.push([name, args]);
      return options.operations?.[name]?.(...args) ?? OPERATION_MISSING;
    },
    ...options.host,
  });
  document.body.replaceChildren(sidebar.element);
  return { sidebar, workspace, loaded, calls, toasts, opened, focusEditor };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const key = (sidebar: Sidebar, key: string, init: KeyboardEventInit = {}) =>
  sidebar.element.querySelector('.file-tree')!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }));
const focused = () => (document.activeElement as HTMLElement | null)?.dataset.path;

describe('file tree keys', () => {
  it('Shift+Down three times selects four rows, and Delete deletes them with one call', async () => {
    const s = setup({ operations: { deletePaths: () => true } });
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    s.sidebar.focusTree();
    key(s.sidebar, 'ArrowDown');
    for (let i = 0; i < 3; i++) key(s.sidebar, 'ArrowDown', { shiftKey: true });
    expect([...s.sidebar.selectedPaths]).toEqual(['alpha.md', 'beta.md', 'gamma.md', 'readme.md']);
    expect(s.sidebar.element.querySelectorAll('.is-multi-selected')).toHaveLength(4);
    key(s.sidebar, 'Delete');
    expect(s.calls.map(([name, args]) => [name, (args[1] as { path: string }[]).map((i) => i.path)])).toEqual([
      ['deletePaths', ['alpha.md', 'beta.md', 'gamma.md', 'readme.md']],
    ]);
    key(s.sidebar, 'Escape');
    expect(s.sidebar.selectedPaths.size).toBe(0);
  });

  it('says an operation is not available yet when the application lacks it', async () => {
    const s = setup();
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    s.sidebar.focusTree();
    key(s.sidebar, 'Delete');
    expect(s.calls[0]![0]).toBe('deletePath');
    expect(s.toasts).toEqual(['“Delete” isn\'t available yet.']);
  });

  it('type-ahead jumps by prefix, extends the prefix while typing, and resets after 700 ms', async () => {
    const s = setup();
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    vi.useFakeTimers({ toFake: ['Date'] });
    s.sidebar.focusTree();
    key(s.sidebar, 'r');
    expect(focused()).toBe('readme.md');
    key(s.sidebar, 'e');
    key(s.sidebar, 'p');
    expect(focused()).toBe('report.md');
    vi.advanceTimersByTime(701);
    key(s.sidebar, 'r'); // a fresh "r" searches on from the current row and wraps
    expect(focused()).toBe('readme.md');
  });

  it('opening a lazy folder loads its children and announces it to the indexes', async () => {
    const s = setup({ lazy: true });
    const announced = vi.fn();
    window.addEventListener('velk:refresh-indexes', announced);
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    s.sidebar.focusTree();
    key(s.sidebar, 'ArrowRight');
    await vi.waitFor(() => expect(s.sidebar.rows.map((r) => r.entry.path)).toContain('lazy/inner.md'));
    expect(s.loaded).toEqual(['lazy']);
    expect(announced).toHaveBeenCalled();
    window.removeEventListener('velk:refresh-indexes', announced);
    key(s.sidebar, 'Enter', {});
    await settle();
    expect(s.sidebar.rows.map((r) => r.entry.path)).not.toContain('lazy/inner.md');
  });
});

describe('inline rename', () => {
  const field = () => document.querySelector<HTMLInputElement>('.tree-rename-input');
  const type = (text: string) => {
    field()!.value = text;
    field()!.dispatchEvent(new Event('input'));
  };
  const press = (k: string) => field()!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));

  async function renaming(operations: Record<string, (...args: unknown[]) => unknown> = {}) {
    const s = setup({ operations });
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    s.sidebar.focusTree();
    key(s.sidebar, 'ArrowDown'); // alpha.md
    key(s.sidebar, 'F2');
    await settle();
    return s;
  }

  it('F2 shows the note stem; Enter renames through the application and gives the editor the focus', async () => {
    const s = await renaming({ renamePathTo: async () => true });
    expect([field()?.value, document.activeElement === field()]).toEqual(['alpha', true]);
    type('omega');
    press('Enter');
    await vi.waitFor(() => expect(field()).toBeNull());
    expect(s.calls).toEqual([['renamePathTo', ['w1', 'alpha.md', 'omega', false]]]);
    expect(s.focusEditor).toHaveBeenCalledOnce();
  });

  it.each([
    ['Escape', 'omega', 'Escape'],
    ['an unchanged name', 'alpha', 'Enter'],
    ['an empty name', '   ', 'Enter'],
  ])('%s cancels without renaming', async (_label, text, k) => {
    const s = await renaming({ renamePathTo: async () => true });
    type(text);
    press(k);
    expect(field()).toBeNull();
    expect(s.calls).toEqual([]);
    expect(focused()).toBe('alpha.md');
  });

  it('a refused name or a failed rename keeps the field with the typed text; leaving the field then closes it', async () => {
    const s = await renaming({ renamePathTo: async () => false });
    type('a/b');
    press('Enter');
    expect([s.calls.length, s.toasts, field()?.value]).toEqual([0, ["Names can't contain slashes."], 'a/b']);
    type('omega');
    press('Enter');
    await vi.waitFor(() => expect(s.calls).toHaveLength(1));
    await settle();
    expect(field()?.value).toBe('omega');
    field()!.blur();
    await vi.waitFor(() => expect(field()).toBeNull());
    expect(s.calls).toHaveLength(2);
  });

  it('keeps the typed text across a redraw of the list, and says when renaming is not available', async () => {
    const s = await renaming();
    type('omega');
    s.sidebar.refresh();
    await settle();
    expect([field()?.value, document.activeElement === field()]).toEqual(['omega', true]);
    press('Enter');
    expect([field(), s.toasts]).toEqual([null, ['“Rename” isn\'t available yet.']]);
  });
});

describe('row extras and touch', () => {
  const pointer = (el: Element, type: string, x: number, y: number) =>
    el.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, pointerType: 'touch', button: 0 }));
  const row = (path: string) => document.querySelector(`.tree-row[data-path="${path}"]`)!;

  it('shows the lock, star and dirty dot the application reports, and the more button opens the item menu', async () => {
    const menus: string[][] = [];
    const s = setup({
      host: {
        activePath: () => 'beta.md',
        itemState: (path) => ({ locked: path === 'alpha.md', favorite: path === 'gamma.md', dirty: path === 'beta.md' || path === 'gamma.md' }),
        openMenu: (items) => void menus.push(items.filter((i) => i.label).map((i) => i.label!)),
      },
    });
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    const marks = (path: string) => ['.icon-lock', '.icon-star', '.tree-dirty'].filter((sel) => row(path).querySelector(sel));
    // Only the active document shows its dirty dot.
    expect([marks('alpha.md'), marks('beta.md'), marks('gamma.md')]).toEqual([['.icon-lock'], ['.tree-dirty'], ['.icon-star']]);
    (row('beta.md').querySelector('.tree-more') as HTMLElement).click();
    expect(menus).toHaveLength(1);
    expect(menus[0]).toContain('Open');
    expect(s.opened).toEqual([]);
  });

  it('"Open with system app" opens the file on disk through the application, not the editor', async () => {
    type Item = { label?: string; run?: () => void; submenu?: Item[] };
    let menu: Item[] = [];
    const s = setup({
      operations: { openPathInSystemApp: () => true },
      host: { absolutePath: (path) => `/notes/${path}`, openMenu: (items) => void (menu = items as Item[]) },
    });
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    (row('beta.md').querySelector('.tree-more') as HTMLElement).click();
    const system = menu.flatMap((i) => [i, ...(i.submenu ?? [])]).find((i) => i.label === 'Open with system app');
    expect(system).toBeDefined();
    system!.run!();
    await settle();
    expect(s.calls.filter(([name]) => name === 'openPathInSystemApp')).toEqual([['openPathInSystemApp', [s.workspace.id, 'beta.md']]]);
    expect(s.opened).toEqual([]);
  });

  it('a touch held 520 ms opens the menu; moving more than 8 px cancels it', async () => {
    const menus: number[] = [];
    const s = setup({ host: { openMenu: () => void menus.push(1) } });
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    vi.useFakeTimers();
    pointer(row('beta.md'), 'pointerdown', 10, 10);
    pointer(row('beta.md'), 'pointermove', 10, 19);
    vi.advanceTimersByTime(600);
    expect(menus).toHaveLength(0);
    pointer(row('beta.md'), 'pointerup', 10, 19);
    pointer(row('beta.md'), 'pointerdown', 10, 10);
    pointer(row('beta.md'), 'pointermove', 14, 15);
    vi.advanceTimersByTime(519);
    expect(menus).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(menus).toHaveLength(1);
    pointer(row('beta.md'), 'pointerup', 14, 15);
    (row('beta.md') as HTMLElement).click(); // the click that ends the press opens nothing
    expect(s.opened).toEqual([]);
  });
});

describe('read failures', () => {
  function failing(tree: () => Promise<TreeNode>, host: Partial<SidebarHost> = {}) {
    const workspace = { id: 'w2', kind: 'folder', name: 'w', tree } as unknown as Workspace;
    const prefs = buildDefaultPreferences('en');
    const sidebar = new Sidebar({ document, prefs: () => prefs, workspace: () => workspace, activePath: () => null, openFile: async () => undefined, ...host });
    document.body.replaceChildren(sidebar.element);
    sidebar.setWorkspace(workspace);
    const notice = () => sidebar.element.querySelector<HTMLElement>('.tree-notice')!;
    return { sidebar, notice, button: () => notice().querySelector('button')! };
  }

  it('keeps the last tree with a notice and reads again 3 s later', async () => {
    vi.useFakeTimers();
    const tree = vi.fn<() => Promise<TreeNode>>().mockResolvedValueOnce(dir('', [file('a.md')]));
    const s = failing(tree);
    await vi.advanceTimersByTimeAsync(0);
    tree.mockRejectedValueOnce(new Error('gone')).mockResolvedValueOnce(dir('', [file('a.md'), file('b.md')]));
    s.sidebar.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect([s.sidebar.rows.length, s.notice().textContent]).toEqual([1, "Couldn't refresh the folder; showing the last known list. Retrying shortly."]);
    await vi.advanceTimersByTimeAsync(2999);
    expect(tree).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.sidebar.rows.map((r) => r.entry.path)).toEqual(['a.md', 'b.md']);
  });

  it('storage held by another window offers a reload; an unreadable folder asks for access and reads again', async () => {
    const reload = vi.fn();
    const blocked = failing(async () => Promise.reject(new Error('indexeddb-blocked')), { reload });
    await vi.waitFor(() => expect(blocked.notice().hidden).toBe(false));
    expect(blocked.notice().textContent).toBe('The local library is in use by another Velk window and can’t be read right now.Reload');
    blocked.button().click();
    expect(reload).toHaveBeenCalledOnce();

    const requestAccess = vi.fn(async () => true);
    const tree = vi.fn<() => Promise<TreeNode>>().mockRejectedValueOnce(new Error('denied')).mockResolvedValue(dir('', [file('a.md')]));
    const unreadable = failing(tree, { requestAccess });
    await vi.waitFor(() => expect(unreadable.notice().hidden).toBe(false));
    expect(unreadable.notice().textContent).toBe('This folder can’t be read right now.Allow Access');
    unreadable.button().click();
    await vi.waitFor(() => expect(unreadable.sidebar.rows).toHaveLength(1));
    expect(requestAccess).toHaveBeenCalledOnce();
  });
});

describe('virtual list', () => {
  it('keeps only the rows near the view while scrolling, each row at its own offset', async () => {
    const names = Array.from({ length: 200 }, (_, i) => `n${String(i).padStart(3, '0')}.md`);
    const root = dir('', names.map((n) => file(n)));
    const workspace = { id: 'w3', kind: 'folder', name: 'w', tree: async () => root } as unknown as Workspace;
    const prefs = buildDefaultPreferences('en');
    const sidebar = new Sidebar({ document, prefs: () => prefs, workspace: () => workspace, activePath: () => null, openFile: async () => undefined });
    document.body.replaceChildren(sidebar.element);
    sidebar.setWorkspace(workspace);
    await settle();
    const tree = sidebar.element.querySelector<HTMLElement>('.file-tree')!;
    const inPage = () => [...sidebar.element.querySelectorAll<HTMLElement>('.tree-row')];
    // Without a layout the view counts as 800 px: 30 rows plus 14 below.
    expect(inPage().map((r) => r.dataset.path)).toEqual(names.slice(0, 44));
    for (const top of [27 * 20, 27 * 100, 27 * 90]) {
      tree.scrollTop = top;
      tree.dispatchEvent(new Event('scroll'));
      await new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
      const first = top / 27 - 14;
      const rows = inPage().sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index));
      expect(rows.map((r) => r.dataset.path)).toEqual(names.slice(first, top / 27 + 30 + 14));
      expect(rows.every((r) => r.style.top === `${Number(r.dataset.index) * 27}px` && r.dataset.path === names[Number(r.dataset.index)])).toBe(true);
    }
  });
});

describe('a stale tree', () => {
  it('redraws from the workspace\'s tree; only a mark without a fresh listing drops the workspace\'s copy', async () => {
    const s = setup();
    const invalidateTree = vi.fn();
    Object.assign(s.workspace, { invalidateTree });
    s.sidebar.setWorkspace(s.workspace);
    await settle();
    const root = await s.workspace.tree();
    root.children!.push(file('zeta.md'));
    vi.useFakeTimers();
    s.sidebar.markTreeStale(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(invalidateTree).not.toHaveBeenCalled();
    expect(s.sidebar.element.querySelector('[data-path="zeta.md"]')).not.toBeNull();
    s.sidebar.markTreeStale();
    expect(invalidateTree).toHaveBeenCalledTimes(1);
  });
});
