// The file operations the tree asks the application for, by name, and what it shows when the
// application has no such operation.
import { pairText, uiText } from '../i18n/texts';

/** What `runOperation` answers when the application has no such operation. */
export const OPERATION_MISSING = Symbol('operation missing');

const OPERATION_TITLES: Record<string, () => string> = {
  deletePath: () => uiText('file.delete', 'Delete…'),
  movePathTo: () => uiText('file.moveTo', 'Move to…'),
  movePathsTo: () => uiText('file.moveTo', 'Move to…'),
  newFileIn: () => uiText('file.new', 'New File'),
  newFolderIn: () => uiText('sidebar.newFolder', 'New Folder'),
  duplicatePath: () => uiText('sidebar.duplicate', 'Duplicate'),
  transferDraggedItems: () => pairText('移动', 'Move'),
  groupPathsIntoNewFolder: () => pairText('新建文件夹', 'Group into a new folder'),
  deletePaths: () => uiText('file.delete', 'Delete…'),
  renamePathInline: () => uiText('file.rename', 'Rename…'),
  renamePathTo: () => uiText('file.rename', 'Rename…'),
  copyPath: () => uiText('sidebar.copyPath', 'Copy Path'),
  copyPathUri: () => uiText('sidebar.copyUri', 'Copy velk Link'),
  revealPath: () => uiText('file.revealInSystem', 'Show in System File Manager'),
  openPathInSystemApp: () => pairText('用系统默认程序打开', 'Open with system app'),
  addFavorite: () => uiText('favorites.add', 'Add to Favorites'),
  removeFavorite: () => uiText('favorites.remove', 'Remove from Favorites'),
  copyProtectedDoc: () => uiText('doc.copyEditable', 'Copy as Editable Copy…'),
  openFolderCards: () => pairText('在浏览视图中打开', 'Open in browser'),
};

/** The message for an operation the application does not offer. */
export function missingOperationText(name: string): string {
  const title = (OPERATION_TITLES[name]?.() ?? name).replace(/…$/, '');
  return pairText(`“${title}”暂不可用：这个功能还没有完成。`, `“${title}” isn't available yet.`);
}
