// The file tree's menus: the item menu (also the background menu, with no item) and the menu
// of a multi-selection. Entries that change files run the application's operations by name.
import { pairText, uiText } from '../i18n/texts';
import type { MenuItem } from '../ui/menu';
import type { DragEntry } from './tree-drag';
import { hideableType, isNoteName, parentOf, type HideableType } from './tree-model';

export interface TreeItemFlags {
  protected?: boolean;
  favorite?: boolean;
}

/** Views a file can be opened in besides a tab, when the application has them. */
export type OpenWith = 'mindMap' | 'split' | 'floating' | 'preview' | 'system';

export interface TreeMenuContext {
  workspaceId: string;
  /** The row the menu is for; null on the background. */
  entry: DragEntry | null;
  state: TreeItemFlags;
  phone: boolean;
  /** The folder browser (folder cards) is on. */
  folderBrowser: boolean;
  /** An absolute path exists for the item (desktop folders). */
  absolute: boolean;
  hiddenTypes: readonly string[];
  /** Whether an "open with" view exists for notes (mind map, split, floating preview, system app). */
  can(view: OpenWith): boolean;
  /** Whether the file history can be opened. */
  history: boolean;
  /** Runs an operation of the application by name. */
  run(name: string, args: unknown[]): void;
  open(path: string, newTab: boolean): void;
  openWith(view: OpenWith, path: string): void;
  openHistory(path: string): void;
  rename(path: string, isFolder: boolean): void;
  setHiddenTypes(types: HideableType[]): void;
  refresh(): void;
  /** Items plugins add for the row. */
  pluginItems?: MenuItem[];
}

const TYPE_CHOICES: [HideableType, () => string][] = [
  ['image', () => pairText('图片', 'Images')],
  ['pdf', () => 'PDF'],
  ['office', () => pairText('Office 文档', 'Office documents')],
  ['html', () => 'HTML'],
];

/** Joins groups with separators, dropping empty ones. */
function joinGroups(groups: MenuItem[][]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const group of groups) {
    if (!group.length) continue;
    if (out.length) out.push({ separator: true });
    out.push(...group);
  }
  return out;
}

/** A submenu, or its entries in its place when it has one entry or on phones. */
function submenu(label: string, items: MenuItem[], phone: boolean): MenuItem[] {
  if (!items.length) return [];
  if (items.length === 1 || phone) return items;
  return [{ label, submenu: items }];
}

export function itemMenu(ctx: TreeMenuContext): MenuItem[] {
  const { entry, workspaceId: id, phone } = ctx;
  const isFolder = entry?.kind === 'directory';
  const isFile = entry?.kind === 'file';
  const folder = entry ? (isFolder ? entry.path : parentOf(entry.path)) : '';
  const isNote = isFile && isNoteName(entry.name);
  const groups: MenuItem[][] = [];

  if (ctx.folderBrowser && (!entry || isFolder)) {
    groups.push([
      entry
        ? { label: pairText('在浏览视图中打开', 'Open in browser'), run: () => ctx.run('openFolderCards', [id, entry.path]) }
        : { label: pairText('浏览工作区', 'Browse workspace'), run: () => ctx.run('openFolderCards', [id, '']) },
    ]);
  }
  groups.push(
    submenu(
      pairText('新建', 'New'),
      [
        { label: uiText('file.new', 'New File'), run: () => ctx.run('newFileIn', [id, folder]) },
        { label: uiText('sidebar.newFolder', 'New Folder'), run: () => ctx.run('newFolderIn', [id, folder]) },
      ],
      phone,
    ),
  );
  if (entry && isFile) {
    const path = entry.path;
    const openWith: MenuItem[] = [];
    const viewer = hideableType(entry.name) !== null;
    if (isNote && ctx.can('mindMap')) openWith.push({ label: pairText('打开思维导图', 'Open mind map'), run: () => ctx.openWith('mindMap', path) });
    if (isNote && ctx.can('split')) openWith.push({ label: pairText('分屏打开', 'Open in Split'), run: () => ctx.openWith('split', path) });
    if (isNote && !phone && ctx.can('floating')) openWith.push({ label: uiText('preview.openFloating', 'Open in floating window'), run: () => ctx.openWith('floating', path) });
    if (viewer) openWith.push({ label: pairText('内置预览', 'Built-in preview'), run: () => ctx.openWith('preview', path) });
    if (ctx.absolute && ctx.can('system')) openWith.push({ label: pairText('用系统默认程序打开', 'Open with system app'), run: () => ctx.openWith('system', path) });
    const favorite = ctx.state.favorite
      ? { label: uiText('favorites.remove', 'Remove from Favorites'), run: () => ctx.run('removeFavorite', [id, path]) }
      : { label: uiText('favorites.add', 'Add to Favorites'), run: () => ctx.run('addFavorite', [id, path, entry.name]) };
    const copy = ctx.state.protected
      ? { label: uiText('doc.copyEditable', 'Copy as Editable Copy…'), run: () => ctx.run('copyProtectedDoc', [id, path]) }
      : { label: uiText('sidebar.duplicate', 'Duplicate'), run: () => ctx.run('duplicatePath', [id, path]) };
    groups.push([
      { label: uiText('sidebar.open', 'Open'), run: () => ctx.open(path, false) },
      { label: uiText('file.openInNewTab', 'Open in New Tab'), run: () => ctx.open(path, true) },
      ...submenu(pairText('打开方式', 'Open with'), openWith, phone),
      favorite,
      copy,
      ...(isNote && ctx.history ? [{ label: uiText('file.history', 'File History…'), run: () => ctx.openHistory(path) }] : []),
    ]);
  }
  if (entry && !ctx.state.protected) {
    groups.push([
      { label: uiText('file.rename', 'Rename…'), run: () => ctx.rename(entry.path, isFolder) },
      { label: uiText('file.moveTo', 'Move to…'), run: () => ctx.run('movePathTo', [id, entry.path, isFolder]) },
      { label: uiText('file.delete', 'Delete…'), danger: true, run: () => ctx.run('deletePath', [id, entry.path, isFolder]) },
    ]);
  }
  if (entry) {
    const path = entry.path;
    groups.push(
      submenu(
        pairText('路径', 'Path'),
        [
          { label: uiText('sidebar.copyPath', 'Copy Path'), run: () => ctx.run('copyPath', [id, path]) },
          ...(isFile ? [{ label: uiText('sidebar.copyUri', 'Copy velk Link'), run: () => ctx.run('copyPathUri', [path]) }] : []),
          ...(ctx.absolute ? [{ label: uiText('file.revealInSystem', 'Show in System File Manager'), run: () => ctx.run('revealPath', [id, path]) }] : []),
        ],
        phone,
      ),
    );
    const plugins = ctx.pluginItems ?? [];
    if (plugins.length) groups.push(phone ? plugins : [{ label: pairText('插件', 'Plugins'), submenu: plugins }]);
  } else {
    const hidden = new Set(ctx.hiddenTypes);
    groups.push(
      submenu(
        pairText('显示的文件类型', 'File types shown'),
        TYPE_CHOICES.map(([type, label]) => ({
          label: label(),
          checked: !hidden.has(type),
          run: () => {
            const next = new Set(hidden);
            if (next.has(type)) next.delete(type);
            else next.add(type);
            ctx.setHiddenTypes(TYPE_CHOICES.map(([t]) => t).filter((t) => next.has(t)));
          },
        })),
        phone,
      ),
    );
  }
  groups.push([{ label: uiText('sidebar.refresh', 'Refresh'), run: () => ctx.refresh() }]);
  return joinGroups(groups);
}

export interface BatchMenuContext {
  workspaceId: string;
  items: DragEntry[];
  protectedAny: boolean;
  /** Every file among the items is a favourite. */
  allFavorites: boolean;
  /** Offers grouping the items into a new folder (default true). */
  grouping?: boolean;
  run(name: string, args: unknown[]): void;
}

/** Selection items as the application's file operations take them. */
export function selectionItems(items: readonly DragEntry[]): { path: string; name: string; isFolder: boolean }[] {
  return items.map((i) => ({ path: i.path, name: i.name, isFolder: i.kind === 'directory' }));
}

export function batchMenu(ctx: BatchMenuContext): MenuItem[] {
  const { workspaceId: id, items } = ctx;
  const n = items.length;
  const selection = selectionItems(items);
  const parent = parentOf(items[0]?.path ?? '');
  const sameParent = items.every((i) => parentOf(i.path) === parent);
  const groupParent = sameParent ? parent : '';
  // The new folder's parent must not lie inside a selected folder.
  const intoItself = items.some((i) => i.kind === 'directory' && (groupParent === i.path || groupParent.startsWith(`${i.path}/`)));
  const files = items.filter((i) => i.kind === 'file');
  const menu: MenuItem[] = [];
  if (ctx.grouping !== false) {
    menu.push({
      label: pairText(`使用选中的 ${n} 个对象创建新文件夹`, `Group ${n} items into a new folder`),
      disabled: ctx.protectedAny || intoItself,
      run: () => ctx.run('groupPathsIntoNewFolder', [id, selection, groupParent]),
    });
  }
  menu.push({ label: pairText(`将 ${n} 个对象移动到…`, `Move ${n} items to…`), run: () => ctx.run('movePathsTo', [id, selection]) });
  if (files.length) {
    const m = files.length;
    menu.push(
      ctx.allFavorites
        ? { label: pairText(`取消收藏 ${m} 个文件`, `Remove ${m} files from favorites`), run: () => files.forEach((f) => ctx.run('removeFavorite', [id, f.path])) }
        : { label: pairText(`收藏 ${m} 个文件`, `Add ${m} files to favorites`), run: () => files.forEach((f) => ctx.run('addFavorite', [id, f.path, f.name])) },
    );
  }
  menu.push(
    { separator: true },
    { label: pairText(`删除 ${n} 个对象…`, `Delete ${n} items…`), danger: true, disabled: ctx.protectedAny, run: () => ctx.run('deletePaths', [id, selection]) },
  );
  return menu;
}
