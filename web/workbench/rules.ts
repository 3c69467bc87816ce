// The small rules of the document flow, as plain functions: when opening reuses the current
// tab, when a note's front matter marks it read-only, and how old an edit reads.
import type { DocLocation, OpenDocument } from '../documents';
import { pairText } from '../prefs/i18n';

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

const READONLY_VALUE = /^readonly:[ \t]*(?:true|yes|on|1|"true")[ \t]*(?:#.*)?$/i;

/**
 * True when the front matter (the block between a first line "---" and the next "---") has a
 * line `readonly:` with true, yes, on, 1 (any case) or "true", optionally followed by a comment.
 */
export function isReadonlyMarked(text: string): boolean {
  if (!text.startsWith('---')) return false;
  const lines = text.split('\n', 400);
  if (lines[0]!.replace(/\r$/, '').trimEnd() !== '---') return false;
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i]!.replace(/\r$/, '').trim();
    if (line === '---') return false;
    if (READONLY_VALUE.test(line)) return true;
  }
  return false;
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

/**
 * The new file name of an inline title: trimmed, the old extension kept; null when nothing
 * changes or the title cannot name a file (empty, a slash, "." or "..").
 */
export function renamedFileName(title: string, oldName: string): string | null {
  const clean = title.trim();
  if (!clean || clean === titleOfName(oldName)) return null;
  if (/[\\/]/.test(clean) || clean === '.' || clean === '..') return null;
  const dot = oldName.lastIndexOf('.');
  return clean + (dot > 0 ? oldName.slice(dot) : '');
}
