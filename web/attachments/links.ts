// The link a file-tree item dropped onto a note becomes, in wiki or Markdown form.
import { baseName, parentPath } from '../workspace';
import { relativeToNote } from './naming';

export type TreeItemKind = 'note' | 'image' | 'file' | 'folder';

const NOTE_EXT = /\.(md|markdown|mdown|mkd|txt)$/i;
const IMAGE_EXT = /\.(png|jpe?g|gif|webp|svg|bmp|avif|ico|tiff?|heic)$/i;

export function treeItemKind(path: string, isFolder: boolean): TreeItemKind {
  if (isFolder) return 'folder';
  if (/\.(md|markdown|mdown|mkd)$/i.test(path)) return 'note';
  return IMAGE_EXT.test(path) ? 'image' : 'file';
}

/** A relative path with spaces and parentheses escaped for a Markdown target. */
export const markdownTarget = (path: string) => path.replace(/ /g, '%20').replace(/\(/g, '%28').replace(/\)/g, '%29');

/**
 * The link to `path` from the note at `notePath`: `unique` says the item's name is unique in the
 * workspace, so a wiki link may use the name alone.
 */
export function treeItemLink(path: string, kind: TreeItemKind, notePath: string, linkFormat: string, unique: boolean): string {
  const noteFolder = parentPath(notePath);
  const relative = relativeToNote(noteFolder, path);
  const name = baseName(path);
  const wiki = linkFormat === 'wikilink';
  switch (kind) {
    case 'image':
      return wiki ? `![[${unique ? name : path}]]` : `![](${markdownTarget(relative)})`;
    case 'note': {
      if (!wiki) return `[${name.replace(NOTE_EXT, '')}](${markdownTarget(relative)})`;
      const below = noteFolder && path.startsWith(`${noteFolder}/`) ? path.slice(noteFolder.length + 1) : path;
      return `[[${below.replace(NOTE_EXT, '')}]]`;
    }
    default:
      return wiki ? `[[${unique ? name : path}]]` : `[${name}](${markdownTarget(relative)})`;
  }
}
