import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { TreeNode } from '../workspace/types';
import { TagsPane, type TagBridge, type TagsPaneHost } from './tags-pane';
import type { TagRow } from './tag-tree';

let rows: TagRow[];
let bridge: TagBridge | null;
let log: string[];

function pane(over: Partial<TagsPaneHost> = {}) {
  const p = new TagsPane({
    document, storage: localStorage, rows: () => rows, bridge: () => bridge,
    openNote: (path) => void log.push(`open ${path}`),
    openMenu: () => {},
    confirm: async (title, body, label) => { log.push(`${title} | ${body} | ${label}`); return true; },
    toast: (message, kind) => void log.push(`${kind}: ${message}`),
    ...over,
  });
  document.body.replaceChildren(p.element);
  p.renderTags();
  return p;
}

const labels = (p: TagsPane) => [...p.element.querySelectorAll('.tag-row, .tag-note-row')].map((r) => r.textContent);

beforeEach(() => {
  localStorage.clear();
  rows = [{ tag: 'a', path: 'x.md', sources: ['inline'] }, { tag: 'a/b', path: 'y.md', sources: ['frontmatter'] }, { tag: 'c', path: 'z.md', sources: ['inline'] }];
  bridge = null;
  log = [];
});

describe('the tags pane', () => {
  it('keeps the source choice, and shows the empty text when nothing is left', () => {
    const p = pane();
    (p.element.querySelector('[data-source="frontmatter"]') as HTMLElement).click();
    expect(localStorage.getItem('velk.tags.source')).toBe('frontmatter');
    expect(labels(pane())).toEqual(['▸#a≡#1']);
    rows = [];
    expect(pane().element.querySelector('.tags-empty')?.textContent).toMatch(/^No tags yet/);
  });

  it('expands a tag into its children and its own notes, which open on a click', () => {
    const p = pane();
    (p.element.querySelector('[data-tag="a"]') as HTMLElement).click();
    expect(labels(p)).toEqual(['▾#a≡#2', 'x', '▸#b≡1', '▸#c#1']);
    (p.element.querySelector('.tag-note-row') as HTMLElement).click();
    expect(log).toEqual(['open x.md']);
  });

  it('offers rename only with a bridge, and pins from the menu', () => {
    const p = pane();
    expect(p.element.querySelector('.tag-rename')).toBeNull();
    const tree = p['tree'];
    p.tagMenu(tree.children.get('c')!)[0].run!();
    expect(JSON.parse(localStorage.getItem('velk.tags.pinned')!)).toEqual(['c']);
    expect(labels(p)[0]).toBe('▸#c#1');
    bridge = { openPanel: () => {} };
    expect(pane().element.querySelector('.tag-rename')).not.toBeNull();
  });

  it('copies a tag through addTag after the confirmation, and moves through the panel', async () => {
    const opened: unknown[] = [];
    bridge = { openPanel: (o) => void opened.push(o), addTag: async (_tag, paths) => ({ files: paths.length - 1, skipped: 1 }) };
    const p = pane();
    await p.dropTag('a', 'c', true);
    expect(log).toEqual([
      'Add tag | Add #c/a to 2 notes using #a (keep the old tag)? | Add',
      'success: Added #c/a to 1 notes, skipped 1',
    ]);
    await p.dropTag('a/b', null, false);
    await p.dropTag('a', null, false);
    expect(opened).toEqual([{ mode: 'tag', from: 'a/b', to: 'b', includeChildren: true }]);
    bridge.addTag = async () => { throw new Error('disk full'); };
    await p.addPathsToTag(['x.md'], 'c');
    expect(log.slice(2)).toEqual(['Add to tag | Add #c to 1 notes (keep existing tags)? | Add', 'error: disk full']);
  });
});

describe('the notes column in two columns', () => {
  const tree: TreeNode = {
    name: 'ws', path: '', kind: 'directory', children: [
      { name: 'x.md', path: 'x.md', kind: 'file' },
      { name: 'y.md', path: 'dir/y.md', kind: 'file' },
      { name: 'z.md', path: 'z.md', kind: 'file' },
    ],
  };
  let mount: ((container: HTMLElement) => Promise<unknown>) | undefined;
  const twoColumns = (over: Partial<TagsPaneHost> = {}) => pane({
    split: () => true,
    notes: {
      tree: () => tree,
      prefs: () => ({ fileSort: 'name', fileSortDirection: 'asc', treeHiddenTypes: [] }),
      workspaceId: () => 'ws',
      info: (path) => ({ tags: path === 'dir/y.md' ? ['a/b'] : [] }),
      folderBrowser: () => mount !== undefined,
      ...(mount ? { mountCards: (container: HTMLElement) => mount!(container) } : {}),
    },
    ...over,
  });
  const notes = (p: TagsPane) => [...p.element.querySelectorAll<HTMLElement>('.tag-note-item')].map((r) => r.dataset.path);
  const head = (p: TagsPane) => p.element.querySelector('.tag-notes-head')!.textContent;
  const click = (p: TagsPane, selector: string) => p.element.querySelector<HTMLElement>(selector)!.click();

  beforeEach(() => {
    mount = undefined;
    rows[1] = { tag: 'a/b', path: 'dir/y.md', sources: ['frontmatter'] };
  });

  it('asks for a tag, then lists the notes of the tag and below it with their folders', () => {
    const p = twoColumns();
    expect(p.element.querySelector('.tag-notes-body')!.textContent).toBe('Select a tag to see notes');
    expect(labels(p)).toEqual(['▸#a≡#2', '#c#1']);
    click(p, '[data-tag="a"]');
    expect(p.element.querySelector('.tag-row.is-selected')?.getAttribute('data-tag')).toBe('a');
    expect(labels(p)).toEqual(['▾#a≡#2', '#b≡1', '#c#1']);
    expect(head(p)).toBe('#a2ListCards');
    expect(notes(p)).toEqual(['x.md', 'dir/y.md']);
    expect(p.element.querySelector('[data-path="dir/y.md"] .file-row-folder')!.textContent).toBe('dir');
    click(p, '[data-path="dir/y.md"] .file-row-tag');
    expect([p.selectedTag, notes(p)]).toEqual(['a/b', ['dir/y.md']]);
    click(p, '[data-path="dir/y.md"]');
    expect(log).toEqual(['open dir/y.md']);
  });

  it('drops a selection no note carries from the chosen source', () => {
    const p = twoColumns();
    click(p, '[data-tag="c"]');
    click(p, '[data-source="inline"]');
    expect(p.selectedTag).toBe('c');
    click(p, '[data-source="frontmatter"]');
    expect(p.selectedTag).toBeNull();
    expect(p.element.querySelector('.tag-notes-body')!.textContent).toBe('Select a tag to see notes');
  });

  it('refuses cards without a tag or without the folder browser, staying in the list', () => {
    const p = twoColumns();
    click(p, '.lens-cards');
    click(p, '[data-tag="a"]');
    click(p, '.lens-cards');
    expect(log).toEqual(['info: Select a tag first.', 'info: The folder browser plugin is off; staying in the list.']);
    expect(p.notes.lens).toBe('list');
    expect(notes(p)).toHaveLength(2);
  });

  it('mounts cards, keeps the lens per tag, drops an older mount and says when one fails', async () => {
    const finishes: (() => void)[] = [];
    mount = (container) => new Promise<void>((resolve) => finishes.push(() => (container.textContent = `cards ${finishes.length}`, resolve())));
    const p = twoColumns();
    click(p, '[data-tag="a"]');
    click(p, '.lens-cards');
    expect(p.element.querySelector('.tag-notes-body')!.textContent).toBe('Loading notes…');
    p.renderTagNotes();
    finishes[1]!();
    finishes[0]!();
    await Promise.resolve();
    await Promise.resolve();
    const shown = p.element.querySelector<HTMLElement>('.tag-notes-cards:not([hidden])');
    expect(shown?.textContent).toBe('cards 2');
    expect(p.element.querySelectorAll('.tag-notes-cards')).toHaveLength(1);
    click(p, '[data-tag="c"]');
    expect(p.notes.lens).toBe('list');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    mount = async () => { throw new Error('no'); };
    const again = twoColumns();
    click(again, '[data-tag="a"]');
    expect(again.notes.lens).toBe('cards');
    await new Promise((r) => setTimeout(r, 0));
    expect(again.element.querySelector('.tag-notes-body')!.textContent).toBe("Couldn't read this tag.");
    warn.mockRestore();
  });

  it('drags a note onto a tag to add it, only while the bridge can add tags', async () => {
    const added: unknown[] = [];
    const p = twoColumns();
    click(p, '[data-tag="a"]');
    const drag = (to: string) => {
      const row = p.element.querySelector<HTMLElement>('[data-path="x.md"]')!;
      const target = p.element.querySelector<HTMLElement>(`.tag-row[data-tag="${to}"]`)!;
      document.elementFromPoint = () => target;
      row.dispatchEvent(new PointerEvent('pointerdown', { button: 0, clientX: 0, clientY: 0, bubbles: true, pointerType: 'mouse' }));
      document.dispatchEvent(new PointerEvent('pointermove', { clientX: 20, clientY: 0 }));
      expect(target.classList.contains('is-drop-target')).toBe(bridge?.addTag !== undefined);
      document.dispatchEvent(new PointerEvent('pointerup', { clientX: 20, clientY: 0 }));
    };
    drag('c');
    expect(log).toEqual([]);
    bridge = { addTag: async (tag, paths) => (added.push([tag, paths]), { files: 1 }) };
    drag('c');
    await vi.waitFor(() => expect(added).toEqual([['c', ['x.md']]]));
    expect(log).toEqual(['Add to tag | Add #c to 1 notes (keep existing tags)? | Add', 'success: Added #c to 1 notes']);
  });
});

describe('the tags pane on phones', () => {
  it('shows pinned then recent tags that exist, and opens the notes list remembering the tag', () => {
    localStorage.setItem('velk.tags.pinned', JSON.stringify(['c', 'gone']));
    localStorage.setItem('velk.tags.recent', JSON.stringify(['a/b', 'c', 'old']));
    const shown: string[] = [];
    const p = pane({ phone: () => true, split: () => true, showMobileNotes: (tag) => (shown.push(tag), true) });
    const chips = [...p.element.querySelectorAll<HTMLElement>('.tags-quick-chip')];
    expect(chips.map((c) => [c.dataset.tag, c.classList.contains('is-pinned')])).toEqual([['c', true], ['a/b', false]]);
    expect(p.element.querySelector('.tag-notes')!.hasAttribute('hidden')).toBe(true);
    (p.element.querySelector('.tag-row[data-tag="a"]') as HTMLElement).click();
    chips[1]!.click();
    expect(shown).toEqual(['a', 'a/b']);
    expect(JSON.parse(localStorage.getItem('velk.tags.recent')!)).toEqual(['a/b', 'a', 'c', 'old']);
  });

  it('opens the tag menu on a long touch press and drops the click after it', () => {
    vi.useFakeTimers();
    try {
      const menus: string[][] = [];
      const p = pane({ phone: () => true, showMobileNotes: () => true, openMenu: (items) => void menus.push(items.map((i) => i.label ?? '')) });
      const row = p.element.querySelector<HTMLElement>('.tag-row[data-tag="c"]')!;
      row.dispatchEvent(new PointerEvent('pointerdown', { pointerType: 'touch', clientX: 5, clientY: 5, bubbles: true }));
      vi.advanceTimersByTime(519);
      expect(menus).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(menus).toEqual([['Pin tag']]);
      document.dispatchEvent(new PointerEvent('pointerup', {}));
      row.click();
      expect(localStorage.getItem('velk.tags.recent')).toBeNull();
      vi.advanceTimersByTime(1);
      row.dispatchEvent(new PointerEvent('pointerdown', { pointerType: 'touch', clientX: 5, clientY: 5, bubbles: true }));
      row.dispatchEvent(new PointerEvent('pointermove', { clientX: 40, clientY: 5 }));
      vi.advanceTimersByTime(600);
      expect(menus).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
