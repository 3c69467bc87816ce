import { describe, expect, it } from 'vitest';
import { documentInfoOf } from './phone-info';
import type { LinkRow } from './link-rows';

const row = (path: string, line: number, resolved = true): LinkRow => ({ path, label: path.replace(/\.md$/, ''), resolved, line, context: `ctx ${path}`, count: 1 });

describe('document info for phones', () => {
  const text = '---\nstatus: draft\ntags: [Work]\n---\n# Title\nSee #idea and #Work again.';

  it('reads properties and tags (once each) from the text', () => {
    const info = documentInfoOf({ text, path: 'a.md', name: 'a', headings: [], backlinks: [], outgoing: [] });
    expect(info.frontMatter).toMatchObject({ status: 'draft' });
    expect(new Set(info.tags)).toEqual(new Set(['Work', 'idea']));
    expect(info.tags).toHaveLength(2);
  });

  it('opens backlinks at their line and outgoing links at the top, marking missing targets', () => {
    const info = documentInfoOf({ text, path: 'a.md', name: 'a', headings: [], backlinks: [row('b.md', 7)], outgoing: [row('c.md', 3), row('Nowhere', 5, false)] });
    expect(info.links!.backlinks).toEqual([{ path: 'b.md', label: 'b', context: 'ctx b.md', line: 7, missing: false }]);
    expect(info.links!.outgoing.map((l) => [l.path, l.line, l.missing])).toEqual([['c.md', 0, false], ['Nowhere', 0, true]]);
  });

  it('gives an unsaved note no links (the sheet explains why)', () => {
    expect(documentInfoOf({ text: 'x', path: null, name: 'Untitled', headings: [], backlinks: [], outgoing: [] }).links).toBeUndefined();
  });
});
