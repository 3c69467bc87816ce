// One metadata record per note: links, embeds, headings, tags, blocks, front matter, tasks, lists,
// inline fields. Everything here is a pure function of the note's text.

import { findTags, headingOutline } from '../markdown/syntax';
import { parseTaskLine, readTaskMetaLines } from '../markdown/tasks';
import { KNOWN_EXTENSIONS, baseName } from '../workspace';
import { fencedLineFlags, fenceOpener } from '../markdown/fences';
import { type FrontMatter, frontMatterEnd, frontMatterLines, parseFrontMatter, parseScalar } from '../markdown/frontmatter';
import { atxHeading } from '../markdown/headings';
import { decodePercent, inlineLinks } from '../markdown/link-destination';
import { yamlComments } from '../markdown/yaml-comments';
import { deflateText } from './record-codec';
import { type RecordSummary, packRecord, summarise } from './record-map';
import { tokenise } from './tokenise';

export interface Position { line: number; col: number; offset: number }

export interface LinkEntry {
  link: string;
  original: string;
  displayText: string;
  linkPath: string;
  line: number;
  context: string;
}

export interface HeadingEntry { heading: string; level: number; position: { start: Position; end: Position } }
export interface TagEntry { tag: string; sources: ('frontmatter' | 'inline')[] }
export interface BlockEntry { id: string; text: string; line: number; fromLine: number; toLine: number }
export interface TaskEntry {
  line: number;
  text: string;
  state: 'open' | 'doing' | 'done';
  checked: boolean;
  scheduled?: string;
  deadline?: string;
  reminder?: string;
  priority?: string;
  indent: number;
}
export interface ListEntry { line: number; text: string; indent: number; kind: 'task' | 'ordered' | 'bullet'; checked?: boolean }

export interface NoteMetadata {
  links: LinkEntry[];
  embeds: LinkEntry[];
  frontmatterLinks: LinkEntry[];
  headings: HeadingEntry[];
  tags: TagEntry[];
  blocks: BlockEntry[];
  frontmatter?: FrontMatter;
  heading: string;
  tasks: TaskEntry[];
  lists: ListEntry[];
  inlineFields: Record<string, unknown>;
}

export const EMPTY_CACHE: Readonly<NoteMetadata> = Object.freeze({
  links: [], embeds: [], frontmatterLinks: [], headings: [], tags: [], blocks: [],
  heading: '', tasks: [], lists: [], inlineFields: {},
});

export const NOTE_EXTENSIONS_INDEXED: readonly string[] = ['.md', '.markdown', '.mdown', '.mkd'];

/** Whether a file is read as a note by the index. */
export function isIndexedNote(path: string): boolean {
  const lower = path.toLowerCase();
  return NOTE_EXTENSIONS_INDEXED.some((ext) => lower.endsWith(ext));
}

export const MAX_WIKI_MATCHES = 10_000;
export const MAX_LINK_MATCHES = 20_000;
export const MAX_CONTEXT = 180;

// ---------------------------------------------------------------------------
// Lines

/** Start offsets of every line; `lineAt` finds an offset's line by bisection. */
export function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}

export function lineAt(starts: readonly number[], offset: number): number {
  let lo = 0, hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= offset) lo = mid; else hi = mid - 1;
  }
  return lo;
}

function lineContext(line: string): string {
  const t = line.trim();
  return t.length > MAX_CONTEXT ? `${t.slice(0, MAX_CONTEXT - 1)}…` : t;
}

// ---------------------------------------------------------------------------
// Masking

const blank = (s: string) => s.replace(/[^\n]/g, ' ');

const maskStartRe = /[<\\`%]/g;

/** Where the next character that may start something masked is, from `from` on. */
function nextMaskStart(line: string, from: number): number {
  maskStartRe.lastIndex = from;
  return maskStartRe.exec(line)?.index ?? line.length;
}

function maskInline(line: string, state: { html: boolean }): string {
  // Most lines have nothing to mask: no "<", "\\", "`" or "%".
  if (!state.html && nextMaskStart(line, 0) === line.length) return line;
  let out = '';
  let i = 0;
  while (i < line.length) {
    if (state.html) {
      const end = line.indexOf('-->', i);
      if (end < 0) { out += blank(line.slice(i)); return out; }
      out += blank(line.slice(i, end + 3));
      i = end + 3;
      state.html = false;
      continue;
    }
    const ch = line[i];
    if (line.startsWith('<!--', i)) { state.html = true; continue; }
    if (ch === '\\' && i + 1 < line.length && '[]()!<`'.includes(line[i + 1])) {
      out += '\\ ';
      i += 2;
      continue;
    }
    if (ch === '`') {
      const run = /^`+/.exec(line.slice(i))![0];
      const close = findRun(line, i + run.length, run.length);
      if (close >= 0) {
        out += blank(line.slice(i, close + run.length));
        i = close + run.length;
      } else {
        out += run;
        i += run.length;
      }
      continue;
    }
    if (line.startsWith('%%', i)) {
      const close = line.indexOf('%%', i + 2);
      if (close >= 0) { out += blank(line.slice(i, close + 2)); i = close + 2; continue; }
    }
    const next = nextMaskStart(line, i + 1);
    out += line.slice(i, next);
    i = next;
  }
  return out;
}

function findRun(line: string, from: number, length: number): number {
  for (let i = line.indexOf('`', from); i >= 0; i = line.indexOf('`', i)) {
    let j = i;
    while (line[j] === '`') j++;
    if (j - i === length) return i;
    i = j;
  }
  return -1;
}

/**
 * The text with everything links must not be read from replaced by spaces: front matter,
 * fenced code, comment blocks, HTML comments, escaped characters and code spans.
 * Line breaks stay, so offsets and line numbers are those of the text.
 */
export function maskText(text: string, frontMatter: 'mask' | 'keep' = 'mask'): string {
  const lines = text.split('\n');
  const out: string[] = [];
  let i = 0;
  const close = frontMatterEnd(lines);
  for (; i <= close; i++) out.push(frontMatter === 'mask' ? blank(lines[i]) : lines[i]);
  const fenced = fencedLineFlags(lines);
  let comment = false;
  const html = { html: false };
  for (; i < lines.length; i++) {
    const line = lines[i];
    if (fenced[i]) { out.push(blank(line)); continue; }
    if (comment) {
      if (line.includes('%%')) comment = false;
      out.push(blank(line));
      continue;
    }
    const trimmed = line.trim();
    if (!html.html && trimmed.startsWith('%%')) {
      if (!trimmed.slice(2).includes('%%')) comment = true;
      out.push(blank(line));
      continue;
    }
    out.push(maskInline(line, html));
  }
  return out.join('\n');
}

const hiddenFrontKeys = new Set(['aliases', 'alias', 'tags', 'tag', 'cssclasses']);

/** Front matter lines as front-matter links read them: values only, minus comments and hidden keys. */
function maskFrontMatterValues(lines: readonly string[], close: number): string[] {
  const out: string[] = [blank(lines[0])];
  // Comment offsets per line, as YAML reads the whole block.
  const yaml = lines.slice(1, close);
  const comments = new Map<number, number>();
  const lineStarts: number[] = [];
  let offset = 0;
  for (const line of yaml) { lineStarts.push(offset); offset += line.length + 1; }
  for (const comment of yamlComments(yaml.join('\n'))) {
    let n = lineStarts.length - 1;
    while (n > 0 && lineStarts[n] > comment.from) n--;
    if (!comments.has(n + 1)) comments.set(n + 1, comment.from - lineStarts[n]);
  }
  let key = '';
  for (let i = 1; i < close; i++) {
    const line = lines[i];
    const keyMatch = /^([^\s#][^:]*):/.exec(line);
    if (keyMatch) key = keyMatch[1].trim();
    if (!line.trim() || line.startsWith('#') || hiddenFrontKeys.has(key)) { out.push(blank(line)); continue; }
    let masked = keyMatch ? blank(keyMatch[0]) + line.slice(keyMatch[0].length) : line;
    const comment = comments.get(i);
    if (comment !== undefined) masked = masked.slice(0, comment) + blank(masked.slice(comment));
    out.push(masked);
  }
  out.push(blank(lines[close]));
  return out;
}

// ---------------------------------------------------------------------------
// Links

/** Whether a name's last "." starts a known extension ("Dr. Smith" has none). */
function knownExtensionAt(name: string): number {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return -1;
  return KNOWN_EXTENSIONS.has(name.slice(dot).toLowerCase()) ? dot : -1;
}

/** A link target's shown form: the last segment, a known extension cut, "#" shown as " > ". */
export function defaultDisplayText(target: string): string {
  const hash = target.indexOf('#');
  const path = hash < 0 ? target : target.slice(0, hash);
  const sub = hash < 0 ? '' : target.slice(hash);
  let name = path.slice(path.lastIndexOf('/') + 1);
  const dot = knownExtensionAt(name);
  if (dot >= 0) return name.slice(0, dot);
  name += sub;
  return name.replace(/#/g, ' > ');
}

export function linkPathOf(target: string): string {
  const hash = target.indexOf('#');
  return (hash < 0 ? target : target.slice(0, hash)).normalize('NFC').trim();
}

/** Percent-decoded text; text whose escapes do not decode is kept as written. */
export function decodeTarget(target: string): string {
  try { return decodeURIComponent(target); } catch { return target; }
}

const wikiRe = /!?\[\[([^\n]+?)\]\]/g;
// Addresses with a scheme (web, mail, data, the program's own `velk:` and `velk-action:`
// command links, …) are not notes; a one-letter "scheme" is a drive letter and stays a path.
const skippedSchemeRe = /^(?:[a-z][a-z0-9+.-]+:|#|\/)/i;
const skippedFileRe = /\.(?:png|jpe?g|gif|svg|webp|pdf)$/i;

function wikiEntry(m: RegExpMatchArray, lines: readonly string[], line: number): { entry: LinkEntry; embed: boolean } | null {
  const inner = m[1].trim();
  if (inner.includes('[[')) return null;
  const bar = inner.indexOf('|');
  let target: string, display: string;
  if (bar > 0) {
    target = inner.slice(0, bar).replace(/\\+$/, '').trim();
    display = inner.slice(bar + 1).trim().replace(/\\\|/g, '|');
  } else {
    target = inner;
    display = defaultDisplayText(target);
  }
  return {
    embed: m[0].startsWith('!'),
    entry: { link: target, original: m[0], displayText: display, linkPath: linkPathOf(target), line, context: lineContext(lines[line]) },
  };
}

function extractLinks(text: string, masked: string, lines: readonly string[], starts: readonly number[]) {
  const links: LinkEntry[] = [];
  const embeds: LinkEntry[] = [];
  let count = 0;
  for (const m of masked.matchAll(wikiRe)) {
    if (++count > MAX_WIKI_MATCHES) break;
    const found = wikiEntry(m, lines, lineAt(starts, m.index!));
    if (found) (found.embed ? embeds : links).push(found.entry);
  }
  count = Math.min(count, MAX_WIKI_MATCHES);
  for (const link of inlineLinks(text, masked, MAX_LINK_MATCHES - count)) {
    // A path is the destination with its escapes resolved and percent escapes decoded.
    const target = decodePercent(link.destination.trim());
    if (!target || skippedSchemeRe.test(target) || skippedFileRe.test(target)) continue;
    const line = lineAt(starts, link.start);
    const original = text.slice(link.image ? link.start + 1 : link.start, link.end);
    links.push({
      link: target, original, displayText: link.label, linkPath: linkPathOf(target),
      line, context: lineContext(lines[line]),
    });
  }
  return { links, embeds };
}

function extractFrontMatterLinks(text: string, lines: readonly string[], starts: readonly number[]): LinkEntry[] {
  const block = frontMatterLines(text);
  if (!block) return [];
  const bom = text.startsWith('\uFEFF') ? 1 : 0;
  const rawLines = text.slice(bom).split('\n');
  const masked = maskFrontMatterValues(rawLines, block.close).join('\n');
  const out: LinkEntry[] = [];
  let count = 0;
  for (const m of masked.matchAll(wikiRe)) {
    if (++count > MAX_WIKI_MATCHES) break;
    const found = wikiEntry(m, lines, lineAt(starts, m.index! + bom));
    if (found) out.push(found.entry);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tags

/** Body lines inline tags are not read from, blanked: style/script/pre and HTML blocks, ATX headings. */
function blankTaglessLines(lines: readonly string[], bodyStart: number): string[] {
  const out = lines.slice();
  let raw: 'style' | 'script' | 'pre' | null = null;
  let htmlBlock = false;
  const fenced = fencedLineFlags(lines);
  for (let i = bodyStart; i < lines.length; i++) {
    const line = lines[i];
    if (fenced[i] && !raw && !htmlBlock) continue;
    if (raw) {
      if (/<\/(?:style|script|pre)>/i.test(line)) raw = null;
      out[i] = '';
      continue;
    }
    if (htmlBlock) {
      if (!line.trim()) { htmlBlock = false; continue; }
      out[i] = '';
      continue;
    }
    const open = /^\s*<(style|script|pre)\b/i.exec(line);
    if (open) {
      if (!new RegExp(`</${open[1]}>`, 'i').test(line)) raw = open[1].toLowerCase() as 'style' | 'script' | 'pre';
      out[i] = '';
      continue;
    }
    if (/^\s*</.test(line)) { htmlBlock = true; out[i] = ''; continue; }
    if (atxHeading(line)) out[i] = '';
  }
  return out;
}

function frontMatterTags(front: FrontMatter | undefined): string[] {
  if (!front) return [];
  const value = 'tags' in front ? front.tags : front.tag;
  if (typeof value === 'string') return value.split(/[,\s]+/);
  if (Array.isArray(value)) return value.filter((v): v is string => typeof v === 'string');
  return [];
}

function collectTags(lines: readonly string[], bodyStart: number, front: FrontMatter | undefined): TagEntry[] {
  const tags: TagEntry[] = [];
  const byKey = new Map<string, TagEntry>();
  const add = (raw: string, source: 'frontmatter' | 'inline') => {
    const tag = raw.replace(/^#/, '').trim();
    if (!tag || /^[\d/_-]+$/.test(tag)) return;
    const key = tag.toLowerCase();
    const known = byKey.get(key);
    if (known) { if (!known.sources.includes(source)) known.sources.push(source); return; }
    const entry: TagEntry = { tag, sources: [source] };
    byKey.set(key, entry);
    tags.push(entry);
  };
  for (const t of frontMatterTags(front)) add(t, 'frontmatter');
  const body = blankTaglessLines(lines, bodyStart);
  for (let i = 0; i < bodyStart; i++) body[i] = '';
  const bodyText = body.join('\n');
  // Without a "#" there is nothing to find, and the tag scan is the costliest step.
  if (bodyText.includes('#')) for (const { tag } of findTags(bodyText)) add(tag, 'inline');
  return tags;
}

// ---------------------------------------------------------------------------
// Headings, blocks, tasks, lists, inline fields

export function bodyStartLine(text: string): number {
  const block = frontMatterLines(text);
  return block ? block.close + 1 : 0;
}

export const atxLineRe = /^ {0,3}(#{1,6})[ \t]/;
export const listItemRe = /^([ \t]*)([-*+]|\d+[.)])[ \t]+/;
export const blockIdRe = /(?:^|\s)\^([A-Za-z0-9-]+)\s*$/;
const indentWidth = (line: string) => /^[ \t]*/.exec(line)![0].length;

/** Per line: whether it belongs to a fenced code block. */
export const fencedLines = fencedLineFlags;

export function blockText(lines: readonly string[], from: number, to: number): string {
  const parts: string[] = [];
  for (let i = from; i <= to; i++) {
    parts.push(lines[i].replace(blockIdRe, '').replace(/^ {0,3}#{1,6}[ \t]+/, '').replace(listItemRe, '$1')
      .replace(/^\s*\[[ xX]\]\s+/, ''));
  }
  return parts.join(' ').replace(/\s+/g, ' ').trim();
}

/** The lines a block at `line` covers: heading section, list item with continuation, or paragraph. */
export function blockExtent(lines: readonly string[], fenced: readonly boolean[], line: number): [number, number] {
  const atx = atxLineRe.exec(lines[line]);
  if (atx) {
    let end = lines.length - 1;
    for (let i = line + 1; i < lines.length; i++) {
      const next = fenced[i] ? null : atxLineRe.exec(lines[i]);
      if (next && next[1].length <= atx[1].length) { end = i - 1; break; }
    }
    while (end > line && !lines[end].trim()) end--;
    return [line, end];
  }
  const item = listItemRe.exec(lines[line]);
  if (item) {
    const indent = item[1].length;
    let end = line;
    for (let i = line + 1; i < lines.length; i++) {
      const l = lines[i];
      if (fenced[i] && fenceOpener(l.trimStart())) break;
      if (!l.trim()) {
        let k = i + 1;
        while (k < lines.length && !lines[k].trim()) k++;
        if (k < lines.length && indentWidth(lines[k]) > indent) continue;
        break;
      }
      const other = listItemRe.exec(l);
      if ((other && other[1].length <= indent) || atxLineRe.test(l) || indentWidth(l) <= indent) break;
      end = i;
    }
    return [line, end];
  }
  let start = line;
  while (start > 0) {
    const prev = lines[start - 1];
    if (!prev.trim() || fenced[start - 1] || atxLineRe.test(prev) || listItemRe.test(prev)) break;
    start--;
  }
  return [start, line];
}

function extractBlocks(lines: readonly string[], fenced: readonly boolean[], bodyStart: number): BlockEntry[] {
  const blocks: BlockEntry[] = [];
  for (let i = bodyStart; i < lines.length; i++) {
    if (fenced[i]) continue;
    const m = blockIdRe.exec(lines[i]);
    if (!m) continue;
    const [from, to] = blockExtent(lines, fenced, i);
    blocks.push({ id: m[1], text: blockText(lines, from, to), line: i, fromLine: from, toLine: to });
  }
  return blocks;
}

const halfIndent = (line: string) => Math.floor(indentWidth(line) / 2);

function extractTasksAndLists(lines: readonly string[], maskedLines: readonly string[]) {
  const tasks: TaskEntry[] = [];
  const lists: ListEntry[] = [];
  for (let i = 0; i < lines.length; i++) {
    if (!maskedLines[i]?.trim()) continue;
    const line = lines[i];
    const task = parseTaskLine(line);
    if (task) {
      readTaskMetaLines(lines, i, task);
      const entry: TaskEntry = {
        line: i, text: task.text, state: task.state, checked: task.state === 'done', indent: halfIndent(line),
      };
      if (task.scheduled) entry.scheduled = task.scheduled.raw;
      if (task.deadline) entry.deadline = task.deadline.raw;
      if (task.reminder) entry.reminder = task.reminder.raw;
      if (task.priorityValue) entry.priority = task.priorityValue;
      tasks.push(entry);
      lists.push({ line: i, text: task.text, indent: entry.indent, kind: 'task', checked: entry.checked });
      continue;
    }
    const m = /^[ \t]*([-*+]|\d+[.)])[ \t]+(\S.*)$/.exec(line);
    if (m) lists.push({ line: i, text: m[2].trim(), indent: halfIndent(line), kind: /^\d/.test(m[1]) ? 'ordered' : 'bullet' });
  }
  return { tasks, lists };
}

const fieldRe = /(?<=^|[\s[(])(\*\*|__|\*|_)?([\p{L}_][\p{L}\p{N}_-]*(?: [\p{L}\p{N}_-]+)*)\1?::[ \t]*/gu;

function extractInlineFields(lines: readonly string[], maskedLines: readonly string[]): Record<string, unknown> {
  const fields: Record<string, unknown> = {};
  for (let i = 0; i < lines.length; i++) {
    const masked = maskedLines[i];
    // Most lines hold no field; the pattern backtracks over every word of a long line.
    if (!masked?.includes('::')) continue;
    for (const m of masked.matchAll(fieldRe)) {
      const rest = lines[i].slice(m.index! + m[0].length);
      const close = rest.indexOf(']');
      const value = (close < 0 ? rest : rest.slice(0, close)).trim();
      if (value) fields[m[2]] = parseScalar(value);
    }
  }
  return fields;
}

function firstLevelOneHeading(lines: readonly string[], bodyStart: number): string {
  for (let i = bodyStart; i < lines.length; i++) {
    const m = /^#\s+(\S.*)$/.exec(lines[i]);
    if (m) return m[1].trim();
  }
  return '';
}

// ---------------------------------------------------------------------------
// The record

/** The metadata record of one note. */
export function extractMetadata(source: string): NoteMetadata {
  const text = source.replace(/\r\n?/g, '\n');
  const lines = text.split('\n');
  const starts = lineStarts(text);
  const masked = maskText(text);
  const maskedLines = masked.split('\n');
  const front = parseFrontMatter(text);
  const bodyStart = bodyStartLine(text);
  const fenced = fencedLines(lines);
  const { links, embeds } = extractLinks(text, masked, lines, starts);
  const outlineLines = lines.slice();
  if (outlineLines.length) outlineLines[0] = outlineLines[0].replace(/^\uFEFF/, '');
  const headings: HeadingEntry[] = headingOutline(outlineLines).map((h) => {
    const at = { line: h.line, col: 0, offset: h.offset };
    return { heading: h.text, level: h.level, position: { start: at, end: { ...at } } };
  });
  const { tasks, lists } = extractTasksAndLists(lines, maskedLines);
  const record: NoteMetadata = {
    links, embeds,
    frontmatterLinks: extractFrontMatterLinks(text, lines, starts),
    headings,
    tags: collectTags(lines, bodyStart, front),
    blocks: extractBlocks(lines, fenced, bodyStart),
    heading: firstLevelOneHeading(lines, bodyStart),
    tasks, lists,
    inlineFields: extractInlineFields(lines, maskedLines),
  };
  if (front) record.frontmatter = front;
  return record;
}

// ---------------------------------------------------------------------------
// Worker extras

const noteExtRe = /\.(?:md|markdown|mdown|mkd)$/i;

/** The note's display title: front matter title, first heading in 80 lines, else the file name. */
export function noteTitle(text: string, path: string, front = parseFrontMatter(text)): string {
  const raw = front?.title;
  const asText = (v: unknown) => typeof v === 'string' ? v.replace(/\s+/g, ' ').trim()
    : typeof v === 'number' || typeof v === 'boolean' ? String(v) : '';
  const fromFront = Array.isArray(raw) ? raw.map(asText).find(Boolean) ?? '' : asText(raw);
  if (fromFront) return fromFront;
  const lines = text.split('\n');
  const start = bodyStartLine(text);
  const fenced = fencedLineFlags(lines.slice(0, 80));
  for (let i = start; i < Math.min(lines.length, 80); i++) {
    if (fenced[i]) continue;
    const m = atxHeading(lines[i]);
    if (m?.text) return m.text;
  }
  return baseName(path).replace(noteExtRe, '');
}

/** The distinct search terms of a note's text. */
export function searchTerms(source: string): string[] {
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const fenced = fencedLineFlags(lines);
  const text = lines.map((line, i) => (fenced[i] ? '' : line)).join('\n')
    .replace(/(`+)[^\n]*?\1/g, ' ')
    .replace(/!?\[\[([^\]|\n]*)(?:\|[^\]\n]*)?\]\]/g, ' $1 ')
    .replace(/!?\[([^\]\n]*)\]\([^)\n]*\)/g, ' $1 ')
    .replace(/https?:\/\/\S+/g, ' ')
    .replace(/[*_~>#|`]/g, ' ');
  return [...new Set(tokenise(text))];
}

/** What resolving a note's links reads of one link: its target as written and its note path. */
export interface LinkTarget { link: string; linkPath: string }

export interface NoteParse {
  cache: NoteMetadata;
  terms: string[];
  title: string;
  size: number;
  /** The record in its stored form (deflated JSON), when a worker made it: the store keeps it as is. */
  packed?: Uint8Array<ArrayBuffer>;
  /**
   * With `packed`: the record's tags and aliases, and its links' targets in record order (links,
   * embeds, front matter links), so the page can keep the record packed from the start.
   */
  summary?: RecordSummary;
  targets?: LinkTarget[];
}

/**
 * A parse as a worker sends it: the record as JSON text (or as itself, when JSON would change
 * it) with its deflated form, the record's summary and link targets (pairs of link and path,
 * flat), and the terms as one space-separated text (tokens hold no spaces). Strings and bytes
 * cross to the page far cheaper than the record's many objects.
 */
export interface PackedParse {
  record: NoteMetadata | string; deflated?: Uint8Array<ArrayBuffer>; terms: string; title: string; size: number;
  summary?: RecordSummary; targets?: string[];
}

/** Every link of a record, in the order link resolution reads them. */
export function recordLinks(record: NoteMetadata): LinkEntry[] {
  return [...record.links, ...record.embeds, ...record.frontmatterLinks];
}

export async function packParse(parse: NoteParse): Promise<PackedParse> {
  const record = packRecord(parse.cache) as NoteMetadata | string;
  const packed: PackedParse = { record, terms: parse.terms.join(' '), title: parse.title, size: parse.size };
  if (typeof record !== 'string') return packed;
  packed.deflated = await deflateText(record);
  packed.summary = summarise(parse.cache);
  packed.targets = recordLinks(parse.cache).flatMap((l) => [l.link, l.linkPath]);
  return packed;
}

/**
 * The page's side of a worker's parse. A record sent as JSON is parsed only when `cache` is
 * first read: a page that keeps the record packed never builds its objects.
 */
export function unpackParse(parse: PackedParse): NoteParse {
  const out: Omit<NoteParse, 'cache'> = {
    terms: parse.terms ? parse.terms.split(' ') : [], title: parse.title, size: parse.size, packed: parse.deflated,
  };
  if (parse.summary && parse.targets) {
    const flat = parse.targets;
    const targets: LinkTarget[] = [];
    for (let i = 0; i + 1 < flat.length; i += 2) targets.push({ link: flat[i], linkPath: flat[i + 1] });
    Object.assign(out, { summary: parse.summary, targets });
  }
  const record = parse.record;
  if (typeof record !== 'string') return { ...out, cache: record };
  let parsed: NoteMetadata | undefined;
  return Object.defineProperty(out, 'cache', {
    get: () => (parsed ??= JSON.parse(record) as NoteMetadata),
    enumerable: true,
  }) as NoteParse;
}

/** What the parse worker returns for one note. */
export function parseNote(path: string, text: string): NoteParse {
  const cache = extractMetadata(text);
  return { cache, terms: searchTerms(text), title: noteTitle(text, path, cache.frontmatter), size: text.length };
}
