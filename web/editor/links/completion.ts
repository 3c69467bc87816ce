// Completion inside `[[…` (notes, attachments, aliases, headings) and after `#` (tags).
import { fencedLineFlags } from '../../markdown/fences';
import { atxHeading } from '../../markdown/headings';
import type { Completion, CompletionContext, CompletionResult } from '@codemirror/autocomplete';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { baseName, parentPath, relativePath } from '../../workspace';
import { editorHostFacet } from '../core/editor-host';
import { blockCompletion, globalHeadingCompletion } from './block-completion';
import { wikiLinkProvider, type WikiFile } from './provider';

export const MAX_FILES = 80;
export const MAX_HEADINGS = 200;
export const MAX_TAGS = 50;

export interface RankedFile {
  file: WikiFile;
  score: number;
}

/** Whether the characters of `query` appear in `text` in order (not necessarily together). */
export function inOrder(query: string, text: string): boolean {
  let at = 0;
  for (const ch of query) {
    at = text.indexOf(ch, at);
    if (at < 0) return false;
    at += 1;
  }
  return true;
}

const stem = (name: string) => name.replace(/\.md$/i, '');

/** 4: name starts with the query; 3: name contains it; 2: path contains it; 1: its letters in order; 0: left out. */
export function fileScore(query: string, file: WikiFile): number {
  const q = query.toLowerCase();
  if (!q) return 1;
  const names = [stem(file.basename).toLowerCase(), (file.title ?? '').toLowerCase()].filter(Boolean);
  const path = file.path.toLowerCase();
  if (names.some((n) => n.startsWith(q))) return 4;
  if (names.some((n) => n.includes(q))) return 3;
  if (path.includes(q)) return 2;
  if ([...names, path].some((t) => inOrder(q, t))) return 1;
  return 0;
}

/** The files for a query, best first; ties by newer modification, then path; at most 80. */
export function rankFiles(query: string, files: readonly WikiFile[]): RankedFile[] {
  return files
    .map((file) => ({ file, score: fileScore(query, file) }))
    .filter((r) => r.score > 0)
    .sort((a, b) => b.score - a.score || b.file.mtime - a.file.mtime || a.file.path.localeCompare(b.file.path))
    .slice(0, MAX_FILES);
}

/** A file's label: its name when unique in the workspace (ignoring case), else its path without ".md". */
export function fileLabel(file: WikiFile, all: readonly WikiFile[]): string {
  const lower = file.basename.toLowerCase();
  const unique = all.filter((f) => f.basename.toLowerCase() === lower).length <= 1;
  return unique ? stem(file.basename) : stem(file.path);
}

/** Whether some file is exactly the query (name, path, or path without ".md"). */
export function matchesExactly(query: string, files: readonly WikiFile[]): boolean {
  const q = query.toLowerCase();
  return files.some((f) => [stem(f.basename), f.basename, f.path, stem(f.path)].some((n) => n.toLowerCase() === q));
}

const markdownPath = (path: string) => path.replace(/ /g, '%20').replace(/\(/g, '%28').replace(/\)/g, '%29');
const escapeText = (text: string) => text.replace(/[[\]\\]/g, (c) => `\\${c}`);

/** The text that replaces `[[query` (or `![[query`) for an option. */
export function appliedLink(options: { embed: boolean; label: string; path: string; alias?: string; sourcePath: string; format: 'markdown' | 'wikilink'; closed: boolean }): string {
  if (options.format === 'markdown' && !options.alias) {
    const relative = relativePath(parentPath(options.sourcePath), options.path);
    return `${options.embed ? '!' : ''}[${escapeText(stem(baseName(options.path)))}](${markdownPath(relative)})`;
  }
  const body = options.alias ? `${options.label}|${options.alias}` : options.label;
  return `${options.embed ? '!' : ''}[[${body}${options.closed ? '' : ']]'}`;
}

/** ATX headings of a note outside code fences. */
export function noteHeadings(text: string): { level: number; heading: string }[] {
  const out: { level: number; heading: string }[] = [];
  const lines = text.split('\n');
  const fenced = fencedLineFlags(lines);
  for (const [i, line] of lines.entries()) {
    if (fenced[i]) continue;
    const m = atxHeading(line);
    if (m?.text) out.push({ level: m.level, heading: m.text });
  }
  return out;
}

function wikiContext(state: EditorState, pos: number): { from: number; embed: boolean; body: string } | null {
  const line = state.doc.lineAt(pos);
  const before = line.text.slice(0, pos - line.from);
  // The link being typed starts at the last `[[`: an earlier unclosed one is plain text.
  const open = before.lastIndexOf('[[');
  if (open < 0) return null;
  const body = before.slice(open + 2);
  if (/[\]\n|]/.test(body)) return null;
  const embed = open > 0 && before[open - 1] === '!';
  return { from: line.from + open - (embed ? 1 : 0), embed, body };
}

export function wikiLinkCompletion(context: CompletionContext): CompletionResult | null | Promise<CompletionResult | null> {
  const provider = wikiLinkProvider(context.state);
  if (!provider) return null;
  const found = wikiContext(context.state, context.pos);
  if (!found) return null;
  const { state } = context;
  const closed = state.sliceDoc(context.pos, context.pos + 2) === ']]';
  const to = context.pos;
  const sourcePath = provider.sourcePath();
  const format = provider.linkFormat();
  const place = { from: found.from, to, embed: found.embed, closed };
  if (found.body.startsWith('##')) return globalHeadingCompletion(place, found.body.slice(2), provider);
  if (found.body.startsWith('^') || found.body.includes('#^')) return blockCompletion(state, place, found.body, provider);
  const hash = found.body.indexOf('#');
  if (hash >= 0) {
    const target = found.body.slice(0, hash);
    const query = found.body.slice(hash + 1).toLowerCase();
    const headings = target ? provider.headings?.(target) ?? null : noteHeadings(state.doc.toString());
    if (headings === null) return null;
    const options: Completion[] = headings
      .filter((h) => h.heading.toLowerCase().includes(query))
      .slice(0, MAX_HEADINGS)
      .map((h) => ({
        label: h.heading, detail: `H${h.level}`, boost: h.heading.toLowerCase().startsWith(query) ? 1 : 0,
        apply: (view: EditorView, _c: Completion, from: number, end: number) => {
          const insert = `${found.embed ? '!' : ''}[[${target}#${h.heading}${closed ? '' : ']]'}`;
          view.dispatch({ changes: { from, to: end, insert }, selection: { anchor: from + insert.length + (closed ? 2 : 0) }, userEvent: 'input.complete' });
        },
      }));
    return { from: found.from, to, options, filter: false };
  }
  const all = [...provider.files(), ...provider.attachments()];
  const query = found.body.trim();
  const apply = (path: string, label: string, alias?: string) => (view: EditorView, _c: Completion, from: number, end: number) => {
    const insert = appliedLink({ embed: found.embed, label, path, alias, sourcePath, format, closed });
    const after = closed && format === 'wikilink' && !insert.endsWith(']]') ? 2 : 0;
    const replaceTo = format === 'markdown' && closed ? end + 2 : end;
    view.dispatch({ changes: { from, to: replaceTo, insert }, selection: { anchor: from + insert.length + after }, userEvent: 'input.complete' });
  };
  const options: Completion[] = rankFiles(query, all).map(({ file, score }) => {
    const label = fileLabel(file, all);
    return { label, detail: file.path, boost: score, apply: apply(file.path, label) };
  });
  const lower = query.toLowerCase();
  for (const { alias, path } of provider.aliases()) {
    if (!lower || !alias.toLowerCase().includes(lower)) continue;
    const file = all.find((f) => f.path === path);
    if (!file) continue;
    options.push({ label: alias, detail: `${pairText('别名 · ', 'Alias · ')}${path}`, boost: alias.toLowerCase().startsWith(lower) ? 2 : 0, apply: apply(path, fileLabel(file, all), alias) });
  }
  if (query && !matchesExactly(query, all) && provider.createFile) {
    const create = provider.createFile;
    options.push({
      label: `${pairText('新建 “', 'New “')}${query}”`, detail: `${query}.md`, boost: -1000,
      apply: (view, c, from, end) => {
        apply(`${query}.md`, query)(view, c, from, end);
        void create(`${query}.md`);
      },
    });
  }
  return { from: found.from, to, options, filter: false };
}

const TAG_BEFORE = /(?:^|[\s(（【])#([\p{L}\p{N}_/-]*)$/u;

export function tagCompletion(context: CompletionContext): CompletionResult | null {
  const before = context.state.sliceDoc(Math.max(0, context.pos - 200), context.pos);
  const m = TAG_BEFORE.exec(before);
  if (!m) return null;
  const tags = context.state.facet(editorHostFacet).tags?.() ?? [];
  const query = m[1]!.toLowerCase();
  const options = tags.filter((t) => t.toLowerCase().includes(query)).slice(0, MAX_TAGS).map((tag) => ({ label: `#${tag}`, apply: `#${tag}` }));
  if (!options.length) return null;
  return { from: context.pos - m[1]!.length - 1, options, filter: false };
}
