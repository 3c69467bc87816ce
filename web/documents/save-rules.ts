// Pure rules of saving: the name suggested for an untitled document, the file name typed
// into Save As, and the front-matter `updated` stamp an explicit save writes.
import { frontMatterEnd } from '../markdown/frontmatter';
import { yamlComments } from '../markdown/yaml-comments';
import { isNotePath } from '../workspace';

const SUGGESTED_LIMIT = 60;
const UNTITLED = 'Untitled';
const UNTITLED_NAME_RE = /^Untitled-\d+$/;
const HEADING_RE = /^#{1,6} (.*)$/m;
// Characters that file systems or links do not take in a note name.
const UNSAFE_NAME_CHARS = /[\\/:*?"<>|#^[\]]/g;

/** A note name without its extension when it has a note extension. */
function withoutNoteExtension(name: string): string {
  if (!isNotePath(name)) return name;
  return name.slice(0, name.lastIndexOf('.'));
}

/**
 * The name offered when an untitled document is first saved: its given name, else its first
 * heading, else its first non-empty line, else "Untitled"; cleaned of characters a file name
 * cannot hold and cut to 60 characters.
 */
export function suggestedName(name: string, text: string): string {
  let base: string;
  if (!UNTITLED_NAME_RE.test(name)) base = withoutNoteExtension(name);
  else {
    const heading = HEADING_RE.exec(text);
    const firstLine = text.split('\n').find((line) => line.trim() !== '');
    base = heading ? heading[1]! : (firstLine?.trim() ?? UNTITLED);
  }
  const cleaned = base.replace(UNSAFE_NAME_CHARS, '').slice(0, SUGGESTED_LIMIT).trim();
  return cleaned || UNTITLED;
}

/**
 * The file name typed into Save As, ready to use: trailing dots and spaces removed and
 * ".md" added when it has no note extension; null when nothing is left.
 */
export function saveAsFileName(typed: string): string | null {
  const name = typed.trim().replace(/[. ]+$/, '');
  if (!name) return null;
  return isNotePath(name) ? name : `${name}.md`;
}

/** Why a typed file name cannot be used as one name inside a folder, or null when it can. */
export function fileNameProblem(name: string): 'separator' | 'dots' | null {
  if (/[\\/]/.test(name)) return 'separator';
  if (name === '.' || name === '..') return 'dots';
  return null;
}

/** A text with its "{name}" placeholders filled. */
export const withName = (text: string, name: string): string => text.replaceAll('{name}', name);

const pad = (n: number) => String(n).padStart(2, '0');

/** Local time as "YYYY-MM-DD HH:mm". */
export function localStamp(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

/**
 * The change that sets the front matter's top-level `updated` field to the stamp, keeping its
 * quotes and a trailing comment; null when the text has no front matter, the field is absent
 * or it already holds the stamp.
 */
export function updatedFieldChange(text: string, stamp: string): TextChange | null {
  const lines = text.split('\n');
  const close = frontMatterEnd(lines);
  if (close < 0) return null;
  let offset = lines[0]!.length + 1;
  for (let i = 1; i < close; i++) {
    const line = lines[i]!;
    const field = /^updated[ \t]*:([ \t]*)(.*)$/.exec(line);
    if (field) {
      const valueStart = offset + line.length - field[2]!.length;
      const { value, rest } = splitComment(field[2]!);
      const quote = /^(["'])(.*)\1$/.exec(value.trim())?.[1] ?? '';
      const space = field[1] ? '' : ' ';
      const insert = `${space}${quote}${stamp}${quote}${rest}`;
      const to = offset + line.length;
      if (text.slice(valueStart, to) === insert) return null;
      return { from: valueStart, to, insert };
    }
    offset += line.length + 1;
  }
  return null;
}

// A YAML value and its trailing comment with the spaces before it, as YAML reads the line.
function splitComment(raw: string): { value: string; rest: string } {
  const comment = yamlComments(`k: ${raw}`)[0];
  if (!comment) return { value: raw, rest: '' };
  let at = comment.from - 3;
  while (at > 0 && (raw[at - 1] === ' ' || raw[at - 1] === '\t')) at--;
  // A comment alone after the colon stays a comment after the new value.
  return { value: raw.slice(0, at), rest: at === 0 ? ` ${raw}` : raw.slice(at) };
}
