// One search of the search tab: picks candidate notes (through the full-text index when the
// query allows it), filters them, reads at most 200 and finds the hits line by line.

import type { SearchIndex } from './full-text';
import { compilePattern, isBooleanQuery, nativePattern, parseQuery, type SearchModes } from './query';
import type { UserRegExpError } from './regex';

export const MAX_CANDIDATES = 200;
export const HITS_PER_NOTE = 20;
const INDEX_LIMIT = 120;
const INDEX_LIMIT_BOOLEAN = 300;
const RECENT_UNINDEXED = 50;
const DAY_MS = 86_400_000;

export interface SearchRequest {
  query: string;
  modes: SearchModes;
  tag?: string;
  folder?: string;
  /** Days; 0 for any time. */
  recent?: number;
  replaceOpen?: boolean;
  /** Every candidate the index names and every note passing, without the usual caps. */
  all?: boolean;
}

export interface NoteEntry {
  path: string;
  mtime: number;
}

/** A document held in memory: an open note of the workspace, or an untitled document (no path). */
export interface MemoryDoc {
  key: string;
  path: string | null;
  name: string;
  text: string;
  dirty: boolean;
}

export interface SearchSource {
  /** The workspace's notes, hidden paths left out. */
  notes(): Promise<NoteEntry[]>;
  memoryDocs(): MemoryDoc[];
  readMany(paths: string[]): Promise<Map<string, string | null>>;
  index: SearchIndex;
  tagsOf(path: string): readonly string[];
  displayName?(path: string): string;
  /** Built-in guide notes the user chose to hide. */
  hidden?(path: string): boolean;
  /** Narrows many notes down to those the pattern may match (the native scan); null when it cannot. */
  prefilter?(paths: string[], regex: RegExp, native: string | null): Promise<string[] | null>;
  /** Whether `prefilter` scans natively (fast enough to stand in for the index). */
  quickScan?(): boolean;
  now?(): number;
}

export interface SearchHit {
  path: string;
  name: string;
  /** 1-based. */
  line: number;
  text: string;
  from: number;
  to: number;
  offset: number;
}

export interface ResultGroup {
  /** The note's path, or the untitled document's key. */
  key: string;
  path: string | null;
  name: string;
  display: string;
  folder: string;
  hits: SearchHit[];
  nameHit: boolean;
  titleHit: boolean;
  /** The note's text as searched (line ends as "\n"). */
  text: string;
}

export type SearchOutcome =
  | { kind: 'cleared' }
  | { kind: 'error'; error: UserRegExpError }
  | {
    kind: 'results'; groups: ResultGroup[]; truncated: boolean; read: number; paths: string[];
    /** The index named more notes than were read: `shown` of `total`. */
    limited?: { shown: number; total: number };
    /** Answered by scanning while the index was not ready: worth running again once it is. */
    provisional?: boolean;
  };

interface Candidate {
  key: string;
  path: string | null;
  name: string;
  text?: string;
}

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const stem = (name: string) => name.replace(/\.(?:md|markdown|mdown|mkd)$/i, '');
const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');

/** Every match of the expression in the text, line by line, at most `cap`, empty ones skipped. */
export function lineHits(text: string, regex: RegExp, path: string, name: string, cap = HITS_PER_NOTE): SearchHit[] {
  const out: SearchHit[] = [];
  let lineStart = 0;
  const lines = text.split('\n');
  for (let i = 0; i < lines.length && out.length < cap; i++) {
    const line = lines[i]!;
    regex.lastIndex = 0;
    for (let m = regex.exec(line); m && out.length < cap; m = regex.exec(line)) {
      if (!m[0].length) {
        regex.lastIndex += line.codePointAt(regex.lastIndex)! > 0xffff ? 2 : 1;
        if (regex.lastIndex > line.length) break;
        continue;
      }
      out.push({ path, name, line: i + 1, text: line, from: m.index, to: m.index + m[0].length, offset: lineStart + m.index });
    }
    lineStart += line.length + 1;
  }
  return out;
}

function matches(regex: RegExp, text: string): boolean {
  regex.lastIndex = 0;
  const found = regex.test(text);
  regex.lastIndex = 0;
  return found;
}

/** Runs one search; null when `current` says a newer one took over. */
export async function runSearch(request: SearchRequest, source: SearchSource, current: () => boolean = () => true): Promise<SearchOutcome | null> {
  const query = request.query.trim();
  const filtered = !!(request.tag || request.folder || request.recent);
  if (!query && !filtered) return { kind: 'cleared' };
  const modes = request.modes;
  const alternatives = parseQuery(query);
  const boolean = isBooleanQuery(alternatives, modes.regex, !!request.replaceOpen);

  // Compile first: a refused pattern never reads a note.
  const compiled = new Map<string, RegExp>();
  const compile = (text: string): UserRegExpError | null => {
    if (compiled.has(text)) return null;
    const result = compilePattern(text, modes);
    if (!result.regex) return result.error;
    compiled.set(text, result.regex);
    return null;
  };
  if (query) {
    const texts = boolean ? alternatives.flatMap((a) => [...a.terms, ...a.exclude]) : [query];
    for (const text of texts) {
      const error = compile(text);
      if (error) return { kind: 'error', error };
    }
  }

  const notes = await source.notes();
  if (!current()) return null;
  const byPath = new Map(notes.map((n) => [n.path, n]));
  const memory = source.memoryDocs();
  const untitled = memory.filter((d) => d.path === null);
  const now = source.now?.() ?? Date.now();

  let candidates: Candidate[];
  const titleHits = new Set<string>();
  let limited: { shown: number; total: number } | undefined;
  const indexable = !!query && !modes.regex && !modes.caseSensitive && !modes.wholeWord && source.index.size > 0;
  // While a restored index still builds its postings, a single pattern is answered by the
  // native scan instead of waiting for the whole build.
  const provisional = indexable && !boolean && source.index.pendingRebuild && !!source.prefilter && source.quickScan?.() === true;
  const useIndex = indexable && !provisional;
  if (useIndex) {
    const indexQuery = boolean ? alternatives.flatMap((a) => a.terms).join(' ') : query;
    const limit = boolean ? INDEX_LIMIT_BOOLEAN : INDEX_LIMIT;
    const found = source.index.search(indexQuery, request.all ? Number.MAX_SAFE_INTEGER : limit);
    const hits = found.hits;
    if (hits.length < found.total) limited = { shown: hits.length, total: found.total };
    for (const hit of hits) if (hit.titleHit) titleHits.add(hit.path);
    const unknown = notes.filter((n) => !source.index.docTerms.has(n.path))
      .sort((a, b) => b.mtime - a.mtime).slice(0, RECENT_UNINDEXED).map((n) => n.path);
    const dirty = memory.filter((d) => d.path !== null && d.dirty).map((d) => d.path!);
    candidates = [];
    const seen = new Set<string>();
    const push = (c: Candidate) => { if (!seen.has(c.key)) { seen.add(c.key); candidates.push(c); } };
    for (const path of dirty) if (byPath.has(path)) push({ key: path, path, name: baseName(path) });
    for (const d of untitled) push({ key: d.key, path: null, name: d.name, text: d.text });
    for (const path of unknown) push({ key: path, path, name: baseName(path) });
    for (const hit of hits) if (byPath.has(hit.path)) push({ key: hit.path, path: hit.path, name: baseName(hit.path) });
  } else {
    candidates = [
      ...untitled.map((d) => ({ key: d.key, path: null, name: d.name, text: d.text })),
      ...notes.map((n) => ({ key: n.path, path: n.path, name: baseName(n.path) })),
    ];
  }

  const passes = (c: Candidate): boolean => {
    if (c.path === null) return !request.tag && !request.folder;
    if (source.hidden?.(c.path)) return false;
    if (request.folder && c.path !== request.folder && !c.path.startsWith(`${request.folder}/`)) return false;
    if (request.recent && now - (byPath.get(c.path)?.mtime ?? 0) > request.recent * DAY_MS) return false;
    if (request.tag) {
      const tag = request.tag.toLowerCase();
      if (!source.tagsOf(c.path).some((t) => t.toLowerCase() === tag || t.toLowerCase().startsWith(`${tag}/`))) return false;
    }
    return true;
  };
  candidates = candidates.filter(passes);

  // Without the index a pattern over many notes first asks the native scan which notes hold it.
  if (!useIndex && query && !boolean && source.prefilter && (provisional || candidates.length > MAX_CANDIDATES)) {
    const paths = candidates.flatMap((c) => (c.path ? [c.path] : []));
    const kept = await source.prefilter(paths, compiled.get(query)!, nativePattern(query, modes)).catch(() => null);
    if (!current()) return null;
    if (kept) {
      const keep = new Set(kept);
      candidates = candidates.filter((c) => c.path === null || keep.has(c.path));
    }
  }

  const truncated = !request.all && candidates.length > MAX_CANDIDATES;
  // Every note passing the filters, whichever the index picked: what a replace looks at.
  const paths = notes.map((n) => n.path).filter((path) => passes({ key: path, path, name: baseName(path) }));
  if (truncated) candidates = candidates.slice(0, MAX_CANDIDATES);

  const inMemory = new Map(memory.filter((d) => d.path !== null).map((d) => [d.path!, d.text]));
  const toRead = candidates.filter((c) => c.path !== null && c.text === undefined && !inMemory.has(c.path)).map((c) => c.path!);
  const texts = toRead.length ? await source.readMany(toRead) : new Map<string, string | null>();
  if (!current()) return null;

  const groups: ResultGroup[] = [];
  for (const c of candidates) {
    const raw = c.text ?? (c.path !== null ? inMemory.get(c.path) ?? texts.get(c.path) : undefined);
    if (raw === undefined || raw === null) continue;
    const text = raw.replace(/\r\n?/g, '\n');
    const path = c.path ?? c.key;
    const display = c.path ? source.displayName?.(c.path) ?? stem(c.name) : c.name;
    const names = [stem(c.name), display];
    const group: ResultGroup = {
      key: c.key, path: c.path, name: c.name, display, folder: c.path ? folderOf(c.path) : '',
      hits: [], nameHit: false, titleHit: false, text,
    };
    if (!query) {
      groups.push(group);
      continue;
    }
    if (boolean) {
      const title = c.path ? source.index.titles.get(c.path) : undefined;
      const places = [text, ...names, ...(title ? [title] : [])];
      const found = (term: string) => places.some((p) => matches(compiled.get(term)!, p));
      const matching = alternatives.filter((a) => a.terms.every(found) && !a.exclude.some(found));
      if (!matching.length) continue;
      const seen = new Set<string>();
      for (const alt of matching) {
        for (const term of alt.terms) {
          for (const hit of lineHits(text, compiled.get(term)!, path, c.name, Number.MAX_SAFE_INTEGER)) {
            const id = `${hit.line}:${hit.from}:${hit.to - hit.from}`;
            if (!seen.has(id)) { seen.add(id); group.hits.push(hit); }
          }
        }
      }
      group.hits.sort((a, b) => a.line - b.line || a.from - b.from);
      group.hits = group.hits.slice(0, HITS_PER_NOTE);
      group.nameHit = matching.some((a) => a.terms.every((t) => names.some((n) => matches(compiled.get(t)!, n))));
      group.titleHit = !group.hits.length;
    } else {
      const regex = compiled.get(query)!;
      group.hits = lineHits(text, regex, path, c.name);
      group.nameHit = names.some((n) => matches(regex, n));
      group.titleHit = c.path !== null && titleHits.has(c.path);
    }
    if (group.hits.length || group.nameHit || group.titleHit) groups.push(group);
  }
  return {
    kind: 'results', groups, truncated, read: toRead.length, paths,
    ...(limited ? { limited } : {}), ...(provisional ? { provisional } : {}),
  };
}
