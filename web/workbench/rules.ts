// The small rules of the document flow, as plain functions: when opening reuses the current
// tab, when a note's front matter marks it read-only, and how old an edit reads.
import type { DocLocation, OpenDocument } from '../documents';
import { pairText } from '../i18n/texts';
import { frontMatterEnd, frontMatterYaml } from '../markdown/frontmatter';
import { extOf, KNOWN_EXTENSIONS } from '../workspace';

/** What the tab-reuse rule looks at when a location is opened. */
export interface ReuseCase {
  /** The active document, or null. */
  current: Pick<OpenDocument, 'location'> | null;
  currentDirty: boolean;
  currentPinned: boolean;
  next: DocLocation;
  newTab: boolean;
  split: boolean;
}

/**
 * The new document takes the current one's tab only when no new tab was asked for, the window
 * is not split, and the current document is clean, unpinned and of the same kind (note or
 * attachment) in the same workspace.
 */
export function reusesTab(c: ReuseCase): boolean {
  if (c.newTab || c.split || !c.current || c.currentDirty || c.currentPinned) return false;
  const a = c.current.location;
  const b = c.next;
  if (a.kind !== b.kind) return false;
  if (a.kind !== 'workspace' && a.kind !== 'attachment') return false;
  return a.workspaceId === (b as { workspaceId: string }).workspaceId;
}

const READONLY_VALUE = /^readonly:[ \t]*(?:true|yes|on|1|"true"|'true')[ \t]*(?:#.*)?$/i;

/**
 * True when the front matter (closed within its first 400 lines) has a line `readonly:` with
 * true, yes, on, 1 (any case) or "true", optionally followed by a comment.
 */
export function isReadonlyMarked(text: string): boolean {
  if (!text.startsWith('---')) return false;
  const lines = text.split('\n', 400);
  const close = frontMatterEnd(lines);
  for (let i = 1; i < close; i++) {
    if (READONLY_VALUE.test(lines[i]!.replace(/\r$/, '').trim())) return true;
  }
  return false;
}

/** A note whose front matter holds `velk-outline` (an outline note). */
export function isOutlineNote(text: string): boolean {
  if (!text.startsWith('---')) return false;
  return /^velk-outline\s*:/m.test(frontMatterYaml(text) ?? '');
}

/** "Last edited · {age}" with the age in whole minutes since `mtime`. */
export function lastEditedText(mtime: number, now: number): string {
  const minutes = Math.floor((now - mtime) / 60_000);
  let age: string;
  if (minutes < 1) age = pairText('刚刚', 'just now');
  else if (minutes < 60) age = pairText(`${minutes} 分钟前`, `${minutes} min ago`);
  else if (minutes < 1440) age = pairText(`${Math.floor(minutes / 60)} 小时前`, `${Math.floor(minutes / 60)} h ago`);
  else age = pairText(`${Math.floor(minutes / 1440)} 天前`, `${Math.floor(minutes / 1440)} d ago`);
  return pairText(`最后编辑 · ${age}`, `Last edited · ${age}`);
}

/** The name a note shows as its title: the file name without its last extension. */
export function titleOfName(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export type RenameResult = { name: string } | { refused: 'slash' } | null;

/**
 * The new file name for a typed name, by the rename rules: trimmed, trailing dots and spaces
 * removed, slashes refused; a name that ends in a known extension is used as typed, any other
 * gets the old file's extension (".md" when it had none). Null when nothing is left or
 * nothing changes.
 */
export function renamedFileName(typed: string, oldName: string): RenameResult {
  const clean = typed.trim();
  if (!clean) return null;
  if (/[\\/]/.test(clean)) return { refused: 'slash' };
  const name = clean.replace(/[. ]+$/, '');
  if (!name || name === '.' || name === '..') return null;
  const full = KNOWN_EXTENSIONS.has(extOf(name)) ? name : name + (extOf(oldName) || '.md');
  return full === oldName ? null : { name: full };
}
