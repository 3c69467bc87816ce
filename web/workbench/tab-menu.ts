// The context menus of a tab and of the empty tab strip. Entries that run an application
// command are listed only when that command exists; they act on the tab's document, which
// is made the active one first.
import type { OpenDocument } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import type { MenuItem } from '../ui/menu';

/** The application commands as the menus see them. */
export interface CommandAccess {
  has(id: string): boolean;
  enabled(id: string): boolean;
  run(id: string): boolean;
  /** The key shown beside a command, or "". */
  keyLabel(id: string): string;
}

/** What the tab menus read and do. */
export interface TabMenuContext {
  commands: CommandAccess | null;
  /** The tabs of the pane, in display order. */
  paneDocs: OpenDocument[];
  isPinned(doc: OpenDocument): boolean;
  isProtected(doc: OpenDocument): boolean;
  /** Makes the document the active one before a command runs on it. */
  activate(doc: OpenDocument): Promise<void>;
  togglePin(doc: OpenDocument): void;
  close(doc: OpenDocument): void;
  closeOthers(doc: OpenDocument): void;
  closeRight(doc: OpenDocument): void;
  newTab(): void;
  hasClosedTab: boolean;
  reopenClosed(): void;
  split: SplitMenuContext | null;
}

export interface SplitMenuContext {
  isSplit: boolean;
  canSplit: boolean;
  orientation: 'horizontal' | 'vertical';
  /** The document has a tab in the second pane only. */
  onlyInSecond(doc: OpenDocument): boolean;
  setOrientation(orientation: 'horizontal' | 'vertical'): void;
  merge(): void;
  splitWith(doc: OpenDocument, orientation: 'horizontal' | 'vertical'): void;
  moveToFirst(doc: OpenDocument): void;
  splitActive(): void;
}

function commandItem(ctx: TabMenuContext, doc: OpenDocument, id: string, label: string): MenuItem | null {
  const commands = ctx.commands;
  if (!commands?.has(id)) return null;
  return {
    label,
    run: () => void ctx.activate(doc).then(() => commands.run(id)),
  };
}

const separator: MenuItem = { separator: true };

function group(items: (MenuItem | null)[]): MenuItem[] {
  return items.filter((i): i is MenuItem => i !== null);
}

function kindItems(ctx: TabMenuContext, doc: OpenDocument): MenuItem[][] {
  const item = (id: string, label: string) => commandItem(ctx, doc, id, label);
  const copyItems = [
    item('file.copyPath', pairText('复制路径', 'Copy Path')),
    item('file.copyUri', pairText('复制 velk 链接', 'Copy velk Link')),
  ];
  const reveal = item('file.revealInFolder', pairText('在系统文件管理器中显示', 'Show in File Manager'));
  const history = item('file.history', pairText('文件历史…', 'File History…'));
  switch (doc.location.kind) {
    case 'attachment':
      return [
        group([item('file.revealInSidebar', uiText('file.revealInSidebar', 'Reveal in Sidebar')), item('file.favorite', pairText('加入收藏', 'Add to Favorites'))]),
        group([...copyItems, item('file.openExternal', pairText('用系统默认程序打开', 'Open with system app')), reveal, item('file.rename', pairText('重命名…', 'Rename…')), item('file.delete', pairText('删除…', 'Delete…'))]),
      ];
    case 'workspace': {
      const locked = ctx.isProtected(doc);
      return [
        group([
          item('file.revealInSidebar', uiText('file.revealInSidebar', 'Reveal in Sidebar')),
          item('file.favorite', pairText('加入收藏', 'Add to Favorites')),
          locked ? item('file.editableCopy', pairText('复制为可编辑副本…', 'Make an Editable Copy…')) : item('file.duplicate', pairText('创建副本', 'Duplicate')),
          history,
          item('file.moveTo', pairText('移动到…', 'Move To…')),
          item('view.mindmap', pairText('打开思维导图', 'Open mind map')),
        ]),
        group([...copyItems, reveal, ...(locked ? [] : [item('file.rename', pairText('重命名…', 'Rename…')), item('file.delete', pairText('删除…', 'Delete…'))])]),
      ];
    }
    case 'desktop':
      return [
        group([item('file.importExternal', uiText('file.importExternal', 'Import into Current Workspace')), item('workspace.openContaining', uiText('workspace.openContaining', 'Open Containing Folder as Workspace'))]),
        group([...copyItems, reveal, history]),
      ];
    case 'untitled':
      return [group([item('file.saveAs', uiText('file.saveAs', 'Save As…'))])];
    default:
      return [];
  }
}

function splitItems(split: SplitMenuContext, doc: OpenDocument | null): MenuItem[] {
  if (split.isSplit) {
    return [
      { label: pairText('转为左右分屏', 'Split left and right'), checked: split.orientation === 'horizontal', run: () => split.setOrientation('horizontal') },
      { label: pairText('转为上下分屏', 'Split top and bottom'), checked: split.orientation === 'vertical', run: () => split.setOrientation('vertical') },
      { label: pairText('退出分屏', 'Close split'), run: () => split.merge() },
    ];
  }
  if (!split.canSplit) return [];
  if (!doc) return [{ label: pairText('开启分屏', 'Split view'), run: () => split.splitActive() }];
  if (split.onlyInSecond(doc)) return [{ label: pairText('移到左栏', 'Move to Left Pane'), run: () => split.moveToFirst(doc) }];
  return [
    { label: pairText('在右侧分屏', 'Open in Split Right'), run: () => split.splitWith(doc, 'horizontal') },
    { label: pairText('在下方分屏', 'Open in Split Down'), run: () => split.splitWith(doc, 'vertical') },
  ];
}

/** The menu of a document tab. */
export function tabMenuItems(ctx: TabMenuContext, doc: OpenDocument): MenuItem[] {
  const groups = kindItems(ctx, doc);
  if (doc.location.kind === 'workspace') {
    const pinned = ctx.isPinned(doc);
    groups.push([{ label: pinned ? uiText('tab.unpin', 'Unpin Tab') : uiText('tab.pin', 'Pin Tab'), run: () => ctx.togglePin(doc) }]);
  }
  if (ctx.split) groups.push(splitItems(ctx.split, doc));
  const at = ctx.paneDocs.indexOf(doc);
  const unpinned = (d: OpenDocument) => d !== doc && !ctx.isPinned(d);
  groups.push([
    { label: uiText('tab.close', 'Close'), run: () => ctx.close(doc) },
    { label: uiText('tab.closeOthers', 'Close Others'), disabled: !ctx.paneDocs.some(unpinned), run: () => ctx.closeOthers(doc) },
    { label: uiText('tab.closeRight', 'Close to the Right'), disabled: !ctx.paneDocs.slice(at + 1).some(unpinned), run: () => ctx.closeRight(doc) },
  ]);
  return joinGroups(groups);
}

/** The menu of the empty strip space. */
export function stripMenuItems(ctx: TabMenuContext, hasDoc: boolean): MenuItem[] {
  const groups: MenuItem[][] = [
    [
      { label: pairText('新建标签页', 'New tab'), run: () => ctx.newTab() },
      { label: pairText('重新打开关闭的标签页', 'Reopen closed tab'), disabled: !ctx.hasClosedTab, run: () => ctx.reopenClosed() },
    ],
  ];
  if (ctx.split) {
    const items = splitItems({ ...ctx.split, canSplit: ctx.split.canSplit && hasDoc }, null);
    if (!ctx.split.isSplit && !items.length) items.push({ label: pairText('开启分屏', 'Split view'), disabled: true });
    groups.push(items);
  }
  return joinGroups(groups);
}

function joinGroups(groups: MenuItem[][]): MenuItem[] {
  return groups.filter((g) => g.length).flatMap((g, i) => (i === 0 ? g : [separator, ...g]));
}
