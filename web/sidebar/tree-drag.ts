// Dragging file-tree items: when a pointer drag starts, what the ghost says, and the drag
// data other parts of the page read (`application/x-velk-item`, `application/x-velk-note`).
import { pairText } from '../i18n/texts';
import { isNoteName } from './tree-model';
export { parentOf } from './tree-model';

export const ITEM_MIME = 'application/x-velk-item';
export const NOTE_MIME = 'application/x-velk-note';
/** Elements that take dropped files as favourites (the favourites section marks itself so). */
export const FAVORITES_DROP_SELECTOR = '[data-tree-drop="favorites"]';

export type ItemKind = 'directory' | 'file';

export interface DragEntry {
  path: string;
  kind: ItemKind;
  name: string;
}

export interface DragItem extends DragEntry {
  /** Everything dragged (the multi-selection, or the item alone). */
  items: DragEntry[];
}

export type DropTarget =
  | { kind: 'folder'; path: string }
  | { kind: 'root'; path: '' }
  | { kind: 'reorder'; path: string; before: boolean }
  | { kind: 'favorites'; path: '' };

/** Pixels the pointer must move before a drag starts: 6, on Apple systems 10 for files and 14 for folders. */
export function dragThreshold(kind: ItemKind, apple: boolean): number {
  if (!apple) return 6;
  return kind === 'directory' ? 14 : 10;
}

export function isApplePlatform(nav: { platform?: string; userAgent?: string } | undefined): boolean {
  const text = `${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`;
  return /Mac|iPhone|iPad|iPod/.test(text);
}

/** The ghost's text: the mode (or the root target's label), the name, and how many more. */
export function ghostText(item: DragItem, target: DropTarget | null, copy: boolean): string {
  const n = item.items.length;
  let mode: string;
  if (!target) mode = pairText('插入', 'Insert');
  else if (target.kind === 'root') mode = copy ? pairText('复制到根目录', 'Copy to root') : pairText('移到根目录', 'Move to root');
  else if (target.kind === 'favorites') mode = pairText('加入收藏', 'Add to favorites');
  else mode = copy ? pairText('复制', 'Copy') : pairText('移动', 'Move');
  const more = n > 1 ? pairText(` 等 ${n - 1} 项`, ` +${n - 1} more`) : '';
  return `${mode} ${item.name}${more}`;
}

/** Writes the HTML5 drag data of a dragged item. */
export function writeDragData(data: DataTransfer, item: DragItem): void {
  data.setData(ITEM_MIME, JSON.stringify({ path: item.path, kind: item.kind, name: item.name, items: item.items }));
  if (item.kind === 'file' && isNoteName(item.name)) data.setData(NOTE_MIME, item.path);
  data.setData('text/plain', item.path);
  data.effectAllowed = 'copyMove';
}

/** Reads dropped item data; anything malformed gives null. */
export function readDragData(raw: string | undefined | null): DragItem | null {
  if (!raw) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  const entry = (v: unknown): DragEntry | null => {
    const o = v as { path?: unknown; kind?: unknown; name?: unknown } | null;
    if (!o || typeof o.path !== 'string' || typeof o.name !== 'string' || (o.kind !== 'file' && o.kind !== 'directory')) return null;
    return { path: o.path, kind: o.kind, name: o.name };
  };
  const head = entry(value);
  if (!head) return null;
  const list = (value as { items?: unknown }).items;
  const items = Array.isArray(list) ? list.map(entry).filter((e): e is DragEntry => e !== null) : [];
  return { ...head, items: items.length ? items : [head] };
}

/** Whether dropping the items into `folder` would put a folder inside itself. */
export function intoItself(items: readonly DragEntry[], folder: string): boolean {
  return items.some((i) => i.kind === 'directory' && (folder === i.path || folder.startsWith(`${i.path}/`)));
}
