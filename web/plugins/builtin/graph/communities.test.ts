import { describe, expect, it } from 'vitest';
import { communityName, detectCommunities, keepGroups, type CommunityNode } from './communities';

const t = (_zh: string, en: string) => en;
const note = (folder = '', tags: string[] = []): CommunityNode => ({ note: true, folder, tags });

function clique(start: number, size: number): number[] {
  const edges: number[] = [];
  for (let a = start; a < start + size; a++) for (let b = a + 1; b < start + size; b++) edges.push(a, b, 1);
  return edges;
}

describe('communities', () => {
  it('finds two cliques joined by a bridge; a single linked note joins its neighbour', () => {
    const nodes = Array.from({ length: 11 }, () => note());
    // 0–4 and 5–9 are cliques, 4–5 the bridge, 10 hangs on 2.
    const edges = [...clique(0, 5), ...clique(5, 5), 4, 5, 1, 10, 2, 1];
    const { groups } = detectCommunities(nodes, edges, t);
    expect(new Set(groups).size).toBe(2);
    expect(new Set(Array.from(groups.slice(0, 5)))).toEqual(new Set([groups[0]]));
    expect(new Set(Array.from(groups.slice(5, 10)))).toEqual(new Set([groups[5]]));
    expect(groups[0]).not.toBe(groups[5]);
    expect(groups[10]).toBe(groups[2]);
  });

  it('leaves unlinked notes and attachments without a group', () => {
    const nodes = [note(), note(), note(), { note: false, folder: '', tags: [] }];
    const { groups } = detectCommunities(nodes, [0, 1, 1, 1, 3, 1], t);
    expect(groups[2]).toBe(-1);
    expect(groups[3]).toBe(-1);
  });

  it.each([
    ['a folder at 60 %', [note('x/work'), note('work'), note('work'), note('b'), note('c')], 'work'],
    ['the top level', [note(), note(), note()], 'Root'],
    ['a tag at 50 % when no folder reaches 60 %', [note('a', ['t']), note('b', ['t']), note('c'), note('d')], '#t'],
    ['folder and tag below both shares', [note('a', ['t']), note('a'), note('b'), note('c', ['u']), note('d')], 'a · #t'],
    ['a folder alone', [note('a'), note('a'), note('b'), note('c'), note('')], 'a'],
  ])('names a community by %s', (_case, members, name) => {
    expect(communityName(members, 1, t)).toBe(name);
  });

  it('names repeats with a number and gathers what is past the eleventh into Other', () => {
    const nodes: CommunityNode[] = [];
    const edges: number[] = [];
    for (let c = 0; c < 13; c++) {
      const start = nodes.length;
      nodes.push(note('same'), note('same'), note('same'));
      edges.push(...clique(start, 3).map((v, i) => (i % 3 === 2 ? 5 : v)));
    }
    const { names, groups } = detectCommunities(nodes, edges, t);
    expect(names).toEqual(['same', 'same 2', 'same 3', 'same 4', 'same 5', 'same 6', 'same 7', 'same 8', 'same 9', 'same 10', 'same 11', 'Other']);
    expect(Math.max(...groups)).toBe(11);
  });

  it('keeps earlier groups and puts a new note with the group it links to most', () => {
    const groups = keepGroups(new Map([['a', 0], ['b', 1], ['c', 1]]), ['a', 'b', 'c', 'new', 'lone'], [3, 1, 1, 3, 2, 1, 0, 3, 1]);
    expect(Array.from(groups)).toEqual([0, 1, 1, 1, -1]);
  });
});
