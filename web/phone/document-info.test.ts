// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { openDocumentInfo, renderInfoTab, type DocumentInfo } from './document-info';

const info: DocumentInfo = {
  text: "# Title\n\n中文 abc-def it's 42\n\n### Deep",
  headings: [{ level: 1, text: 'Title', pos: 0 }, { level: 3, text: 'Deep', pos: 30 }],
  path: 'notes/a.md',
  frontMatter: { aliases: ['x', 'y'], meta: { a: 1 } },
  tags: ['work'],
  links: { backlinks: [{ path: 'b.md', context: 'see a', line: 3, missing: false }], outgoing: [{ path: 'gone.md', label: 'Gone', context: '[[gone]]', line: 1, missing: true }] },
};

function actions() {
  return { goToHeading: vi.fn(), openLink: vi.fn(), openTag: vi.fn() };
}

describe('document info tabs', () => {
  it('indents the outline by level and moves to a chosen heading', () => {
    const acts = actions();
    const close = vi.fn();
    const body = renderInfoTab(document, 'outline', info, acts, close);
    const items = [...body.querySelectorAll<HTMLElement>('.doc-info-heading')];
    expect(items.map((item) => [item.textContent, item.style.paddingLeft])).toEqual([['H1Title', '8px'], ['H3Deep', '36px']]);
    items[1]!.click();
    expect([acts.goToHeading.mock.calls[0]![0].pos, close.mock.calls.length]).toEqual([30, 1]);
    expect(renderInfoTab(document, 'outline', { ...info, headings: [] }, acts, close).textContent).toBe('No headings in this note.');
  });

  it('groups links with counts, and explains unsaved and link-less notes', () => {
    const body = renderInfoTab(document, 'links', info, actions(), () => {});
    expect([...body.querySelectorAll('h3')].map((h) => h.textContent)).toEqual(['Backlinks · 1', 'Outgoing · 1']);
    expect(body.querySelector('.missing')?.textContent).toContain('Gone');
    expect(renderInfoTab(document, 'links', { ...info, path: null }, actions(), () => {}).textContent).toMatch(/^Unsaved notes have no vault path/);
    expect(renderInfoTab(document, 'links', { ...info, links: { backlinks: [], outgoing: [] } }, actions(), () => {}).textContent).toBe('No backlinks or outgoing links.');
  });

  it('lists the path, front matter and tags', () => {
    const body = renderInfoTab(document, 'properties', info, actions(), () => {});
    expect([...body.querySelectorAll('dd')].map((dd) => dd.textContent)).toEqual(['notes/a.md', 'x · y', '{"a":1}']);
    expect(body.querySelector('.doc-info-tag')?.textContent).toBe('#work');
    const bare = renderInfoTab(document, 'properties', { ...info, path: null, frontMatter: {}, tags: [] }, actions(), () => {});
    expect(bare.querySelector('dd')?.textContent).toBe('Unsaved note');
    expect(bare.textContent).toContain('No properties;');
  });

  it('counts words, characters and headings', () => {
    const body = renderInfoTab(document, 'stats', info, actions(), () => {});
    expect([...body.querySelectorAll('strong')].map((s) => s.textContent)).toEqual(['7', String(info.text.length), '2']);
  });

  it('opens on the asked tab and switches tabs', async () => {
    const closed = openDocumentInfo(info, actions(), 'stats');
    const sheet = document.querySelector('.doc-info-sheet')!;
    expect(sheet.querySelector('.doc-info-body')?.classList.contains('doc-info-stats')).toBe(true);
    sheet.querySelector<HTMLElement>('[data-tab="links"]')!.click();
    expect(sheet.querySelector('.doc-info-body')?.classList.contains('doc-info-links')).toBe(true);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    sheet.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await closed;
    expect(document.querySelector('.doc-info-sheet')).toBeNull();
  });
});
