// Inline renaming in the file tree: what the field starts with, and what a typed name means
// (cancel, refuse, or rename to it). The rename itself is the application's operation.
import { pairText, uiText } from '../i18n/texts';
import { isNoteName, noteStem } from './tree-model';

export interface RenameState {
  path: string;
  /** The text in the field, kept across redraws of the virtual list. */
  value: string;
  /** What the field started with (a note's stem, else the whole name). */
  original: string;
  isFolder: boolean;
  /** A file or folder made just now, renamed right away. */
  created: boolean;
  /** The field had the focus once (its text is selected on the first focus only). */
  focused: boolean;
  /** Nothing typed yet. */
  pristine: boolean;
  /** A commit is waiting for the application's answer. */
  busy?: boolean;
}

export function startRenameState(path: string, isFolder: boolean, created = false): RenameState {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const original = !isFolder && isNoteName(name) ? noteStem(name) : name;
  return { path, value: original, original, isFolder, created, focused: false, pristine: true };
}

export type RenameDecision = { kind: 'cancel' } | { kind: 'error'; message: string } | { kind: 'commit'; name: string };

/** What committing the field does: an empty or unchanged name cancels; separators and dot names are refused. */
export function decideRename(state: Pick<RenameState, 'value' | 'original'>): RenameDecision {
  const name = state.value.trim();
  if (!name || name === state.original) return { kind: 'cancel' };
  if (/[/\\]/.test(name)) return { kind: 'error', message: uiText('name.noSlashes', "Names can't contain slashes.") };
  if (name === '.' || name === '..') return { kind: 'error', message: pairText('名称不能是“.”或“..”。', 'A name can’t be “.” or “..”.') };
  return { kind: 'commit', name };
}
