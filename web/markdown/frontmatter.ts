// Front matter: its bounds as the editor reads them, and its keys as YAML reads them.
import { type Document, isAlias, isMap, isScalar, isSeq, parseDocument, type Scalar as Scalar_, stringify } from 'yaml';

export type Scalar = string | number | boolean | null;
export type FrontValue = Scalar | Scalar[] | Record<string, Scalar>;
export type FrontMatter = Record<string, FrontValue>;

const BOM = '\uFEFF';

/** Front-matter delimiter lines: `---` opens, `---` or `...` closes, spaces and tabs may follow. */
export const frontMatterOpenRe = /^---[ \t]*\r?$/;
export const frontMatterCloseRe = /^(?:---|\.\.\.)[ \t]*\r?$/;
/** Front matter counts only when its closing line ends within this many characters of the note. */
export const frontMatterLimit = 65536;

/**
 * Index of the closing line of the front matter that opens `lines`, or -1: the
 * first line is `---`, the block closes at the next `---` or `...` line, and the
 * closing line ends within the first 64 KiB. A leading byte order mark and
 * CR line ends are allowed (the editor reads the note without them).
 */
export function frontMatterEnd(lines: readonly string[]): number {
  const first = lines[0]?.startsWith(BOM) ? lines[0].slice(1) : lines[0];
  if (first === undefined || lines.length < 2 || !frontMatterOpenRe.test(first)) return -1;
  let length = first.replace(/\r$/, '').length + 1;
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i].replace(/\r$/, '');
    length += line.length;
    if (length >= frontMatterLimit) return -1;
    if (frontMatterCloseRe.test(line)) return i;
    length += 1;
  }
  return -1;
}

export interface FrontMatterRange {
  /** Index of the closing line. */
  close: number;
  /** Offsets in the text: the YAML between the delimiter lines (from the line after `---` to the closing line's start). */
  yamlFrom: number;
  yamlTo: number;
  /** Offset of the closing line's start. */
  closeFrom: number;
  /** Offset just past the closing line's line break (or the text's end): where the body starts. */
  end: number;
}

/** Where the front matter of `text` lies (offsets into `text` as given, BOM and CR included), or null. */
export function frontMatterRange(text: string): FrontMatterRange | null {
  if (!text.startsWith('---', text.startsWith(BOM) ? 1 : 0)) return null;
  const head = text.slice(0, frontMatterLimit * 2 + 2);
  const lines = head.split('\n');
  const close = frontMatterEnd(lines);
  if (close < 0) return null;
  let offset = 0;
  const starts: number[] = [];
  for (let i = 0; i <= close; i++) { starts.push(offset); offset += lines[i].length + 1; }
  const end = Math.min(offset, text.length);
  return { close, yamlFrom: starts[1], yamlTo: Math.max(starts[1], starts[close] - 1), closeFrom: starts[close], end };
}

/** The YAML text of the note's front matter (line breaks as in the note), or null when it has none. */
export function frontMatterYaml(text: string): string | null {
  const range = frontMatterRange(text);
  return range ? text.slice(range.yamlFrom, range.yamlTo).replace(/\r$/, '') : null;
}

/** Lines of the front matter block, from the opening line to the closing one, or null. */
export function frontMatterLines(text: string): { lines: string[]; close: number } | null {
  const body = text.startsWith(BOM) ? text.slice(1) : text;
  if (!body.startsWith('---')) return null;
  const lines = body.split('\n');
  const close = frontMatterEnd(lines);
  return close < 0 ? null : { lines: lines.slice(0, close + 1), close };
}

/** A scalar as written: bracket lists, quotes, booleans and numbers converted. */
export function parseScalar(raw: string): Scalar | Scalar[] {
  const value = raw.trim();
  if (value.startsWith('[') && value.endsWith(']')) {
    return value.slice(1, -1).split(',').map((s) => s.trim()).filter(Boolean).map((s) => parseScalar(s) as Scalar);
  }
  return plainScalar(value);
}

function plainScalar(value: string): Scalar {
  let v = value;
  if (/^["']/.test(v)) v = v.slice(1);
  if (/["']$/.test(v)) v = v.slice(0, -1);
  if (/^true$/i.test(v)) return true;
  if (/^false$/i.test(v)) return false;
  if (/^-?\d+(?:\.\d+)?$/.test(v)) return Number(v);
  return v;
}

function scalarOf(node: Scalar_, doc: Document): Scalar {
  const value = node.value;
  if (typeof value === 'number' || typeof value === 'string' || typeof value === 'boolean' || value === null) return value;
  return String(node.toJSON(doc) ?? '');
}

/** A value one level down: a scalar, or a nested collection as its one-line YAML text. */
function innerValue(node: unknown, doc: Document): Scalar {
  const resolved = isAlias(node) ? node.resolve(doc) : node;
  if (resolved === undefined || resolved === null) return null;
  if (isScalar(resolved)) return scalarOf(resolved, doc);
  return stringify(resolved, { collectionStyle: 'flow', lineWidth: 0 }).trim();
}

function topValue(node: unknown, doc: Document): FrontValue {
  const resolved = isAlias(node) ? node.resolve(doc) : node;
  if (isSeq(resolved)) return resolved.items.map((item) => innerValue(item, doc));
  if (isMap(resolved)) {
    const entries: Record<string, Scalar> = {};
    for (const pair of resolved.items) entries[keyText(pair.key, doc)] = innerValue(pair.value, doc);
    return entries;
  }
  return innerValue(resolved, doc);
}

function keyText(key: unknown, doc: Document): string {
  const value = innerValue(key, doc);
  return value === null ? '' : String(value);
}

function readMap(yaml: string, into: FrontMatter): boolean {
  const doc = parseDocument(yaml, { uniqueKeys: false, prettyErrors: false });
  if (!isMap(doc.contents)) return doc.errors.length === 0;
  for (const pair of doc.contents.items) {
    const key = keyText(pair.key, doc);
    if (key !== '') into[key] = topValue(pair.value, doc);
  }
  return doc.errors.length === 0;
}

/**
 * The note's front matter as an object, as YAML reads it (YAML 1.2 core: dates
 * stay text; duplicate keys keep the last), or undefined when it has none. Top-level
 * values are scalars, lists of scalars or maps of scalars; anything nested deeper
 * is kept as its one-line YAML text. Front matter that is not a map reads as {}.
 * When the YAML has an error, each top-level entry is read on its own, so one
 * broken line (a "----" rule, say) does not take the other keys with it.
 */
export function parseFrontMatter(text: string): FrontMatter | undefined {
  const yaml = frontMatterYaml(text);
  if (yaml === null) return undefined;
  const whole: FrontMatter = {};
  if (readMap(yaml, whole)) return whole;
  const result: FrontMatter = {};
  const entries: string[][] = [];
  for (const line of yaml.split(/\r?\n/)) {
    if (!entries.length || /^[^\s#]/.test(line)) entries.push([line]);
    else entries[entries.length - 1]!.push(line);
  }
  for (const entry of entries) readMap(entry.join('\n'), result);
  return result;
}

/** The note's CSS classes: trimmed, leading dots dropped, valid and distinct, at most 16. */
export function cssClasses(front: FrontMatter | undefined): string[] {
  const raw = front?.cssclasses;
  const list = Array.isArray(raw) ? raw : typeof raw === 'string' ? raw.split(',') : [];
  const out: string[] = [];
  for (const entry of list) {
    if (typeof entry !== 'string') continue;
    const name = entry.trim().replace(/^\.+/, '');
    if (/^[A-Za-z0-9_-]{1,64}$/.test(name) && !out.includes(name)) out.push(name);
    if (out.length === 16) break;
  }
  return out;
}

/** The note without its front matter (the text as given when it has none). */
export function withoutFrontMatter(text: string): string {
  const range = frontMatterRange(text);
  return range ? text.slice(range.end) : text;
}
