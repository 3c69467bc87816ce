// Workspace-wide find and replace, host side: a fast prefilter of the files a pattern may
// match (the native scan on desktop folders, else a scan in the page), and applying planned
// edits to many files at once while open editors, file history and the indexes stay right.

import { frontMatterYaml } from '../markdown/frontmatter';
import type { Workspace } from '../workspace';
import { applyHunks, countMatches, hashText, normalizeHunks, reverseHunks, type Hunk, type ReverseHunk } from './hunks';

export const SCAN_CANCELLED_TEXT = '扫描已取消';
const YIELD_EVERY_MS = 24;
/** File-history snapshots stop once the texts handled in one batch reach this many characters. */
export const SNAPSHOT_BUDGET = 4_000_000;

export interface FileScanHit {
  path: string;
  count: number;
}

export interface Prefilter {
  js: RegExp;
  /** The same pattern in the native engine's syntax, or null when it cannot take it. */
  native: string | null;
}

export interface ScanOptions {
  workspaceId?: string;
  signal?: AbortSignal;
  onProgress?(done: number, total: number): void;
}

export interface FindHost {
  workspace(id?: string): Workspace | null;
  /** The native scan of a desktop folder; absent outside the desktop program. */
  scanText?(root: string, paths: string[], source: string): Promise<{ files: FileScanHit[] } | null>;
}

const tick = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function abortError(): Error {
  const error = new Error(SCAN_CANCELLED_TEXT);
  error.name = 'AbortError';
  return error;
}

// ---- word boundaries in every script ----

const WORD = '[\\p{L}\\p{N}_]';
const UNICODE_BOUNDARY = `(?:(?<=${WORD})(?!${WORD})|(?<!${WORD})(?=${WORD}))`;
const UNICODE_NON_BOUNDARY = `(?:(?<=${WORD})(?=${WORD})|(?<!${WORD})(?!${WORD}))`;

/** Replaces each word-boundary escape (`\b`, `\B`) outside character classes; null when there is none. */
function replaceBoundaries(source: string, boundary: string, nonBoundary: string): string | null {
  let out = '';
  let inClass = false;
  let found = false;
  for (let i = 0; i < source.length; i++) {
    const c = source[i]!;
    if (c === '\\' && i + 1 < source.length) {
      const next = source[i + 1]!;
      if (!inClass && (next === 'b' || next === 'B')) {
        out += next === 'b' ? boundary : nonBoundary;
        found = true;
      } else out += c + next;
      i++;
      continue;
    }
    if (c === '[') inClass = true;
    else if (c === ']') inClass = false;
    out += c;
  }
  return found ? out : null;
}

/**
 * The page's pattern with word boundaries that know the letters of every script (a plain `\b`
 * knows ASCII letters only, so "\bслово\b" would find nothing); the pattern itself when it has
 * no boundary or cannot take the rewrite.
 */
export function unicodeBoundaries(regex: RegExp): RegExp {
  const source = replaceBoundaries(regex.source, UNICODE_BOUNDARY, UNICODE_NON_BOUNDARY);
  if (source === null) return regex;
  try {
    return new RegExp(source, regex.flags.includes('u') || regex.flags.includes('v') ? regex.flags : `${regex.flags}u`);
  } catch {
    return regex;
  }
}

/**
 * For a native pattern whose word boundaries sit next to letters outside ASCII (which the native
 * engine does not count as word letters): the pattern without them, finding a superset of the
 * files that the page then confirms. Null when the pattern can be taken as it is.
 */
export function loosenedNative(native: string): string | null {
  if (!/[^\x00-\x7f]/.test(native)) return null;
  return replaceBoundaries(native, '', '');
}

export async function findInFiles(
  host: FindHost,
  paths: readonly string[],
  prefilter: Prefilter,
  options: ScanOptions = {},
): Promise<{ files: FileScanHit[]; engine: 'native' | 'js' }> {
  const workspace = host.workspace(options.workspaceId);
  if (!workspace) return { files: [], engine: 'js' };
  const js = unicodeBoundaries(prefilter.js);
  if (workspace.kind === 'folder' && workspace.root && prefilter.native && host.scanText) {
    const loose = loosenedNative(prefilter.native);
    try {
      const answer = await host.scanText(workspace.root, [...paths], loose ?? prefilter.native);
      if (answer) {
        const found = answer.files.filter((f) => f.count > 0);
        if (loose === null) return { files: found, engine: 'native' };
        // The native scan only narrowed the files down: the page counts the real matches.
        const confirmed = await scanInPage(workspace, found.map((f) => f.path), js, options, false);
        return { files: confirmed, engine: 'native' };
      }
    } catch (error) {
      if (options.signal?.aborted) throw abortError();
      console.warn('[search] native scan failed, scanning in the page', error);
    }
  }
  return { files: await scanInPage(workspace, paths, js, options, true), engine: 'js' };
}

async function scanInPage(workspace: Workspace, paths: readonly string[], pattern: RegExp, options: ScanOptions, report: boolean): Promise<FileScanHit[]> {
  const regex = pattern.global ? pattern : new RegExp(pattern.source, `${pattern.flags}g`);
  const files: FileScanHit[] = [];
  let since = performance.now();
  for (let i = 0; i < paths.length; i++) {
    if (options.signal?.aborted) throw abortError();
    const path = paths[i]!;
    const text = await workspace.readText(path).catch(() => null);
    if (text !== null) {
      const count = countMatches(regex, text);
      if (count > 0) files.push({ path, count });
    }
    if (performance.now() - since >= YIELD_EVERY_MS) {
      if (report) options.onProgress?.(i + 1, paths.length);
      await tick();
      since = performance.now();
    }
  }
  if (report) options.onProgress?.(paths.length, paths.length);
  return files;
}

// ---- applying edits ----

export type SkipReason = 'changed' | 'readonly' | 'protected' | 'conflict' | 'missing' | 'error';

export interface WorkspaceEdit {
  path: string;
  /** Fingerprint of the text the hunks were planned on; null to always replan. */
  hash: string | null;
  hunks: Hunk[];
}

export interface WorkspaceEditRequest {
  workspaceId: string;
  edits: WorkspaceEdit[];
  replan?(path: string, text: string): Hunk[] | null | undefined | Promise<Hunk[] | null | undefined>;
  userEvent?: string;
  historyReason?: string;
  signal?: AbortSignal;
  onProgress?(done: number, total: number): void;
}

export interface WorkspaceEditResult {
  applied: { path: string; count: number; beforeHash: string; afterHash: string; reverse: ReverseHunk[] }[];
  skipped: { path: string; reason: SkipReason }[];
  cancelled: boolean;
}

/** An open document as the edits see it. */
export interface EditDocument {
  text: string;
  bom: boolean;
  crlf: boolean;
  loaded: boolean;
  lazy?: boolean;
  pendingPermission?: boolean;
  transient?: boolean;
  readonlyMarked?: boolean;
  /** The file is not text: it is never written. */
  binary?: boolean;
}

export interface EditHost {
  workspace(id: string): Workspace | null;
  openDocument(workspaceId: string, path: string): EditDocument | null;
  isDirty(doc: EditDocument): boolean;
  changedOnDisk(doc: EditDocument): Promise<boolean>;
  /** The built-in guide notes, which are never written. */
  isProtected(workspaceId: string, path: string): boolean;
  snapshot(workspaceId: string, path: string, text: string, reason: string): Promise<unknown>;
  /** Puts the edit into the document's editors as one change and sets its text. */
  commit(doc: EditDocument, changes: Hunk[], text: string, userEvent: string): void;
  save(doc: EditDocument): Promise<boolean>;
  /** Copies the editor's pending text into its document. */
  stash(): void;
  beginBulk(): void;
  endBulk(): void;
  /** After a batch that changed files: indexes, sidebar, title and tab bar. */
  afterBatch(): void;
}

/** Whether the note's front matter marks it read-only. */
export function frontMatterReadonly(text: string): boolean {
  const yaml = frontMatterYaml(text.replace(/\r\n?/g, '\n'));
  if (yaml === null) return false;
  const line = /^readonly[ \t]*:[ \t]*(.*?)[ \t]*$/im.exec(yaml);
  if (!line) return false;
  return /^(?:true|yes|on|1|"true"|'true')$/i.test(line[1]!);
}

/** The document's text as on disk: its byte-order mark and CRLF line ends put back. */
function rawOf(doc: EditDocument): string {
  const text = doc.crlf ? doc.text.replace(/\n/g, '\r\n') : doc.text;
  return doc.bom ? `\uFEFF${text}` : text;
}

/** Raw-text hunks in the coordinates of the document's buffer (no mark, LF line ends). */
export function toBufferHunks(raw: string, hunks: readonly Hunk[], bom: boolean): Hunk[] {
  const lead = bom && raw.startsWith('\uFEFF') ? 1 : 0;
  const crBefore: number[] = [];
  let count = 0;
  for (let i = 0; i <= raw.length; i++) {
    crBefore.push(count);
    if (raw[i] === '\r' && raw[i + 1] === '\n') count++;
  }
  const map = (offset: number) => Math.max(0, offset - lead - crBefore[offset]!);
  return hunks.map((h) => ({ from: map(h.from), to: map(h.to), insert: h.insert.replace(/\r\n?/g, '\n') }));
}

export async function applyWorkspaceEdits(host: EditHost, request: WorkspaceEditRequest): Promise<WorkspaceEditResult> {
  const result: WorkspaceEditResult = { applied: [], skipped: [], cancelled: false };
  const workspace = host.workspace(request.workspaceId);
  if (!workspace) return result;
  const userEvent = request.userEvent ?? 'input.plugin';
  const reason = request.historyReason ?? 'save';
  host.stash();
  host.beginBulk();
  let handled = 0;
  try {
    for (const edit of request.edits) {
      if (request.signal?.aborted) { result.cancelled = true; break; }
      const skip = (why: SkipReason) => void result.skipped.push({ path: edit.path, reason: why });
      let doc = host.openDocument(request.workspaceId, edit.path);
      if (doc && (!doc.loaded || doc.pendingPermission) && doc.text) { skip('conflict'); continue; }
      if (doc && (!doc.loaded || doc.transient)) doc = null;
      let raw: string;
      if (doc) {
        if (doc.binary || doc.readonlyMarked || frontMatterReadonly(doc.text)) { skip('readonly'); continue; }
        if (host.isDirty(doc) && (await host.changedOnDisk(doc).catch(() => true))) { skip('conflict'); continue; }
        raw = rawOf(doc);
      } else {
        if (host.isProtected(request.workspaceId, edit.path)) { skip('protected'); continue; }
        let binary = false;
        try {
          const read = workspace.readDocument ? await workspace.readDocument(edit.path) : { text: await workspace.readText(edit.path) };
          raw = read.text;
          binary = 'binary' in read && read.binary === true;
        } catch {
          skip('missing');
          continue;
        }
        // A file that is not text would be replaced by its decoded text.
        if (binary) { skip('readonly'); continue; }
        if (frontMatterReadonly(raw)) { skip('readonly'); continue; }
      }
      const beforeHash = hashText(raw);
      let planned: Hunk[] | null | undefined = edit.hash === beforeHash ? edit.hunks : null;
      if (!planned && request.replan) {
        try { planned = await request.replan(edit.path, raw); } catch { planned = null; }
      }
      const hunks = planned ? normalizeHunks(raw, planned) : [];
      if (!hunks.length) { skip('changed'); continue; }
      const next = applyHunks(raw, hunks);
      if (handled < SNAPSHOT_BUDGET) await host.snapshot(request.workspaceId, edit.path, raw, reason).catch(() => undefined);
      handled += raw.length;
      if (doc) {
        const bufferText = (doc.bom ? next.replace(/^\uFEFF/, '') : next).replace(/\r\n?/g, '\n');
        host.commit(doc, toBufferHunks(raw, hunks, doc.bom), bufferText, userEvent);
        if (!(await host.save(doc).catch(() => false))) console.warn('[bulk-edit] 保存失败', edit.path);
      } else {
        try {
          await workspace.writeText(edit.path, next);
        } catch (error) {
          console.warn('[bulk-edit] 写入失败', edit.path, error);
          skip('error');
          continue;
        }
      }
      result.applied.push({ path: edit.path, count: hunks.length, beforeHash, afterHash: hashText(next), reverse: reverseHunks(raw, hunks) });
      request.onProgress?.(result.applied.length, request.edits.length);
    }
  } finally {
    host.endBulk();
    if (result.applied.length) host.afterBatch();
  }
  return result;
}

// ---- the replace bridge a plugin installs ----

export interface ReplaceExclude {
  frontmatter: boolean;
  code: boolean;
  links: boolean;
  comments: boolean;
  syntax: boolean;
}

export interface SearchReplaceInput {
  workspaceId: string;
  query: string;
  replace: string;
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
  exclude: ReplaceExclude;
}

export interface BridgeFile {
  path: string;
  count: number;
  locked?: 'readonly';
  previews?: unknown[];
}

export type BridgeSearchResult =
  | { ok: true; files: BridgeFile[]; conflicts?: unknown[]; truncated?: boolean; excluded?: number }
  | { ok: false; error: string };

export interface BridgeHistoryEntry {
  id: string;
  at: number;
  label: string;
  files: { path: string; count: number }[];
}

export interface SearchReplaceBridge {
  search(input: SearchReplaceInput, options: { paths: string[]; signal?: AbortSignal; onProgress?(done: number, total: number): void }): Promise<BridgeSearchResult>;
  replace(input: SearchReplaceInput, paths: string[], options: { signal?: AbortSignal; onProgress?(done: number, total: number): void }):
    Promise<{ files: number; matches: number; skipped?: unknown[]; cancelled?: boolean }>;
  history(workspaceId: string): Promise<BridgeHistoryEntry[]>;
  undoBatch(id: string): Promise<unknown>;
  undoFile(id: string, path: string): Promise<unknown>;
  openPanel?(): void;
  addTag?(...args: unknown[]): unknown;
  onChange?(listener: () => void): (() => void) | void;
}

export const SEARCH_REPLACE_CHANGED_EVENT = 'velk:search-replace-changed';

/** Holds the one replace bridge and who installed it. */
export class ReplaceBridgeSlot {
  bridge: SearchReplaceBridge | null = null;
  owner: string | null = null;

  constructor(private readonly events: EventTarget | null) {}

  /** Installs or clears the bridge; the answer clears it only while the same owner holds it. */
  set(bridge: SearchReplaceBridge | null, owner: string): () => void {
    this.bridge = bridge;
    this.owner = bridge ? owner : null;
    this.events?.dispatchEvent(new Event(SEARCH_REPLACE_CHANGED_EVENT));
    return () => {
      if (this.owner === owner && this.bridge === bridge) this.set(null, owner);
    };
  }
}
