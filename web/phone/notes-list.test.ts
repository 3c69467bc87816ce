// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { TreeNode } from '../workspace/types';
import { cardsOf, MobileNotesList } from './notes-list';

const file = (name: string, mtime: number): TreeNode => ({ name, path: `j/${name}`, kind: 'file', mtime });

describe('MobileNotesList', () => {
  const folder: TreeNode = {
    name: 'j', path: 'j', kind: 'directory',
    children: [
      { name: 'sub', path: 'j/sub', kind: 'directory', children: [] },
      file('2026-12-01.md', new Date(2026, 11, 5).getTime()),
      file('notes.md', new Date(2026, 10, 2).getTime()),
      file('2026-11-20 plan.md', 0),
    ],
  };

  it('lists folders first, then month groups newest first, and hides dated names behind the day block', () => {
    const openFolder = vi.fn();
    const list = new MobileNotesList({
      crumbs: ['Notes', 'a', 'b', 'c', 'j'], folders: folder.children!.filter((c) => c.kind === 'directory'),
      cards: cardsOf(folder, (path) => (path.endsWith('plan.md') ? { title: 'Trip plan', excerpt: 'pack' } : {})),
      emptyText: 'empty', openFolder, openCard: vi.fn(),
    });
    const el = list.element;
    expect([...el.querySelectorAll('.mobile-notes-crumb')].map((c) => c.textContent)).toEqual(['Notes', '…', 'c', 'j']);
    expect([...el.querySelectorAll('.mobile-notes-month')].map((m) => m.textContent)).toEqual(['December 20261 notes', 'November 20262 notes']);
    expect([...el.querySelectorAll<HTMLElement>('.mobile-note-card')].map((c) => c.dataset.path)).toEqual(['j/2026-12-01.md', 'j/2026-11-20 plan.md', 'j/notes.md']);
    const first = el.querySelector('.mobile-note-card')!;
    expect([first.querySelector('.mobile-note-title'), first.querySelector('.mobile-note-day strong')?.textContent]).toEqual([null, '1']);
    expect(el.querySelectorAll('.mobile-note-title')[0]?.textContent).toBe('Trip plan');
    el.querySelector<HTMLElement>('.mobile-notes-folder')!.click();
    expect(openFolder).toHaveBeenCalledWith('j/sub');

    el.querySelector<HTMLElement>('[data-month="2026-11"]')!.click();
    expect(list.element.querySelectorAll('.mobile-note-card')).toHaveLength(1);
  });

  it('shows sixty cards, then more on request', () => {
    const cards = Array.from({ length: 130 }, (_, i) => ({ path: `n${i}.md`, name: `n${i}.md`, at: 1e12 - i * 1000, dated: false, mtime: 0, title: `n${i}`, excerpt: '' }));
    const list = new MobileNotesList({ crumbs: [], folders: [], cards, emptyText: 'empty', openFolder: vi.fn(), openCard: vi.fn() });
    expect(list.element.querySelectorAll('.mobile-note-card')).toHaveLength(60);
    list.element.querySelector<HTMLElement>('.mobile-notes-more')!.click();
    expect(list.element.querySelectorAll('.mobile-note-card')).toHaveLength(120);
    list.element.querySelector<HTMLElement>('.mobile-notes-more')!.click();
    expect([list.element.querySelectorAll('.mobile-note-card').length, list.element.querySelector('.mobile-notes-more')]).toEqual([130, null]);
  });

  it('says the source\'s message when empty', () => {
    const list = new MobileNotesList({ crumbs: [], folders: [], cards: [], emptyText: 'No matching notes.', openFolder: vi.fn(), openCard: vi.fn() });
    expect(list.element.querySelector('.mobile-notes-empty')?.textContent).toBe('No matching notes.');
  });
});
