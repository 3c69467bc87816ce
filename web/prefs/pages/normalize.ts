// What the Preferences rows do to what the user typed before it is stored. Pure
// functions, so each rule is tested on its own.
import { normalizeNotePath } from '../preferences';

export interface NumberRange {
  min: number;
  max: number;
  fallback: number;
}

/** An empty or non-numeric entry takes the default; the value is then clamped to the range. */
export function numberEntry(text: string, range: NumberRange): number {
  const trimmed = text.trim();
  const n = trimmed === '' ? NaN : Number(trimmed);
  const value = Number.isFinite(n) ? n : range.fallback;
  return Math.min(range.max, Math.max(range.min, value));
}

/**
 * Excluded image formats: split at white space, commas (ASCII or full-width) and "、";
 * each part lower-cased without a leading dot, kept when made of a–z and 0–9; no
 * duplicates; joined with ", ".
 */
export function normalizeExcludedFormats(text: string): string {
  const kept: string[] = [];
  for (const raw of text.split(/[\s,，、]+/)) {
    const part = raw.trim().toLowerCase().replace(/^\./, '');
    if (!/^[a-z0-9]+$/.test(part) || kept.includes(part)) continue;
    kept.push(part);
  }
  return kept.join(', ');
}

/**
 * The front-matter field naming a note's image folder: trimmed, one leading and one
 * trailing quote and a trailing colon removed. Null when what is left is not a name
 * (a letter or "_" first, then letters, digits, "_", "." or "-").
 */
export function frontMatterKeyEntry(text: string): string | null {
  let value = text.trim();
  value = value.replace(/^["']/, '').replace(/:$/, '').replace(/["']$/, '').trim();
  if (value === '') return '';
  return /^[\p{L}_][\p{L}\p{N}_.-]*$/u.test(value) ? value : null;
}

/** Only Vim's save-and-quit command confirms turning Vim keys on. */
export function vimConfirmed(answer: string | null): boolean {
  return answer !== null && answer.trim() === ':wq';
}

export const DEFAULT_INBOX_NOTE = '收集箱.md';

/**
 * The fixed capture note: trimmed, outer slashes removed, "收集箱" when empty, ".md"
 * appended; then made safe like the loader does, so a path that climbs out of the
 * workspace or names a drive falls back to the default note.
 */
export function fixedNotePathEntry(text: string): string {
  const stripped = text.trim().replace(/^\/+|\/+$/g, '');
  return normalizeNotePath(stripped || '收集箱') || DEFAULT_INBOX_NOTE;
}

/** Stored titles of tabs that were merged into another. */
const TAB_ALIASES: Readonly<Record<string, string>> = {
  Privacy: 'Privacy & Secrets',
  Secrets: 'Privacy & Secrets',
};

export function canonicalTabTitle(title: string): string {
  return TAB_ALIASES[title] ?? title;
}

/**
 * The tab to show first: a requested title that exists, else the stored title, else the
 * stored value read as a number and clamped to the tabs, else the first tab.
 */
export function startTabIndex(titles: readonly string[], stored: string | null, requested?: string): number {
  if (requested) {
    const at = titles.indexOf(canonicalTabTitle(requested));
    if (at >= 0) return at;
  }
  if (stored === null) return 0;
  const byTitle = titles.indexOf(canonicalTabTitle(stored));
  if (byTitle >= 0) return byTitle;
  const n = stored.trim() === '' ? NaN : Number(stored);
  if (!Number.isFinite(n)) return 0;
  return Math.min(titles.length - 1, Math.max(0, Math.trunc(n)));
}

export interface KeyChord {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * A global-shortcut accelerator from a key press: "modifier" while only a modifier is
 * down, "invalid" for a key or combination that cannot be a shortcut.
 */
export function acceleratorFromKey(event: KeyChord): string | 'modifier' | 'invalid' {
  if (['Control', 'Meta', 'Alt', 'Shift', 'CapsLock', 'OS'].includes(event.key)) return 'modifier';
  const mods: string[] = [];
  if (event.ctrlKey || event.metaKey) mods.push('CommandOrControl');
  if (event.altKey) mods.push('Alt');
  if (event.shiftKey) mods.push('Shift');
  if (!mods.length) return 'invalid';
  const key = chordKey(event);
  return key ? [...mods, key].join('+') : 'invalid';
}

function chordKey(event: KeyChord): string | null {
  if (event.key === ' ' || event.code === 'Space') return 'Space';
  // With Shift or Alt the key text may be another character: the physical key decides.
  const code = event.code ?? '';
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1]!;
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1]!;
  if (/^[a-z]$/i.test(event.key)) return event.key.toUpperCase();
  if (/^[0-9]$/.test(event.key)) return event.key;
  const fn = /^F([1-9]|1[0-9]|2[0-4])$/.exec(event.key);
  return fn ? event.key : null;
}

/** An accelerator as the user reads it: ⌘⌥⇧ on Apple systems, else Ctrl+Alt+Shift. */
export function acceleratorLabel(accelerator: string, apple: boolean): string {
  const parts = accelerator.split('+').filter(Boolean);
  const names: Record<string, [string, string]> = {
    CommandOrControl: ['⌘', 'Ctrl'],
    Alt: ['⌥', 'Alt'],
    Shift: ['⇧', 'Shift'],
  };
  const shown = parts.map((p) => (names[p] ? names[p]![apple ? 0 : 1] : p));
  return apple ? shown.join('') : shown.join('+');
}
