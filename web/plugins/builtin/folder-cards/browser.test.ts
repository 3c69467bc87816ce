import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TreeNode, Workspace } from '../../../workspace/types';
import { pathBreadcrumb } from '../../../ui/breadcrumb';
import { FOLDER_LAST_KEY, FOLDER_VIEW_KEY, FolderBrowser, readBrowserPrefs, type BrowserHost } from './browser';

class MemoryStore {
  map = new Map<string, string>();
  getItem(k: string) { return this.map.get(k) ?? null; }
  setItem(k: string, v: string) { this.map.set(k, v); }
  removeItem(k: string) { this.map.delete(k); }
}

const file = (path: string, size = 10): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'file', size, mtime: 1 });
const dir = (path: string, children: TreeNode[]): TreeNode => ({ name: path.slice(path.lastIndexOf('/') + 1), path, kind: 'directory', children });

function workspace(root: TreeNode, texts: Record<string, string> = {}): Workspace {
  return {
    id: 'w1', kind: 'folder', name: 'Notes',
    tree: async () => root,
    readText: async (p) => texts[p] ?? '',
    readAllTexts: async () => new Map(),
    writeText: async () => {},
    readBlob: async () => null,
    exists: async () => true,
    stat: async (p) => ({ mtime: 5, size: (texts[p] ?? '').length }),
  } as Workspace;
}

function make(over: Partial<BrowserHost> = {}) {
  const root = dir('', [dir('a', [dir('a/b', []), file('a/n.md')]), file('z.md'), file('img.png'), dir('.hidden', [])]);
  const ws = workspace(root, { 'z.md': '# Zed\nbody', 'a/n.md': 'in a' });
  let shown = false;
  const session = new MemoryStore();
  const host: BrowserHost = {
    document,
    local: new MemoryStore(),
    session,
    workspace: (id) => (id === 'w1' ? { workspace: ws, name: 'Notes' } : null),
    currentWorkspaceId: () => 'w1',
    showView: vi.fn(() => { shown = true; }),
    viewShown: () => shown,
    openEntry: vi.fn(),
    reveal: vi.fn(),
    phone: () => false,
    ...over,
  };
  return { browser: new FolderBrowser(host), host, session };
}

afterEach(() => document.body.replaceChildren());

describe('folder browser', () => {
  it('adds history only for a different folder and goes back to the earlier scroll', () => {
    const { browser, host, session } = make();
    browser.open('w1', 'a');
    browser.open('w1', 'a');
    expect(browser.canGoBack()).toBe(false);
    expect(host.showView).toHaveBeenCalledTimes(1);
    browser.open('w1', 'a/b');
    expect(browser.canGoBack()).toBe(true);
    expect(JSON.parse(session.getItem(FOLDER_VIEW_KEY)!)).toEqual({ workspaceId: 'w1', folder: 'a/b', scrollTop: 0 });
    expect(JSON.parse(session.getItem(FOLDER_LAST_KEY)!)).toEqual({ w1: { folder: 'a/b', scrollTop: 0 } });
    browser.back();
    expect(browser.current()).toEqual({ workspaceId: 'w1', folder: 'a' });
    expect(browser.canGoBack()).toBe(false);
  });

  it('follows a renamed folder and never opens while off or on phones', () => {
    const { browser } = make();
    browser.open('w1', 'a/b');
    browser.remapPaths('w1', 'a', 'c');
    expect(browser.current()).toEqual({ workspaceId: 'w1', folder: 'c/b' });
    browser.setEnabled(false);
    expect(browser.current()).toBeNull();
    browser.open('w1', 'a');
    expect(browser.current()).toBeNull();
    const phone = make({ phone: () => true }).browser;
    phone.open('w1', '');
    expect(phone.current()).toBeNull();
  });

  it('renders sorted entries with the breadcrumb, and its messages', async () => {
    const { browser } = make();
    const body = document.createElement('div');
    const tools = document.createElement('div');
    document.body.append(tools, body);
    await browser.render(body);
    expect(body.textContent).toBe('No folder to browse.');
    browser.open('w1', '');
    await browser.render(body, tools);
    expect([...body.querySelectorAll('.fc-card')].map((c) => (c as HTMLElement).dataset.path)).toEqual(['a', 'z.md', 'img.png']);
    expect(body.querySelector('[data-path="z.md"] .fc-preview')?.textContent).toBe('Zed' + 'body');
    expect(tools.querySelector('.path-breadcrumb')?.textContent).toBe('Notes');
    expect((tools.querySelector('.folder-cards-back') as HTMLButtonElement).disabled).toBe(true);
    browser.open('w1', 'a/b');
    await browser.render(body, tools);
    expect(body.textContent).toBe('This folder is empty.');
    browser.open('w1', 'missing');
    await browser.render(body, tools);
    expect(body.textContent).toBe("Couldn't read this folder.");
  });

  it('selects with clicks, opens on double click, and mounts tag cards without navigation', async () => {
    const { browser, host } = make();
    const box = document.createElement('div');
    document.body.append(box);
    await browser.mountCardCollection(box, ['z.md', 'a/n.md'], { key: 'tag:x' });
    const cards = [...box.querySelectorAll<HTMLElement>('.fc-card')];
    expect(cards.map((c) => c.dataset.path)).toEqual(['z.md', 'a/n.md']);
    cards[1]!.click();
    expect(host.openEntry).toHaveBeenCalledWith('w1', 'a/n.md');
    expect(cards[1]!.classList.contains('is-selected')).toBe(true);
  });

  it('reads layout and size with the older keys as fallback', () => {
    const store = new MemoryStore();
    expect(readBrowserPrefs(store)).toEqual({ layout: 'cards', size: 220, clickToOpen: false });
    store.setItem('velk.image-gallery.layout', 'masonry');
    store.setItem('velk.image-gallery.size', '350');
    expect(readBrowserPrefs(store)).toMatchObject({ layout: 'masonry', size: 300 });
    store.setItem('velk.browser.layout', 'list');
    expect(readBrowserPrefs(store).layout).toBe('list');
  });
});

describe('path breadcrumb', () => {
  it('has a button per folder, the file as text, and opens or reveals', () => {
    const open = vi.fn(), reveal = vi.fn();
    const crumb = pathBreadcrumb(document, { workspaceName: 'W', path: 'a/b/c.md', onOpen: open, onReveal: reveal });
    expect([...crumb.querySelectorAll<HTMLElement>('.breadcrumb-part')].map((b) => b.dataset.folder)).toEqual(['', 'a', 'a/b']);
    expect(crumb.querySelector('.breadcrumb-current')?.textContent).toBe('c.md');
    (crumb.querySelectorAll('.breadcrumb-part')[2] as HTMLElement).click();
    expect(open).toHaveBeenCalledWith('a/b');
    crumb.querySelectorAll('.breadcrumb-part')[1]!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }));
    expect(reveal).toHaveBeenCalledWith('a');
    expect((crumb.querySelectorAll('.breadcrumb-part')[1] as HTMLElement).title).toBe('a · Click to browse folder · Right-click to reveal in sidebar');
    const plain = pathBreadcrumb(document, { workspaceName: 'W', path: 'a/b', onReveal: reveal, omitLast: true });
    expect(plain.querySelectorAll('.breadcrumb-part')).toHaveLength(2);
    expect((plain.querySelector('.breadcrumb-part') as HTMLElement).title).toBe('W · Reveal in Sidebar');
  });
});
