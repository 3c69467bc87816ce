import { describe, expect, it } from 'vitest';
import { moveToolbarItem, type ItemPath } from './toolbar-moves';
import { defaultToolbarProfile, type ToolbarItem, type ToolbarProfile } from './toolbar-profiles';

const cmd = (id: string): ToolbarItem => ({ type: 'command', id });
const menu = (name: string, items: ToolbarItem[]): ToolbarItem => ({ type: 'submenu-item', submenu: { type: 'submenu', name, items } });

/** top: a, [M: b, [N: c]], d — following: x */
function profile(): ToolbarProfile {
  const p = defaultToolbarProfile(false, 'default');
  p.top.items = [cmd('a'), menu('M', [cmd('b'), menu('N', [cmd('c')])]), cmd('d')];
  p.following.items = [cmd('x')];
  return p;
}

const shape = (items: ToolbarItem[]): unknown[] => items.map((i) => (i.type === 'command' ? i.id : i.type === 'submenu-item' ? { [i.submenu.name]: shape(i.submenu.items) } : '|'));
const top = (...indices: number[]): ItemPath => ({ row: 'top', indices });

describe('moving toolbar items', () => {
  it.each([
    ['later in the same list', top(0), top(2), 'before', ['M-first', true]],
    ['into a nested submenu', top(2), top(1, 1), 'into', ['d-into-N', true]],
    ['out of a submenu', top(1, 0), top(0), 'before', ['b-out', true]],
    ['a submenu into itself', top(1), top(1), 'into', ['same', false]],
    ['a submenu into its own child', top(1), top(1, 1), 'into', ['same', false]],
    ['a submenu before its own child', top(1), top(1, 0), 'before', ['same', false]],
    ['into a command', top(0), top(2), 'into', ['same', false]],
    ['from a missing place', top(7), top(0), 'before', ['same', false]],
  ] as const)('%s', (_name, from, to, mode, [expected, moved]) => {
    const p = profile();
    expect(moveToolbarItem(p, from, to, mode)).toBe(moved);
    const shapes: Record<string, unknown[]> = {
      same: ['a', { M: ['b', { N: ['c'] }] }, 'd'],
      'M-first': [{ M: ['b', { N: ['c'] }] }, 'a', 'd'],
      'd-into-N': ['a', { M: ['b', { N: ['c', 'd'] }] }],
      'b-out': ['b', 'a', { M: [{ N: ['c'] }] }, 'd'],
    };
    expect(shape(p.top.items)).toEqual(shapes[expected]);
  });

  it('moves across rows', () => {
    const p = profile();
    expect(moveToolbarItem(p, { row: 'following', indices: [0] }, top(1, 0), 'before')).toBe(true);
    expect(shape(p.top.items)).toEqual(['a', { M: ['x', 'b', { N: ['c'] }] }, 'd']);
    expect(p.following.items).toEqual([]);
  });
});
