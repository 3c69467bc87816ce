// Headings and blocks in wiki-link completion: `[[##…` searches the headings of every note,
// `[[^^…` the blocks of every note, `[[note#^…` (or `[[^…` for this note) the blocks of one
// note. A block without an id gets a new one when chosen, written in the same transaction for
// this note and through the provider for another.
import type { Completion, CompletionResult } from '@codemirror/autocomplete';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { blockCandidates } from '../../index';
import type { WikiBlock, WikiLinkProvider } from './provider';

export const MAX_BLOCKS = 200;
export const BLOCK_LABEL_MAX = 40;

/** A block's label: its text cut to 40 characters, "Empty block" when it has none. */
export function blockLabel(text: string): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  if (!flat) return pairText('空块', 'Empty block');
  const chars = Array.from(flat);
  return chars.length > BLOCK_LABEL_MAX ? `${chars.slice(0, BLOCK_LABEL_MAX).join('')}…` : flat;
}

/** A new block id: 6 base-36 characters not yet used as `^id` in the note (20 tries, else from the time). */
export function newBlockId(noteText: string, random: () => number = Math.random, now: () => number = Date.now): string {
  for (let i = 0; i < 20; i++) {
    let id = '';
    for (let n = 0; n < 6; n++) id += Math.floor(random() * 36).toString(36);
    if (!new RegExp(`\\^${id}(?![A-Za-z0-9-])`).test(noteText)) return id;
  }
  return now().toString(36).slice(-6);
}

/** The change that ends `line` (0-based) of the note with " ^id"; null when it already ends with an id. */
export function blockIdChange(state: EditorState, line: number, id: string): { from: number; insert: string } | null {
  if (line < 0 || line >= state.doc.lines) return null;
  const text = state.doc.line(line + 1);
  if (/(?:^|\s)\^[A-Za-z0-9-]+\s*$/.test(text.text)) return null;
  return { from: text.to, insert: `${/\s$/.test(text.text) ? '' : ' '}^${id}` };
}

/** Where `[[^^…` completion finds blocks. */
export interface GlobalBlockSources {
  /** The shown note with its current text and the cursor's line (0-based); null when none is shown. */
  active: { path: string; text: string; cursorLine: number } | null;
  /** The notes the full-text index finds for the query, best first. */
  searchHits(query: string, limit: number): readonly string[];
  read(path: string): Promise<string | null>;
  /** The blocks the link index recorded for every note. */
  recorded(): Iterable<WikiBlock>;
}

export const GLOBAL_SEARCH_HITS = 60;
/** Below this many blocks the recorded blocks of all notes are added. */
export const GLOBAL_FEW_BLOCKS = 20;

/**
 * The blocks of every note for a query, at most 200: the shown note's (without the block the
 * cursor is in), then those of the notes the full-text index finds, then, when fewer than 20
 * were found, the recorded ones. Every word of the query occurs in a block's text or id; a
 * block met twice (same note, first line and text) is listed once.
 */
export async function collectGlobalBlocks(query: string, sources: GlobalBlockSources): Promise<WikiBlock[]> {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const matches = (text: string, id: string) => words.every((w) => `${text}\n${id}`.toLowerCase().includes(w));
  const out: WikiBlock[] = [];
  const seen = new Set<string>();
  const add = (block: WikiBlock) => {
    const key = `${block.path}\0${block.fromLine}\0${block.text}`;
    if (seen.has(key) || out.length >= MAX_BLOCKS) return;
    seen.add(key);
    out.push(block);
  };
  const active = sources.active;
  if (active) {
    for (const b of blockCandidates(active.text, query, MAX_BLOCKS)) {
      if (active.cursorLine < b.fromLine || active.cursorLine > b.toLine) add({ ...b, path: active.path });
    }
  }
  // The shown note is read from the editor above; its saved text may be older.
  for (const path of sources.searchHits(query, GLOBAL_SEARCH_HITS)) {
    if (out.length >= MAX_BLOCKS) return out;
    if (path === active?.path) continue;
    const text = await sources.read(path);
    if (text !== null) for (const b of blockCandidates(text, query, MAX_BLOCKS)) add({ ...b, path });
  }
  if (out.length < GLOBAL_FEW_BLOCKS) {
    for (const b of sources.recorded()) {
      if (b.path !== active?.path && matches(b.text, b.id)) add(b);
    }
  }
  return out;
}

interface LinkPlace {
  from: number;
  to: number;
  embed: boolean;
  closed: boolean;
}

const opening = (place: LinkPlace) => `${place.embed ? '!' : ''}[[`;
const closing = (place: LinkPlace) => (place.closed ? '' : ']]');

function blockOption(place: LinkPlace, target: string, block: Omit<WikiBlock, 'path'>, write: (view: EditorView, id: string) => { from: number; insert: string } | null): Completion {
  const needsId = !block.id;
  return {
    label: blockLabel(block.text),
    detail: needsId ? pairText('自动补 id', 'Auto id') : `^${block.id}`,
    apply: (view, _c, from, end) => {
      const id = block.id || newBlockId(view.state.doc.toString());
      const insert = `${opening(place)}${target}#^${id}${closing(place)}`;
      const extra = needsId ? write(view, id) : null;
      const changes = [{ from, to: end, insert }, ...(extra ? [extra] : [])];
      const anchor = from + insert.length + (place.closed ? 2 : 0);
      view.dispatch({ changes, selection: { anchor }, userEvent: 'input.complete' });
    },
  };
}

/** Blocks of this note (`target` empty) or of another; null when the body asks for no blocks. */
export async function blockCompletion(state: EditorState, place: LinkPlace, body: string, provider: WikiLinkProvider): Promise<CompletionResult | null> {
  const result = (options: Completion[]): CompletionResult => ({ from: place.from, to: place.to, options, filter: false });
  if (body.startsWith('^^')) {
    const query = body.slice(2);
    const blocks = (await provider.globalBlocks?.(query)) ?? [];
    return result(blocks.slice(0, MAX_BLOCKS).map((block) => {
      const target = block.path === provider.sourcePath() ? '' : provider.linkLabel?.(block.path) ?? block.path.replace(/\.md$/i, '');
      const option = blockOption(place, target, block, () => {
        void provider.ensureBlockId?.(block.path, block.id, block.fromLine, block.writeLine);
        return null;
      });
      return { ...option, detail: `${option.detail} · ${block.path}` };
    }));
  }
  const caret = body.indexOf('#^');
  const own = body.startsWith('^') && !body.includes('#');
  if (caret < 0 && !own) return null;
  const target = own ? '' : body.slice(0, caret);
  const query = own ? body.slice(1) : body.slice(caret + 2);
  if (!target) {
    // The block being typed in is no target.
    const typing = state.doc.lineAt(place.to).number - 1;
    const blocks = blockCandidates(state.doc.toString(), query, MAX_BLOCKS).filter((b) => typing < b.fromLine || typing > b.toLine);
    return result(blocks.map((b) => blockOption(place, '', b, (view, id) => blockIdChange(view.state, b.writeLine, id))));
  }
  const path = provider.resolvePath(target);
  if (!path) return result([]);
  const blocks = (await provider.blockCandidates?.(target, query)) ?? [];
  return result(blocks.slice(0, MAX_BLOCKS).map((b) => blockOption(place, target, b, (_view, id) => {
    void provider.ensureBlockId?.(path, id, b.fromLine, b.writeLine);
    return null;
  })));
}

/** `[[##…`: the headings of every note. */
export function globalHeadingCompletion(place: LinkPlace, query: string, provider: WikiLinkProvider): CompletionResult {
  const headings = provider.globalHeadings?.(query) ?? [];
  return {
    from: place.from,
    to: place.to,
    filter: false,
    options: headings.map((h) => {
      const target = h.file === provider.sourcePath() ? '' : provider.linkLabel?.(h.file) ?? h.file.replace(/\.md$/i, '');
      return {
        label: h.heading,
        detail: `H${h.level} · ${h.file}`,
        apply: (view: EditorView, _c: Completion, from: number, end: number) => {
          const insert = `${opening(place)}${target}#${h.heading}${closing(place)}`;
          view.dispatch({ changes: { from, to: end, insert }, selection: { anchor: from + insert.length + (place.closed ? 2 : 0) }, userEvent: 'input.complete' });
        },
      };
    }),
  };
}
