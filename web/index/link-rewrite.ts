// Which links of a note a rename or move breaks, and the text that mends them: wiki links and
// embeds (also in front matter) and Markdown links and images with relative paths. A link is
// rewritten only when it led to a moved file (or its note moved) and no longer leads there as
// written; the new text keeps the link's style: a bare name while the name is unique enough,
// the extension when one was written, angle brackets or percent escapes as before.
import { KNOWN_EXTENSIONS } from '../workspace';
import { decodePercent, inlineLinks } from '../markdown/link-destination';
import { maskText } from './extract';
import { collapseDots } from './metadata-cache';

export interface Move {
  from: string;
  to: string;
  isFolder: boolean;
}

export interface TextEdit {
  from: number;
  to: number;
  insert: string;
}

const NOTE_EXTENSIONS = new Set(['md', 'markdown', 'mdown', 'mkd']);
const SCHEME = /^[a-z][a-z0-9+.-]+:/i;

const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
const nameOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);

function splitExtension(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? { stem: name.slice(0, dot), ext: name.slice(dot + 1) } : { stem: name, ext: '' };
}

const hasKnownExtension = (name: string) => {
  const { ext } = splitExtension(name);
  return ext !== '' && KNOWN_EXTENSIONS.has(`.${ext.toLowerCase()}`);
};

/** A set of workspace file paths in tree order, resolving links as the metadata cache does (without aliases). */
export class FileSet {
  private readonly exact: Set<string>;
  private readonly stems = new Map<string, string[]>();

  constructor(readonly paths: readonly string[]) {
    this.exact = new Set(paths);
    for (const path of paths) {
      const key = splitExtension(nameOf(path)).stem.toLowerCase();
      const list = this.stems.get(key);
      if (list) list.push(path); else this.stems.set(key, [path]);
    }
  }

  has(path: string): boolean { return this.exact.has(path); }

  private byStem(stem: string, ext?: string): string | null {
    const list = this.stems.get(stem.toLowerCase());
    if (!list) return null;
    if (ext !== undefined) return list.find((p) => splitExtension(nameOf(p)).ext.toLowerCase() === ext.toLowerCase()) ?? null;
    return list.find((p) => NOTE_EXTENSIONS.has(splitExtension(nameOf(p)).ext.toLowerCase())) ?? list[0]!;
  }

  /**
   * The file a link path (no "#" part) from `source` leads to: path with folder walk, then
   * (unless `byPathOnly`) by stem.
   */
  resolve(linkPath: string, source: string, byPathOnly = false): string | null {
    const path = linkPath.normalize('NFC').trim();
    if (!path) return null;
    for (const candidate of [path, `${path}.md`]) {
      if (candidate.startsWith('/')) {
        if (this.exact.has(collapseDots(candidate.slice(1)))) return collapseDots(candidate.slice(1));
        continue;
      }
      for (let dir: string | null = folderOf(source); dir !== null; dir = dir ? folderOf(dir) : null) {
        const joined = collapseDots(dir ? `${dir}/${candidate}` : candidate);
        if (this.exact.has(joined)) return joined;
      }
    }
    if (byPathOnly) return null;
    const segment = nameOf(path);
    if (hasKnownExtension(segment)) {
      const { stem, ext } = splitExtension(segment);
      return this.byStem(stem, ext);
    }
    return this.byStem(segment);
  }

  /** The path a relative (or "/"-rooted) destination names, when that file exists. */
  strict(destination: string, source: string): string | null {
    const joined = destination.startsWith('/') ? collapseDots(destination.slice(1)) : collapseDots(folderOf(source) ? `${folderOf(source)}/${destination}` : destination);
    return this.exact.has(joined) ? joined : null;
  }
}

/** Where a path lies after the moves (itself when none moved it). */
export function movedPath(path: string, moves: readonly Move[]): string {
  for (const move of moves) {
    if (path === move.from) return move.to;
    if (move.isFolder && path.startsWith(`${move.from}/`)) return move.to + path.slice(move.from.length);
  }
  return path;
}

/** The path from the folder of `source` to `target`, with "../" to climb. */
export function relativePath(source: string, target: string): string {
  const from = folderOf(source) ? folderOf(source).split('/') : [];
  const to = target.split('/');
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common++;
  return [...Array<string>(from.length - common).fill('..'), ...to.slice(common)].join('/');
}

export interface RewriteContext {
  before: FileSet;
  after: FileSet;
  moves: readonly Move[];
}

const WIKI = /!?\[\[([^\]\n]+?)\]\]/g;

function wikiTarget(target: string, written: string, source: string, context: RewriteContext): string {
  const { after } = context;
  const writtenName = nameOf(written.replace(/^\/+/, ''));
  const keepExtension = hasKnownExtension(writtenName) || !NOTE_EXTENSIONS.has(splitExtension(nameOf(target)).ext.toLowerCase());
  const form = (path: string) => (keepExtension ? path : path.replace(/\.(md|markdown|mdown|mkd)$/i, ''));
  const candidates = written.includes('/') ? [form(target), `/${form(target)}`] : [form(nameOf(target)), form(target), `/${form(target)}`];
  return candidates.find((c) => after.resolve(c, source) === target) ?? `/${form(target)}`;
}

function escapeAngle(path: string): string {
  return path.replace(/[<>\\]/g, '\\$&');
}

function markdownDestination(path: string, fragment: string, like: { angle: boolean; raw: string }): string {
  if (like.angle) return `<${escapeAngle(path)}${fragment}>`;
  if (/%[0-9a-f]{2}/i.test(like.raw)) return encodeURI(path).replace(/[()]/g, (c) => (c === '(' ? '%28' : '%29')) + fragment;
  if (/[\s()<>\\]/.test(path)) return `<${escapeAngle(path)}${fragment}>`;
  return path + fragment;
}

/**
 * The edits that mend the links of one note after the moves: `text` is the note's text,
 * `source` its path before the moves and `target` after.
 */
export function linkEdits(text: string, source: string, target: string, context: RewriteContext): TextEdit[] {
  const { before, after, moves } = context;
  const noteMoved = source !== target;
  const edits: TextEdit[] = [];
  const masked = maskText(text, 'keep');

  for (const m of masked.matchAll(WIKI)) {
    const embed = m[0].startsWith('!');
    const innerFrom = m.index! + (embed ? 3 : 2);
    const inner = text.slice(innerFrom, innerFrom + m[1]!.length);
    if (inner.includes('[[')) continue;
    const bar = inner.indexOf('|');
    const head = bar < 0 ? inner : inner.slice(0, bar);
    const hash = head.indexOf('#');
    const pathPart = hash < 0 ? head : head.slice(0, hash);
    const written = pathPart.trim();
    if (!written) continue;
    const was = before.resolve(written, source);
    if (!was) continue;
    // Also a link that still names an unmoved file: a moved file may now stand in its way.
    const now = movedPath(was, moves);
    // A link written as a path must still lead there by its path, not by its last name only.
    if (after.resolve(written, target, written.includes('/') && before.resolve(written, source, true) === was) === now) continue;
    const lead = pathPart.length - pathPart.trimStart().length;
    const from = innerFrom + lead;
    edits.push({ from, to: from + written.length, insert: wikiTarget(now, written, target, context) });
  }

  for (const link of inlineLinks(text, masked)) {
    const destination = link.destination.trim();
    if (!destination || destination.startsWith('#') || SCHEME.test(destination)) continue;
    const hash = destination.indexOf('#');
    const path = decodePercent(hash < 0 ? destination : destination.slice(0, hash));
    if (!path) continue;
    const strictWas = before.strict(path, source);
    const was = strictWas ?? before.resolve(path, source);
    if (!was) continue;
    const now = movedPath(was, moves);
    if (now === was && !noteMoved) continue;
    const stillLeads = strictWas ? after.strict(path, target) === now : after.resolve(path, target) === now;
    if (stillLeads) continue;
    const rawHash = link.raw.indexOf('#');
    const fragment = rawHash < 0 ? '' : link.raw.slice(rawHash);
    const written = path.startsWith('/') ? `/${now}` : relativePath(target, now);
    const insert = markdownDestination(written, fragment, link);
    const from = link.angle ? link.rawFrom - 1 : link.rawFrom;
    const to = link.angle ? link.rawTo + 1 : link.rawTo;
    edits.push({ from, to, insert });
  }
  return edits.sort((a, b) => a.from - b.from);
}

/** Text with the edits applied (sorted, not overlapping). */
export function applyTextEdits(text: string, edits: readonly TextEdit[]): string {
  let out = '';
  let at = 0;
  for (const edit of edits) {
    out += text.slice(at, edit.from) + edit.insert;
    at = edit.to;
  }
  return out + text.slice(at);
}

/**
 * Words a note must contain to hold a link to a moved item: the moved names (stem and name,
 * plain and percent-escaped). Notes without any of them need no reading.
 */
export function linkNeedles(moves: readonly Move[]): string[] {
  const needles = new Set<string>();
  for (const move of moves) {
    const name = nameOf(move.from);
    const stem = move.isFolder ? name : splitExtension(name).stem;
    for (const word of [stem, encodeURI(stem)]) if (word) needles.add(word);
  }
  return [...needles];
}
