import { beforeEach, describe, expect, it } from 'vitest';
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
