// Toolbar rules that need no page: read-only gating, the overflow cut and
// the split of a row into pinned groups.

import type { ToolbarItem } from '../../prefs';

const READ_ONLY_PREFIXES = ['view.', 'nav.', 'app.', 'export.', 'theme.', 'edit.copy'];
const READ_ONLY_IDS = new Set(['edit.find', 'edit.selectAll']);

/** Commands that stay usable in a read-only pane. */
export function isReadOnlySafe(id: string): boolean {
  return READ_ONLY_IDS.has(id) || READ_ONLY_PREFIXES.some((prefix) => id.startsWith(prefix));
}

/** Separators always pass, custom actions never, a submenu when any child does. */
export function passesReadOnly(item: ToolbarItem): boolean {
  switch (item.type) {
    case 'separator':
      return true;
    case 'command':
      return isReadOnlySafe(item.id);
    case 'custom':
      return false;
    case 'submenu-item':
      return item.submenu.items.some((child) => child.type !== 'separator' && passesReadOnly(child));
  }
}

export interface RowGroups {
  left: ToolbarItem[];
  middle: ToolbarItem[];
  right: ToolbarItem[];
}

function trimSeparators(items: ToolbarItem[]): ToolbarItem[] {
  let start = 0;
  let end = items.length;
  while (start < end && items[start]!.type === 'separator') start++;
  while (end > start && items[end - 1]!.type === 'separator') end--;
  return items.slice(start, end);
}

/** Drops hidden commands, gathers pinned items into fixed groups and trims the rest's edge separators. */
export function rowGroups(items: readonly ToolbarItem[], hidden: (id: string) => boolean): RowGroups {
  const groups: RowGroups = { left: [], middle: [], right: [] };
  for (const item of items) {
    if (item.type === 'command' && hidden(item.id)) continue;
    if (item.type !== 'separator' && item.pinnedRight) groups.right.push(item);
    else if (item.type !== 'separator' && item.pinned) groups.left.push(item);
    else groups.middle.push(item);
  }
  groups.middle = trimSeparators(groups.middle);
  return groups;
}

/**
 * The index of the first item to hide behind "More", or -1 when all fit.
 * Each item takes its width plus one pixel of gap; the More button's width
 * is kept free once a cut is needed; the cut moves back over separators, and
 * when only separators would be hidden nothing is.
 */
export function overflowCut(widths: readonly number[], separators: readonly boolean[], available: number, moreWidth: number): number {
  const total = widths.reduce((sum, w) => sum + w + 1, 0);
  if (total <= available) return -1;
  let used = 0;
  let cut = widths.length;
  for (let i = 0; i < widths.length; i++) {
    used += widths[i]! + 1;
    if (used + moreWidth + 1 > available) {
      cut = i;
      break;
    }
  }
  while (cut > 0 && separators[cut - 1]) cut--;
  if (separators.slice(cut).every(Boolean)) return -1;
  return cut;
}
