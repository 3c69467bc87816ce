// `velk:` links: the pure reading of a link text into an action record or a refusal reason,
// the two path forms the runner uses, and the heading and block lookups that position the editor.

import { fencedLineFlags } from '../markdown/fences';
import { atxHeading } from '../markdown/headings';

export const MAX_LINK_TEXT = 8192;

export type UriAction =
  | { kind: 'open'; path?: string; heading?: string; block?: string; line?: number; ch?: number; vault?: string }
  | { kind: 'new'; title: string; body: string; folder: string; daily: boolean; clipboard: boolean }
  | { kind: 'append'; path: string; daily: boolean; body: string; clipboard: boolean; create: boolean }
  | { kind: 'export'; path: string; format: ExportFormat; vault?: string }
  | { kind: 'auth'; code: string; state: string }
  | { kind: 'auth-error'; error: string; description: string };

export type ExportFormat = 'pdf' | 'docx' | 'html' | 'markdown';
export type RefusalReason = 'not-uri' | 'conflict' | 'too-long' | 'unknown-action';
export type ParsedUri = { ok: true; action: UriAction } | { ok: false; reason: RefusalReason };

const FORMATS: Readonly<Record<string, ExportFormat>> = { pdf: 'pdf', docx: 'docx', word: 'docx', doc: 'docx', html: 'html', markdown: 'markdown', md: 'markdown' };

class Query {
  constructor(private readonly params: URLSearchParams) {}
  /** Trimmed value; undefined when missing or empty. */
  text(key: string): string | undefined {
    const value = this.params.get(key)?.trim();
    return value ? value : undefined;
  }
  flag(key: string): boolean {
    const value = this.params.get(key);
    return value === '1' || value === 'true' || value === 'yes';
  }
  positive(key: string): number | undefined {
    const raw = this.params.get(key);
    if (raw === null || raw.trim() === '') return undefined;
    const n = Number(raw);
    return Number.isInteger(n) && n > 0 ? n : undefined;
  }
  raw(key: string): string {
    return this.params.get(key) ?? '';
  }
  has(key: string): boolean {
    return this.params.has(key);
  }
}

/** The action name: the host, else the path without leading slashes, lower-cased. */
function actionName(url: URL): string {
  return (url.host || url.pathname.replace(/^\/+/, '')).toLowerCase();
}

export function parseVelkUri(text: string): ParsedUri {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return { ok: false, reason: 'not-uri' };
  }
  if (url.protocol !== 'velk:') return { ok: false, reason: 'not-uri' };
  const q = new Query(new URLSearchParams(url.search));
  const body = q.raw('body');
  const clipboard = q.flag('clipboard');
  if (body !== '' && clipboard) return { ok: false, reason: 'conflict' };
  const tooLong = body.length > MAX_LINK_TEXT;
  switch (actionName(url)) {
    case 'open': {
      const action: UriAction = { kind: 'open' };
      for (const key of ['path', 'heading', 'block', 'vault'] as const) {
        const value = q.text(key);
        if (value !== undefined) action[key] = value;
      }
      for (const key of ['line', 'ch'] as const) {
        const value = q.positive(key);
        if (value !== undefined) action[key] = value;
      }
      return { ok: true, action };
    }
    case 'new':
      if (tooLong) return { ok: false, reason: 'too-long' };
      return { ok: true, action: { kind: 'new', title: q.text('title') ?? '', body, folder: q.text('folder') ?? '', daily: q.flag('daily'), clipboard } };
    case 'append':
      if (tooLong) return { ok: false, reason: 'too-long' };
      return {
        ok: true,
        action: { kind: 'append', path: q.text('path') ?? '', daily: q.flag('daily'), body, clipboard, create: q.has('create') ? q.flag('create') : true },
      };
    case 'export': {
      const path = q.text('path');
      const format = FORMATS[(q.text('format') ?? 'pdf').toLowerCase()];
      if (!path || !format) return { ok: false, reason: 'unknown-action' };
      const vault = q.text('vault');
      return { ok: true, action: vault === undefined ? { kind: 'export', path, format } : { kind: 'export', path, format, vault } };
    }
    case 'auth': {
      const code = q.text('code');
      if (code) return { ok: true, action: { kind: 'auth', code, state: q.text('state') ?? '' } };
      const error = q.text('error');
      if (error) return { ok: true, action: { kind: 'auth-error', error, description: q.text('error_description') ?? '' } };
      return { ok: false, reason: 'unknown-action' };
    }
    default:
      return { ok: false, reason: 'unknown-action' };
  }
}

/** A path that names a place on the disk rather than in the workspace. */
export function isAbsoluteLinkPath(path: string): boolean {
  return /^(\/|\\\\|[A-Za-z]:[/\\])/.test(path);
}

/** The workspace path a link names; empty when a segment is ".." or a drive letter. */
export function linkRelativePath(path: string): string {
  const segments = path.replace(/\\/g, '/').split('/').filter((s) => s !== '' && s !== '.');
  if (segments.some((s) => s === '..' || /^[A-Za-z]:$/.test(s))) return '';
  return segments.join('/');
}

/** The link that opens a note by its path. */
export function openLinkFor(path: string): string {
  return `velk://open?path=${encodeURIComponent(path)}`;
}

/**
 * The link of a document: a workspace note by its workspace path, a desktop file opened by path
 * by that absolute path; none for anything without a place on disk.
 */
export function documentUri(location: { kind: string; path?: string } | null | undefined): string | null {
  if ((location?.kind === 'workspace' || location?.kind === 'desktop') && location.path) return openLinkFor(location.path);
  return null;
}

/** The lines outside fenced code, with their numbers counted from 1. */
function* unfencedLines(text: string): Generator<[number, string]> {
  const lines = text.split('\n');
  const fenced = fencedLineFlags(lines);
  for (let i = 0; i < lines.length; i++) {
    if (!fenced[i]) yield [i + 1, lines[i]!.replace(/\r$/, '')];
  }
}

/** The line (from 1) of the first heading whose text is the wanted one; null when none. */
export function findHeadingLine(text: string, heading: string): number | null {
  const wanted = heading.trim();
  if (!wanted) return null;
  for (const [n, line] of unfencedLines(text)) {
    const heading = atxHeading(line);
    if (heading?.text && heading.text === wanted) return n;
  }
  return null;
}

/** The line (from 1) that ends with the block id " ^id"; null when none. */
export function findBlockLine(text: string, block: string): number | null {
  const wanted = block.trim().replace(/^\^/, '');
  if (!wanted) return null;
  for (const [n, line] of unfencedLines(text)) {
    const match = /[ \t]\^([A-Za-z0-9-]+)[ \t]*$/.exec(line);
    if (match && match[1] === wanted) return n;
  }
  return null;
}
