import { describe, expect, it, vi } from 'vitest';
import type { DocLocation, OpenDocument } from '../documents';
import { historyRows, openHistoryPopover, type HistorySource } from './history-popover';
import type { ClosedTab } from './lists';

const ws = (path: string): DocLocation => ({ kind: 'workspace', workspaceId: 'w', path });
const open = (id: string, path: string, touchedAt?: number) => ({ id, name: path, location: ws(path), ...(touchedAt ? { touchedAt } : {}) }) as OpenDocument;
const closed = (path: string, closedAt: number) => ({ name: path, location: ws(path), closedAt, index: 0, text: '', savedText: '', bom: false, crlf: false }) as ClosedTab;

function source(over: Partial<HistorySource> = {}): HistorySource {
  return {
    visited: [{ kind: 'doc', location: ws('old.md') }, { kind: 'doc', location: ws('a.md') }, { kind: 'doc', location: ws('old.md') }],
    open: [open('a', 'a.md', 5), open('b', 'b.md')],
    closed: [closed('c.md', 9), closed('old.md', 3)],
    activeId: 'a',
    keyOf: (l) => JSON.stringify(l),
    workspaceName: () => 'Notes',
    isPinned: (d) => d.id === 'b',
    isLocked: () => false,
    ...over,
  };
}

describe('history lists', () => {
  it('"All": visited newest first without repeats, then open and closed tabs not yet listed', () => {
    expect(historyRows('all', source()).map((r) => `${r.name}:${r.action.kind}`)).toEqual(['old:open', 'a:activate', 'b:activate', 'c:reopen']);
  });

  it('open and closed tabs, with marks, and search over name or detail in any case', () => {
    const rows = historyRows('open', source());
    expect(rows.map((r) => [r.name, r.active, r.pinned, r.detail])).toEqual([['a', true, false, 'Notes'], ['b', false, true, 'Notes']]);
    expect(historyRows('closed', source()).map((r) => r.name)).toEqual(['c', 'old']);
    expect(historyRows('all', source(), 'OL').map((r) => r.name)).toEqual(['old']);
    expect(historyRows('all', source(), 'notes')).toHaveLength(4);
  });
});

describe('history popover', () => {
  function popover(src: HistorySource) {
    const anchor = document.createElement('button');
    document.body.replaceChildren(anchor);
    const data = new Map<string, string>();
    const host = {
      source: () => src,
      run: vi.fn(),
      closeOthers: vi.fn(),
      clear: vi.fn(async () => true),
      storage: { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) },
    };
    openHistoryPopover(anchor, host);
    return { host, data, box: () => document.querySelector<HTMLElement>('.history-popover') };
  }

  it('remembers its tab, says when a list is empty, and a row runs its entry and closes', () => {
    const { host, data, box } = popover(source({ closed: [] }));
    box()!.querySelector<HTMLElement>('[data-tab="closed"]')!.click();
    expect(data.get('velk.history.tab')).toBe('closed');
    expect(box()!.querySelector('.history-empty')?.textContent).toBe('No recently closed tabs');
    box()!.querySelector<HTMLElement>('[data-tab="open"]')!.click();
    const others = box()!.querySelector<HTMLButtonElement>('.history-close-others')!;
    expect([others.textContent, others.title, others.disabled]).toEqual(['Close other tabs', 'Pinned tabs are kept', false]);
    box()!.querySelectorAll<HTMLElement>('.history-row')[1]!.click();
    expect(host.run).toHaveBeenCalledWith({ kind: 'activate', doc: expect.objectContaining({ id: 'b' }) });
    expect(box()).toBeNull();
  });

  it('closes on Escape and on a press outside', () => {
    const { box } = popover(source());
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(box()).toBeNull();
    popover(source());
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(box()).toBeNull();
  });
});
