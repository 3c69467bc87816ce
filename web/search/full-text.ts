import type { TermSink } from '../index';
// The full-text index: which notes hold which search tokens, with each note's title and size.
// It narrows a search down to a few candidate notes; the search tab then confirms every hit
// on the notes' texts. A token matches only itself (no prefixes, no fuzziness), except that a
// single CJK character also finds the notes where it stands inside a longer run, which the
// tokeniser keeps only as overlapping pairs.

import { searchTerms } from '../index';
import { tokenise } from '../index';

export interface FullTextHit {
  path: string;
  score: number;
  titleHit: boolean;
}

export interface FullTextResult {
  hits: FullTextHit[];
  /** Number of distinct query tokens. */
  terms: number;
  /** Number of notes found, of which `hits` holds the best `limit`. */
  total: number;
}

/** A stored record as the index store keeps it (terms as a list or one space-separated text). */
export interface FullTextRecord {
  path: string;
  title?: string;
  terms?: readonly string[] | string;
}

export const SEARCH_LIMIT = 50;
const REBUILD_DELAY = 600;
const REBUILD_SLICE_MS = 8;
const TITLE_HEADING_LINES = 80;

const singleCjk = /^[\u3400-\u4DBF\u4E00-\u9FFF\u3040-\u30FF\uAC00-\uD7AF]$/u;
const collator = new Intl.Collator();

function fileStem(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '');
}

/** The note's title for the index: its first ATX heading in the first 80 lines, else its file name. */
export function indexTitle(path: string, text: string): string {
  const lines = text.split('\n', TITLE_HEADING_LINES);
  for (const line of lines) {
    const m = /^ {0,3}#{1,6}[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/.exec(line);
    if (m && m[1].trim()) return m[1].trim();
  }
  return fileStem(path);
}

/** Query and note tokens compare in one Unicode form, so "Über" typed finds "Über" stored decomposed. */
export function queryTokens(query: string): string[] {
  return [...new Set(tokenise(query.normalize('NFC')))];
}

// Only text with combining marks or other letters outside these blocks can change under NFC.
const settledForm = /^[\u0000-\u02ff\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af]*$/;
const nfc = (token: string) => (settledForm.test(token) ? token : token.normalize('NFC'));

export interface Scheduler {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
}

const realScheduler: Scheduler = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => performance.now(),
};

export class SearchIndex {
  /** Token → the notes holding it; lists, not sets: millions of small sets cost too much memory. */
  postings = new Map<string, string[]>();
  /**
   * Each note's tokens as one space-separated text (tokens hold no spaces), read into a list
   * only when its postings are built or removed: a restore keeps the stored texts as they are,
   * and ten thousand texts cost far less than half a million token strings.
   */
  docTerms = new Map<string, string>();
  titles = new Map<string, string>();
  sizes = new Map<string, number>();
  /** Each CJK character → the notes holding it alone or in a pair (a single character's way into runs). */
  private charPostings = new Map<string, Set<string>>();
  /** Lower-cased title and file name of each titled note, for title matches. */
  private lowerNames = new Map<string, { title: string; stem: string }>();
  private postingsDirty = false;
  private revision = 0;
  private rebuildTimer: unknown = null;
  private buildToken = 0;
  /** The background rebuild's postings so far, and the notes it has still to post. */
  private building: { revision: number; postings: Map<string, string[]>; chars: Map<string, Set<string>>; rest: Iterator<[string, string]> } | null = null;

  constructor(private readonly scheduler: Scheduler = realScheduler) {}

  /** Number of titled notes. */
  get size(): number { return this.titles.size; }

  /** Number of distinct tokens. */
  get termCount(): number {
    this.ensurePostings();
    return this.postings.size;
  }

  /** Whether the postings wait for their rebuild after a restore. */
  get pendingRebuild(): boolean { return this.postingsDirty; }

  add(path: string, text: string): void {
    this.addPrepared(path, searchTerms(text), indexTitle(path, text), text.length);
  }

  addPrepared(path: string, tokens: Iterable<string>, title: string, size: number): void {
    this.remove(path);
    const list = Array.isArray(tokens) ? tokens as string[] : [...tokens];
    // One form test of the whole text, as for stored terms; distinct tokens keep that text.
    const text = list.join(' ');
    const terms = settledForm.test(text) ? [...new Set(list)] : distinct(list);
    this.docTerms.set(path, terms.length === list.length ? text : terms.join(' '));
    this.setTitle(path, title);
    this.sizes.set(path, size);
    this.revision++;
    if (!this.postingsDirty) postNote(this.postings, this.charPostings, path, terms);
  }

  remove(path: string): void {
    const stored = this.docTerms.get(path);
    this.titles.delete(path);
    this.lowerNames.delete(path);
    this.sizes.delete(path);
    if (stored === undefined) return;
    this.docTerms.delete(path);
    this.revision++;
    if (this.postingsDirty) return;
    for (const t of storedTerms(stored)) {
      const list = this.postings.get(t);
      const at = list ? list.indexOf(path) : -1;
      if (at >= 0) {
        list!.splice(at, 1);
        if (!list!.length) this.postings.delete(t);
      }
      if (isCjkToken(t)) {
        for (const c of t) {
          const notes = this.charPostings.get(c);
          notes?.delete(path);
          if (notes && !notes.size) this.charPostings.delete(c);
        }
      }
    }
  }

  private setTitle(path: string, title: string): void {
    const shown = title || fileStem(path);
    this.titles.set(path, shown);
    this.lowerNames.set(path, { title: nfc(shown.toLowerCase()), stem: nfc(fileStem(path).toLowerCase()) });
  }

  clear(): void {
    this.cancelRebuild();
    this.postings.clear();
    this.charPostings.clear();
    this.docTerms.clear();
    this.titles.clear();
    this.lowerNames.clear();
    this.sizes.clear();
    this.postingsDirty = false;
    this.revision++;
  }

  /** Fills titles and token sets from stored records; the postings follow in the background. */
  restore(records: Iterable<FullTextRecord>): void {
    this.clear();
    for (const r of records) {
      if (!r || typeof r.path !== 'string') continue;
      this.docTerms.set(r.path, typeof r.terms === 'string' ? r.terms : storedTerms(r.terms).join(' '));
      this.setTitle(r.path, typeof r.title === 'string' ? r.title : '');
    }
    this.postingsDirty = true;
    this.scheduleRebuild();
  }

  termsFor(path: string): string[] { return storedTerms(this.docTerms.get(path) ?? ''); }

  titleOf(path: string): string { return this.titles.get(path) ?? path; }

  get paths(): string[] { return [...this.docTerms.keys()]; }

  search(query: string, limit = SEARCH_LIMIT): FullTextResult {
    const tokens = queryTokens(query);
    if (!tokens.length) return { hits: [], terms: 0, total: 0 };
    const counts = new Map<string, number>();
    const titleHits = new Set<string>();
    for (const token of tokens) {
      for (const path of this.notesWith(token)) counts.set(path, (counts.get(path) ?? 0) + 1);
    }
    // A title holding a token marks a title hit; a note found only by its title or file name
    // joins the results.
    const half = 0.5 * tokens.length;
    this.nameMatches(tokens).forEach((inTitle, path) => {
      if (counts.has(path)) {
        if (inTitle) titleHits.add(path);
      } else {
        counts.set(path, Math.max(1, half));
        titleHits.add(path);
      }
    });
    const take = limit > 0 ? Math.floor(limit) : 0;
    const titleBonus = Math.max(2, half);
    const byScore = new Map<number, number>();
    counts.forEach((count, path) => {
      const score = count + (titleHits.has(path) ? titleBonus : 0);
      byScore.set(score, (byScore.get(score) ?? 0) + 1);
    });
    // Only the scores that reach into the first `limit` need ordering: every hit above the
    // lowest of them is shown, and of the hits at that score only the first few by path.
    let kept = 0;
    let floor = Infinity;
    for (const score of [...byScore.keys()].sort((a, b) => b - a)) {
      if (kept >= take) break;
      floor = score;
      kept += byScore.get(score)!;
    }
    const above: FullTextHit[] = [];
    const atFloor: string[] = [];
    counts.forEach((count, path) => {
      const titleHit = titleHits.has(path);
      const score = count + (titleHit ? titleBonus : 0);
      if (score > floor) above.push({ path, score, titleHit });
      else if (score === floor) atFloor.push(path);
    });
    above.sort((a, b) => b.score - a.score || collator.compare(a.path, b.path));
    const tied = firstByPath(atFloor, take - above.length).map((path) => ({ path, score: floor, titleHit: titleHits.has(path) }));
    return { hits: [...above, ...tied], terms: tokens.length, total: counts.size };
  }

  /** The notes holding the token; a lone CJK character also reaches the pairs it is part of. */
  private notesWith(token: string): Iterable<string> {
    if (this.postingsDirty) return this.scanTerms(token);
    return (singleCjk.test(token) ? this.charPostings.get(token) : this.postings.get(token)) ?? [];
  }

  /**
   * While a restore's postings are still being built, a search reads the stored token texts
   * directly (a string search per note) rather than finishing the build on the spot.
   */
  private scanTerms(token: string): string[] {
    const found: string[] = [];
    const lone = singleCjk.test(token);
    // forEach, not for-of over the entries: the page's engine runs it several times faster.
    this.docTerms.forEach((terms, path) => {
      const at = terms.indexOf(token);
      const settled = settledForm.test(terms);
      if (at < 0 && settled) return;
      const list = settled ? null : storedTerms(terms);
      const holds = lone
        ? (list ?? terms.split(' ')).some((t) => isCjkToken(t) && t.includes(token))
        : list ? list.includes(token) : holdsWord(terms, token, at);
      if (holds) found.push(path);
    });
    return found;
  }

  /**
   * Notes whose title or file name holds any of the tokens, each with whether the title does.
   * A string search per note: no joined text of all names to build first, so the first
   * search after a restore costs no more than any other.
   */
  private nameMatches(tokens: readonly string[]): Map<string, boolean> {
    const found = new Map<string, boolean>();
    this.lowerNames.forEach((n, path) => {
      let inTitle = false;
      let inStem = false;
      for (const token of tokens) {
        if (n.title.includes(token)) { inTitle = true; break; }
        if (!inStem && n.stem.includes(token)) inStem = true;
      }
      if (inTitle || inStem) found.set(path, inTitle);
    });
    return found;
  }

  // ---- the deferred postings rebuild ----

  private cancelRebuild(): void {
    if (this.rebuildTimer !== null) this.scheduler.clearTimeout(this.rebuildTimer);
    this.rebuildTimer = null;
    this.building = null;
    this.buildToken++;
  }

  private scheduleRebuild(): void {
    this.cancelRebuild();
    const token = this.buildToken;
    this.rebuildTimer = this.scheduler.setTimeout(() => {
      this.rebuildTimer = null;
      void this.rebuildInSlices(token);
    }, REBUILD_DELAY);
  }

  /** Posts notes of the running build until `deadline` (scheduler time); true when none are left. */
  private postSome(deadline: number): boolean {
    const build = this.building!;
    for (let n = 0; ; n++) {
      const next = build.rest.next();
      if (next.done) return true;
      postNote(build.postings, build.chars, next.value[0], storedTerms(next.value[1]));
      if ((n & 7) === 7 && this.scheduler.now() >= deadline) return false;
    }
  }

  private async rebuildInSlices(token: number): Promise<void> {
    this.building = { revision: this.revision, postings: new Map(), chars: new Map(), rest: this.docTerms.entries() };
    while (token === this.buildToken && this.postingsDirty) {
      if (this.building.revision !== this.revision) {
        // Notes changed while building: start again from the current tables.
        this.scheduleRebuild();
        return;
      }
      if (this.postSome(this.scheduler.now() + REBUILD_SLICE_MS)) {
        this.install(this.building.postings, this.building.chars);
        this.building = null;
        return;
      }
      await new Promise<void>((resolve) => this.scheduler.setTimeout(resolve, 0));
    }
  }

  /**
   * Builds the postings at once when a restore left them pending: from where the background
   * rebuild has got to when no note changed since it started, else from the start.
   */
  ensurePostings(): void {
    if (!this.postingsDirty) return;
    const build = this.building;
    if (build && build.revision === this.revision) {
      this.postSome(Infinity);
      this.cancelRebuild();
      this.install(build.postings, build.chars);
      return;
    }
    this.cancelRebuild();
    const postings = new Map<string, string[]>();
    const chars = new Map<string, Set<string>>();
    for (const [path, terms] of this.docTerms) postNote(postings, chars, path, storedTerms(terms));
    this.install(postings, chars);
  }

  private install(postings: Map<string, string[]>, chars: Map<string, Set<string>>): void {
    this.postings = postings;
    this.charPostings = chars;
    this.postingsDirty = false;
    for (const listener of [...this.readyListeners]) listener();
  }

  private readonly readyListeners = new Set<() => void>();

  /** Calls `listener` whenever pending postings have been built; answers a function that stops it. */
  onPostingsReady(listener: () => void): () => void {
    this.readyListeners.add(listener);
    return () => this.readyListeners.delete(listener);
  }
}

/** Whether `token` stands as a whole space-separated word in `terms`, looking from `at` on. */
function holdsWord(terms: string, token: string, at: number): boolean {
  for (; at >= 0; at = terms.indexOf(token, at + 1)) {
    const end = at + token.length;
    if ((at === 0 || terms.charCodeAt(at - 1) === 32) && (end === terms.length || terms.charCodeAt(end) === 32)) return true;
  }
  return false;
}

/**
 * The first `n` paths in locale order, in that order, without sorting them all: a search
 * right after a restore may tie thousands of notes at one score.
 */
function firstByPath(paths: string[], n: number): string[] {
  const byPath = collator.compare;
  if (n <= 0) return [];
  if (paths.length <= n) return paths.sort(byPath);
  const best = paths.slice(0, n).sort(byPath);
  for (let i = n; i < paths.length; i++) {
    const p = paths[i]!;
    if (byPath(p, best[n - 1]!) >= 0) continue;
    let lo = 0;
    let hi = n - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (byPath(p, best[mid]!) < 0) hi = mid; else lo = mid + 1;
    }
    best.splice(lo, 0, p);
    best.pop();
  }
  return best;
}

/** Tokens of CJK runs are one character or a pair, never mixed with other letters. */
function isCjkToken(token: string): boolean {
  const c = token.charCodeAt(0);
  return (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3040 && c <= 0x30ff) || (c >= 0xac00 && c <= 0xd7af);
}

/**
 * A stored record's terms. When no token of its packed text can change under NFC (one test
 * of the whole text, the space included) they skip the per-token form check.
 */
function storedTerms(terms: unknown): string[] {
  if (typeof terms === 'string') {
    const list = terms ? terms.split(' ') : [];
    return settledForm.test(terms) ? [...new Set(list)] : distinct(list);
  }
  return distinct((Array.isArray(terms) ? terms : []).filter((t): t is string => typeof t === 'string'));
}

/** Distinct tokens in one Unicode form. */
function distinct(tokens: Iterable<string>): string[] {
  const seen = new Set<string>();
  for (const t of tokens) seen.add(nfc(t));
  return [...seen];
}

function postNote(postings: Map<string, string[]>, chars: Map<string, Set<string>>, path: string, terms: Iterable<string>): void {
  const cjk = new Set<string>();
  for (const token of terms) {
    const list = postings.get(token);
    if (list) list.push(path); else postings.set(token, [path]);
    if (isCjkToken(token)) for (const c of token) cjk.add(c);
  }
  for (const c of cjk) {
    let notes = chars.get(c);
    if (!notes) chars.set(c, notes = new Set());
    notes.add(path);
  }
}

/**
 * The line of a note that best shows the query: the first non-heading line holding the query
 * or one of its tokens (case-insensitive), cut to `width` characters around the find. A
 * heading line is used only when nothing else holds it.
 */
export function snippet(text: string, query: string, width = 200): { line: number; text: string } | null {
  const candidates = [...new Set([query, ...queryTokens(query)].map((c) => c.trim().toLowerCase()).filter(Boolean))];
  if (!candidates.length) return null;
  const lines = text.split('\n');
  let fallback: { line: number; text: string } | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const lower = line.toLowerCase();
    for (const c of candidates) {
      const at = lower.indexOf(c);
      if (at < 0) continue;
      const start = Math.max(0, at - Math.floor(width / 3));
      const found = { line: i + 1, text: line.slice(start, start + width).trim() };
      if (/^ {0,3}#{1,6}[ \t]/.test(line)) {
        fallback ??= found;
        break;
      }
      return found;
    }
  }
  return fallback;
}


/** The links indexer's term hand-off, feeding `index`. */
export function termSinkFor(index: SearchIndex): TermSink {
  return {
    restore: (records) => index.restore(records),
    update: (path, entry) => index.addPrepared(path, entry.terms, entry.title, entry.size),
    remove: (path) => index.remove(path),
  };
}
