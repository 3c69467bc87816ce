// Pure helpers of the module: paths, links, front matter, tags, YAML, search, HTML to
// Markdown, timing helpers and byte encodings.
import semver from 'semver';
import { parse as yamlParse, stringify as yamlStringify } from 'yaml';
import { parseInert, sanitizeHtml } from '../../editor';
import { frontMatterRange } from '../../markdown/frontmatter';

export const API_VERSION = '1.14.4';

/** Backslashes to slashes, repeated slashes collapsed, leading and trailing ones stripped. */
export function normalizePath(path: string): string {
  return String(path ?? '').replace(/\\/g, '/').replace(/\/{2,}/g, '/').replace(/^\/+|\/+$/g, '');
}

/** True when the program's interface version is at least `version` (major and minor; the patch is not asked). */
export function requireApiVersion(version: string): boolean {
  const want = semver.coerce(String(version)) ?? new semver.SemVer('0.0.0');
  const have = new semver.SemVer(API_VERSION);
  return semver.gte(`${have.major}.${have.minor}.0`, `${want.major}.${want.minor}.0`);
}

// ---- links ----

export function getLinkpath(link: string): string {
  let path = String(link).normalize('NFC').trim();
  const hash = path.indexOf('#');
  if (hash >= 0) path = path.slice(0, hash);
  path = path.replace(/\\/g, '/');
  if (path.startsWith('./')) path = path.slice(2);
  if (path.toLowerCase().endsWith('.md')) path = path.slice(0, -3);
  return path;
}

export function parseLinktext(linktext: string): { path: string; subpath: string } {
  const hash = linktext.indexOf('#');
  if (hash < 0) return { path: linktext, subpath: '' };
  return { path: linktext.slice(0, hash), subpath: linktext.slice(hash) };
}

export function stripHeading(heading: string): string {
  return String(heading).replace(/^#+\s*|\s*#+$/g, '').replace(/[*_~`=]/g, '').trim().toLowerCase();
}

export function stripHeadingForLink(heading: string): string {
  return stripHeading(heading).replace(/\s+/g, '%20');
}

interface HeadingCache { heading: string; level: number; position: unknown }

export function resolveSubpath(cache: { headings?: HeadingCache[] } | null, subpath: string): { type: 'heading'; current: HeadingCache; next: HeadingCache | null; start: unknown; end: unknown } | null {
  const wanted = stripHeading(subpath.replace(/^#/, '').split('#').pop() ?? '');
  const headings = cache?.headings ?? [];
  const at = headings.findIndex((h) => stripHeading(h.heading) === wanted);
  if (at < 0) return null;
  const current = headings[at]!;
  const next = headings.slice(at + 1).find((h) => h.level <= current.level) ?? null;
  return { type: 'heading', current, next, start: current.position, end: next?.position ?? null };
}

// ---- front matter ----

export interface FrontMatterInfo { exists: boolean; frontmatter: string; from: number; to: number; contentStart: number }

export function getFrontMatterInfo(text: string): FrontMatterInfo {
  const none = { exists: false, frontmatter: '', from: 0, to: 0, contentStart: 0 };
  const range = frontMatterRange(text);
  if (!range) return none;
  const { yamlFrom: from, closeFrom: to } = range;
  return { exists: true, frontmatter: text.slice(from, to), from, to, contentStart: range.end };
}

export function parseFrontMatterEntry(frontmatter: Record<string, unknown> | null | undefined, key: string | RegExp): unknown {
  if (!frontmatter) return null;
  for (const [k, v] of Object.entries(frontmatter)) {
    if (typeof key === 'string' ? k === key : key.test(k)) return v;
  }
  return null;
}

export function parseFrontMatterStringArray(frontmatter: Record<string, unknown> | null | undefined, key: string | RegExp, nospaces = false): string[] | null {
  const value = parseFrontMatterEntry(frontmatter, key);
  if (value === null || value === undefined) return null;
  const split = nospaces ? /[,\s]+/ : /,/;
  const list = Array.isArray(value) ? value.map(String) : typeof value === 'string' ? value.split(split) : [String(value)];
  const out = list.map((s) => s.trim()).filter(Boolean);
  return out.length ? out : null;
}

export function parseFrontMatterAliases(frontmatter: Record<string, unknown> | null | undefined): string[] | null {
  return parseFrontMatterStringArray(frontmatter, /^alias(es)?$/i);
}

export function parseFrontMatterTags(frontmatter: Record<string, unknown> | null | undefined): string[] | null {
  const list = parseFrontMatterStringArray(frontmatter, /^tags?$/i, true);
  return list ? list.map((t) => (t.startsWith('#') ? t : `#${t}`)) : null;
}

export function getAllTags(cache: { tags?: { tag: string }[]; frontmatter?: Record<string, unknown> } | null): string[] | null {
  if (!cache) return null;
  const tags = (cache.tags ?? []).map((t) => (t.tag.startsWith('#') ? t.tag : `#${t.tag}`));
  tags.push(...(parseFrontMatterTags(cache.frontmatter) ?? []));
  return tags;
}

export function iterateRefs<T>(refs: T[], cb: (ref: T) => boolean | void): boolean {
  for (const ref of refs) if (cb(ref) === true) return true;
  return false;
}

export function iterateCacheRefs(cache: { links?: unknown[]; embeds?: unknown[]; frontmatterLinks?: unknown[] } | null, cb: (ref: unknown) => boolean | void): boolean {
  if (!cache) return false;
  return iterateRefs([...(cache.links ?? []), ...(cache.embeds ?? []), ...(cache.frontmatterLinks ?? [])], cb);
}

export function parsePropertyId(id: string): { type: string; name: string } {
  const dot = id.indexOf('.');
  return dot < 0 ? { type: 'note', name: id } : { type: id.slice(0, dot), name: id.slice(dot + 1) };
}

export function parseYaml(text: string): unknown {
  try {
    return yamlParse(text) ?? {};
  } catch (error) {
    console.error('[obsidian] parseYaml', error);
    return {};
  }
}

export function stringifyYaml(value: unknown): string {
  try {
    return yamlStringify(value);
  } catch (error) {
    console.error('[obsidian] stringifyYaml', error);
    return '';
  }
}

// ---- search ----

export interface SearchResult { score: number; matches: [number, number][] }

export function prepareFuzzySearch(query: string): (text: string) => SearchResult | null {
  const q = query.toLowerCase();
  return (text) => {
    const t = text.toLowerCase();
    const matches: [number, number][] = [];
    let at = 0;
    for (const ch of q) {
      if (/\s/.test(ch)) continue;
      const found = t.indexOf(ch, at);
      if (found < 0) return null;
      matches.push([found, found + ch.length]);
      at = found + ch.length;
    }
    return { score: matches.length ? matches[0]![0] : 0, matches };
  };
}

export function prepareSimpleSearch(query: string): (text: string) => SearchResult | null {
  const q = query.toLowerCase();
  return (text) => {
    const found = text.toLowerCase().indexOf(q);
    return found < 0 ? null : { score: found, matches: [[found, found + q.length]] };
  };
}

export function sortSearchResults<T extends { match: SearchResult }>(results: T[]): void {
  results.sort((a, b) => a.match.score - b.match.score);
}

export function renderMatches(el: HTMLElement, text: string, matches: [number, number][] | null, offset = 0): void {
  let at = 0;
  for (const [from, to] of matches ?? []) {
    const start = from - offset;
    const end = to - offset;
    if (start < at || start >= text.length) continue;
    el.append(text.slice(at, start));
    const mark = el.ownerDocument.createElement('span');
    mark.className = 'suggestion-highlight';
    mark.textContent = text.slice(start, end);
    el.append(mark);
    at = end;
  }
  el.append(text.slice(at));
}

export function renderResults(el: HTMLElement, text: string, result: SearchResult | null, offset = 0): void {
  renderMatches(el, text, result?.matches ?? null, offset);
}

// ---- HTML ----

/** HTML made safe with the program's sanitiser, as an inert fragment. */
export function sanitizeHTMLToDom(html: string): DocumentFragment {
  const fragment = parseInert(sanitizeHtml(String(html ?? '')));
  // Plugin-embedded content never brings its own plug-in objects or base address.
  fragment.querySelectorAll('object, embed, applet, base').forEach((node) => node.remove());
  return fragment;
}

function inlineMarkdown(node: Node): string {
  let out = '';
  for (const child of node.childNodes) out += nodeMarkdown(child);
  return out;
}

function nodeMarkdown(node: Node): string {
  if (node.nodeType === 3) return (node.textContent ?? '').replace(/\s+/g, ' ');
  if (node.nodeType !== 1) return '';
  const el = node as Element;
  const tag = el.tagName.toLowerCase();
  const inner = () => inlineMarkdown(el);
  const level = /^h([1-6])$/.exec(tag);
  if (level) return `\n\n${'#'.repeat(Number(level[1]))} ${inner().trim()}\n\n`;
  switch (tag) {
    case 'p': case 'div': return `\n\n${inner().trim()}\n\n`;
    case 'br': return '\n';
    case 'hr': return '\n\n---\n\n';
    case 'strong': case 'b': return `**${inner()}**`;
    case 'em': case 'i': return `*${inner()}*`;
    case 's': case 'del': case 'strike': return `~~${inner()}~~`;
    case 'code': return el.parentElement?.tagName.toLowerCase() === 'pre' ? el.textContent ?? '' : `\`${el.textContent ?? ''}\``;
    case 'pre': {
      const code = el.querySelector('code');
      const lang = /language-(\S+)/.exec(code?.className ?? '')?.[1] ?? '';
      return `\n\n\`\`\`${lang}\n${(code ?? el).textContent?.replace(/\n$/, '') ?? ''}\n\`\`\`\n\n`;
    }
    case 'a': return `[${inner()}](${el.getAttribute('href') ?? ''})`;
    case 'img': return `![${el.getAttribute('alt') ?? ''}](${el.getAttribute('src') ?? ''})`;
    case 'li': {
      const ordered = el.parentElement?.tagName.toLowerCase() === 'ol';
      const index = ordered ? [...el.parentElement!.children].indexOf(el) + 1 : 0;
      return `${ordered ? `${index}.` : '-'} ${inner().trim()}\n`;
    }
    case 'ul': case 'ol': return `\n\n${inner()}\n`;
    case 'blockquote': return `\n\n${inner().trim().split('\n').map((line) => `> ${line}`).join('\n')}\n\n`;
    case 'script': case 'style': return '';
    default: return inner();
  }
}

/** A small HTML-to-Markdown converter for the common elements. */
export function htmlToMarkdown(html: string | Node): string {
  const root = typeof html === 'string' ? parseInert(html) : html;
  return inlineMarkdown(root).replace(/[ \t]+\n/g, '\n').replace(/\n{3,}/g, '\n\n').trim();
}

// ---- timing and lists ----

export interface Debouncer<A extends unknown[]> {
  (...args: A): Debouncer<A>;
  cancel(): Debouncer<A>;
  run(): void;
}

export function debounce<A extends unknown[]>(fn: (...args: A) => unknown, wait = 0, resetTimer = false): Debouncer<A> {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending: A | null = null;
  const run = () => {
    timer = null;
    const args = pending;
    pending = null;
    if (args) fn(...args);
  };
  const debounced = ((...args: A) => {
    pending = args;
    if (timer !== null && resetTimer) {
      clearTimeout(timer);
      timer = null;
    }
    timer ??= setTimeout(run, wait);
    return debounced;
  }) as Debouncer<A>;
  debounced.cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    pending = null;
    return debounced;
  };
  debounced.run = () => {
    if (timer !== null) clearTimeout(timer);
    run();
  };
  return debounced;
}

export function throttle<A extends unknown[]>(fn: (...args: A) => unknown, wait = 0): (...args: A) => void {
  let last = -Infinity;
  return (...args: A) => {
    const now = Date.now();
    if (now - last < wait) return;
    last = now;
    fn(...args);
  };
}

export function sortBy<T>(list: T[], key: keyof T | ((item: T) => unknown), order: 'asc' | 'desc' = 'asc'): T[] {
  const get = typeof key === 'function' ? key : (item: T) => item[key];
  const sign = order === 'desc' ? -1 : 1;
  return [...list].sort((a, b) => {
    const x = get(a) as never;
    const y = get(b) as never;
    return x < y ? -sign : x > y ? sign : 0;
  });
}

// ---- bytes ----

export function arrayBufferToBase64(buffer: ArrayBuffer): string {
  let binary = '';
  for (const byte of new Uint8Array(buffer)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export function base64ToArrayBuffer(base64: string): ArrayBuffer {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

export function arrayBufferToHex(buffer: ArrayBuffer): string {
  return [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export function hexToArrayBuffer(hex: string): ArrayBuffer {
  const bytes = new Uint8Array(Math.floor(hex.length / 2));
  for (let i = 0; i < bytes.length; i++) bytes[i] = Number.parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return bytes.buffer;
}

export function getBlobArrayBuffer(blob: Blob): Promise<ArrayBuffer> {
  return blob.arrayBuffer();
}
