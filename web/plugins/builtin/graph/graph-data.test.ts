import { describe, expect, it } from 'vitest';
import { assembleGlobalGraph, emphasisedEdges, pathDepth, planStart, type GlobalOptions } from './global-data';
import { labelWidth, localGraph, shortLabel } from './local-graph';

const t = (_zh: string, en: string) => en;
const opts = (o: Partial<GlobalOptions> = {}): GlobalOptions => ({ orphans: false, attachments: false, hidden: () => false, ...o });
const pages = (...paths: string[]) => paths.map((path) => ({ path }));

describe('global graph data', () => {
  it('takes linked notes sorted by path, adds counts of a pair, and leaves attachments and orphans out', () => {
    const g = assembleGlobalGraph({ nodes: [], edges: [{ from: 'b.md', to: 'a.md', count: 2 }, { from: 'b.md', to: 'a.md', count: 1 }, { from: 'a.md', to: 'p.png', count: 1 }] }, pages('a.md', 'b.md', 'c.md'), null, opts(), t);
    expect(g.nodes.map((n) => [n.path, n.label, n.degree])).toEqual([['a.md', 'a', 1], ['b.md', 'b', 1]]);
    expect(g.edges).toEqual([1, 0, 3]);
    const withAll = assembleGlobalGraph({ nodes: [], edges: [{ from: 'a.md', to: 'p.png', count: 1 }] }, pages('a.md', 'c.md'), ['a.md', 'c.md', 'p.png', 'x.pdf'], opts({ orphans: true, attachments: true, hidden: (p) => p.endsWith('.pdf') }), t);
    expect(withAll.nodes.map((n) => [n.path, n.kind])).toEqual([['a.md', 'note'], ['c.md', 'note'], ['p.png', 'image']]);
  });

  it('shows every note with a notice when there are no links, and says when there are no notes', () => {
    const g = assembleGlobalGraph({ nodes: [], edges: [] }, pages('a.md', 'b.md', 'c.md'), null, opts(), t);
    expect(g.nodes).toHaveLength(3);
    expect(g.notice).toEqual({ title: 'No links between notes yet', body: 'Showing all 3 notes. Add [[wiki links]] between them and edges will appear here.' });
    expect(assembleGlobalGraph({ nodes: [], edges: [] }, [], null, opts(), t).empty?.title).toBe('No notes in this workspace');
    const many = pages(...Array.from({ length: 2001 }, (_, i) => `n${i}.md`));
    expect(assembleGlobalGraph({ nodes: [], edges: [] }, many, null, opts(), t).empty?.body).toMatch(/^2001 notes here/);
  });

  it('reuses earlier positions at 60 % (starting at α 0.05) and groups at 90 %', () => {
    const paths = Array.from({ length: 100 }, (_, i) => `n${String(i).padStart(3, '0')}.md`);
    const edges = paths.slice(1).map((p, i) => ({ from: paths[i]!, to: p, count: 1 }));
    const full = assembleGlobalGraph({ nodes: [], edges }, pages(...paths), null, opts(), t);
    const first = planStart(full, null, t);
    expect(first.alpha).toBe(1);
    const positions = new Map(full.nodes.map((n, i) => [n.path, [i, i * 2] as const]));
    const groups = new Map(full.nodes.map((n, i) => [n.path, first.groups[i]!]));
    // One note removed (a bridge cut into two chains): 99 % known.
    const fewer = assembleGlobalGraph({ nodes: [], edges: edges.filter((e) => e.to !== 'n050.md' && e.from !== 'n050.md') }, pages(...paths), null, opts(), t);
    const again = planStart(fewer, { positions, groups, names: ['x'] }, t);
    expect(again.alpha).toBe(0.05);
    expect(again.positions![2]).toBe(1);
    expect(again.names).toEqual(['x']);
    const half = new Map([...positions].slice(0, 50));
    expect(planStart(fewer, { positions: half, groups, names: [] }, t)).toMatchObject({ alpha: 1, positions: null });
  });

  it('emphasises the strongest edges by weight and degree', () => {
    const g = assembleGlobalGraph({ nodes: [], edges: [{ from: 'a.md', to: 'b.md', count: 1 }, { from: 'c.md', to: 'd.md', count: 5 }] }, [], null, opts(), t);
    expect([...emphasisedEdges(g)]).toEqual([1, 0]);
  });

  it('hashes paths into depths within −1…1', () => {
    const depths = ['a', 'b', '日记/x.md'].map(pathDepth);
    expect(depths.every((d) => d >= -1 && d <= 1)).toBe(true);
    expect(new Set(depths).size).toBe(3);
    expect(pathDepth('a')).toBe(pathDepth('a'));
  });
});

describe('local graph data', () => {
  it('counts each pair once with counts added, hides hidden types, and cuts 80 linked notes to 60', () => {
    const links = [{ from: 'a.md', to: 'b.md', count: 1 }, { from: 'a.md', to: 'b.md', count: 0 }, { from: 'c.md', to: 'a.md', count: 1 }, { from: 'a.md', to: 'p.png', count: 1 }];
    const d = localGraph('a.md', links, (p) => p.endsWith('.png'));
    expect(d.edges).toEqual([{ from: 'a.md', to: 'b.md', count: 2 }, { from: 'c.md', to: 'a.md', count: 1 }]);
    expect(d.nodes[0]).toMatchObject({ path: 'a.md', centre: true, r: 8 });
    expect(d.cut).toBeNull();
    const many = Array.from({ length: 80 }, (_, i) => ({ from: 'a.md', to: `n${i}.md`, count: 1 }));
    const big = localGraph('a.md', many, () => false);
    expect(big.nodes).toHaveLength(60);
    expect(big.edges).toHaveLength(59);
    expect(big.cut).toBe(60);
  });

  it('shortens labels to 16 characters and estimates their width', () => {
    expect(shortLabel('abcdefghijklmnopq')).toBe('abcdefghijklmno…');
    expect(shortLabel('abcdefghijklmnop')).toBe('abcdefghijklmnop');
    expect(labelWidth('ab')).toBeCloseTo(2 * 0.6 * 11 + 8);
    expect(labelWidth('日记')).toBeCloseTo(2 * 1.05 * 11 + 8);
    expect(labelWidth('x'.repeat(40))).toBe(160);
  });
});
