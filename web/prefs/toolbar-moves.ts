// Moving toolbar items by dragging: within a row, across rows, and into submenus, never a
// submenu into itself or into one of its own submenus.
import type { ToolbarItem, ToolbarProfile, ToolbarRowName } from './toolbar-profiles';

/** Where an item stands: its row and its index at each submenu level. */
export interface ItemPath {
  row: ToolbarRowName;
  indices: readonly number[];
}

function locate(profile: ToolbarProfile, path: ItemPath): { list: ToolbarItem[]; item: ToolbarItem } | null {
  let list = profile[path.row].items;
  for (let depth = 0; depth < path.indices.length; depth++) {
    const item = list[path.indices[depth]!];
    if (!item) return null;
    if (depth === path.indices.length - 1) return { list, item };
    if (item.type !== 'submenu-item') return null;
    list = item.submenu.items;
  }
  return null;
}

const within = (inner: ItemPath, outer: ItemPath) =>
  inner.row === outer.row && outer.indices.length <= inner.indices.length && outer.indices.every((n, i) => inner.indices[i] === n);

/**
 * Moves the item at `from` in front of the item at `to`, or, with `into`, to the end of the
 * submenu at `to`. False (and nothing changed) when the move is not allowed.
 */
export function moveToolbarItem(profile: ToolbarProfile, from: ItemPath, to: ItemPath, mode: 'before' | 'into'): boolean {
  const source = locate(profile, from);
  const target = locate(profile, to);
  if (!source || !target || source.item === target.item) return false;
  if (within(to, from)) return false; // a submenu into itself or its descendants
  if (mode === 'into' && target.item.type !== 'submenu-item') return false;
  source.list.splice(source.list.indexOf(source.item), 1);
  if (mode === 'into' && target.item.type === 'submenu-item') target.item.submenu.items.push(source.item);
  else target.list.splice(target.list.indexOf(target.item), 0, source.item);
  return true;
}
