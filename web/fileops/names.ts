// The naming rules of the file operations as plain functions: the new name of a rename,
// free names for copies, new folders and restored items, and which items of a selection
// are moved as a whole.
import { pairText, uiText } from '../i18n/texts';
import { renamedFileName } from '../workbench';
import { baseName, parentPath } from '../workspace';

export interface SelectionItem {
  path: string;
  name: string;
  isFolder: boolean;
}

/** An item as callers hand it over: `isFolder`, or the tree's `kind`. */
export interface ItemInput {
  path: string;
  name?: string;
  isFolder?: boolean;
  kind?: 'directory' | 'file';
}

export function toItem(input: ItemInput): SelectionItem {
  return { path: input.path, name: input.name || baseName(input.path), isFolder: input.isFolder === true || input.kind === 'directory' };
}

export function joinPath(folder: string, name: string): string {
  if (!name) return folder;
  return folder ? `${folder}/${name}` : name;
}

/** The path itself or anything below it. */
export function isAtOrBelow(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}

/** Items with duplicates removed and without those inside another selected folder. */
export function topLevelItems<T extends SelectionItem>(items: readonly T[]): T[] {
  const seen = new Set<string>();
  const unique = items.filter((item) => !seen.has(item.path) && seen.add(item.path));
  const folders = unique.filter((item) => item.isFolder).map((item) => item.path);
  return unique.filter((item) => !folders.some((folder) => folder !== item.path && isAtOrBelow(item.path, folder)));
}

export class NameError extends Error {}

export const slashMessage = () => uiText('name.noSlashes', "Names can't contain slashes.");
export const nulMessage = () => pairText('名称不能包含 NUL 字符。', "Names can't contain the NUL character.");
export const existsMessage = (name: string) => pairText(`「${name}」已存在。`, `“${name}” already exists.`);
export const invalidNameMessage = (name: string) => pairText(`「${name}」不是有效的名称。`, `“${name}” is not a valid name.`);

/**
 * The name a typed rename gives: slashes, NUL, "." and ".." are refused (NameError); a file keeps
 * or gets an extension by the rename rules; null when nothing is left of the name.
 */
export function renameTarget(typed: string, oldName: string, isFolder: boolean): string | null {
  const clean = typed.trim();
  if (!clean) return null;
  if (/[\\/]/.test(clean)) throw new NameError(slashMessage());
  // The file system cannot store it; the native side would refuse it with its own text.
  if (clean.includes('\u0000')) throw new NameError(nulMessage());
  if (clean === '.' || clean === '..') throw new NameError(invalidNameMessage(clean));
  if (isFolder) return clean;
  const result = renamedFileName(clean, oldName);
  // Nothing left after the trailing dots and spaces, or the name it already has.
  if (!result) return clean.replace(/[. ]+$/, '') ? oldName : null;
  if ('refused' in result) throw new NameError(slashMessage());
  return result.name;
}

/** Stem and extension split at the last dot of the name (no dot, or a leading one: no extension). */
export function splitName(name: string, isFolder = false): { stem: string; ext: string } {
  const dot = name.lastIndexOf('.');
  if (isFolder || dot <= 0) return { stem: name, ext: '' };
  return { stem: name.slice(0, dot), ext: name.slice(dot) };
}

/** "<name>", "<stem> copy<ext>", then "<stem> copy {n}<ext>" for n = 2, 3 … */
export function* copyNameCandidates(name: string, isFolder: boolean): Generator<string> {
  yield name;
  const { stem, ext } = splitName(name, isFolder);
  yield `${stem} copy${ext}`;
  for (let n = 2; ; n++) yield `${stem} copy ${n}${ext}`;
}

/** The first copy name that is not taken. */
export async function freeCopyName(name: string, isFolder: boolean, taken: (name: string) => boolean | Promise<boolean>): Promise<string> {
  for (const candidate of copyNameCandidates(name, isFolder)) if (!(await taken(candidate))) return candidate;
  return name;
}

/** "<base>", then "<base> {n}" for n = 2, 3 …, the extension kept after it. */
export function freeNumberedName(base: string, ext: string, taken: (name: string) => boolean): string {
  if (!taken(base + ext)) return base + ext;
  for (let n = 2; ; n++) if (!taken(`${base} ${n}${ext}`)) return `${base} ${n}${ext}`;
}

/** The restore path: its former path when free, else "<stem> (恢复 {n})<ext>" for n = 1 … 99; null when all are taken. */
export async function restoreTarget(originalPath: string, exists: (path: string) => Promise<boolean>): Promise<string | null> {
  if (!(await exists(originalPath))) return originalPath;
  const folder = parentPath(originalPath);
  const { stem, ext } = splitName(baseName(originalPath));
  for (let n = 1; n <= 99; n++) {
    const candidate = joinPath(folder, `${stem} (恢复 ${n})${ext}`);
    if (!(await exists(candidate))) return candidate;
  }
  return null;
}
