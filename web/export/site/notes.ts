// Text rules of the site generator: page paths, aliases, plain text, descriptions,
// relative addresses and JSON that is safe inside a script element.

import { fenceDelimiterLines, quoteRunEnd } from '../../markdown/fences';
import { frontMatterYaml, withoutFrontMatter } from '../../markdown/frontmatter';

export const NOTE_EXTENSIONS = ['.md', '.markdown', '.mdown', '.mkd', '.mkdn', '.mdwn', '.txt', '.text'] as const;
const NOTE_EXT_RE = /\.(?:md|markdown|mdown|mkd|mkdn|mdwn|txt|text)$/i;

export function isNotePath(path: string): boolean {
  return NOTE_EXT_RE.test(path);
}

/** The file name without its note extension. */
export function noteStem(path: string): string {
  return path.replace(/^.*\//, '').replace(NOTE_EXT_RE, '');
}

/** The page of a note: the note extension becomes `.html`; the root `index` note is `index-doc.html`. */
export function pagePathFor(path: string): string {
  const page = path.replace(NOTE_EXT_RE, '.html');
  return page.toLowerCase() === 'index.html' ? 'index-doc.html' : page;
}

/** The aliases of a note's front matter, lower-cased and unquoted. */
export function parseAliases(markdown: string): string[] {
  const front = frontMatterYaml(markdown);
  if (!front) return [];
  const lines = front.split(/\r?\n/);
  const at = lines.findIndex((line) => /^aliases\s*:/i.test(line));
  if (at < 0) return [];
  const unquote = (value: string) => value.trim().replace(/^(["'])(.*)\1$/, '$2').trim().toLowerCase();
  const rest = lines[at]!.replace(/^aliases\s*:/i, '').trim();
  let items: string[] = [];
  if (rest.startsWith('[')) {
    items = rest.replace(/^\[|\]$/g, '').split(',');
  } else if (rest) {
    items = [rest];
  } else {
    for (const line of lines.slice(at + 1)) {
      const item = /^\s*-\s+(.*)$/.exec(line);
      if (!item) break;
      items.push(item[1]!);
    }
  }
  return items.map(unquote).filter(Boolean);
}

/** A `[ \t]*>[> \t]*` run at a line start without its indentation and quote markers (spaces past them stay). */
export function withoutQuoteRun(run: string): string {
  return run.slice(quoteRunEnd(run, run.indexOf('>')));
}

/** The note reduced to plain text: no front matter, comments, fences, link syntax, tags or markers. */
export function plainNoteText(markdown: string): string {
  const lines = withoutFrontMatter(markdown).split('\n');
  const fences = fenceDelimiterLines(lines);
  return lines.map((line, i) => (fences.has(i) ? '' : line)).join('\n')
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/!\[\[[^\]]*\]\]/g, '')
    .replace(/\[\[([^\]|]*)\|([^\]]*)\]\]/g, '$2')
    .replace(/\[\[([^\]]*)\]\]/g, '$1')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/<\/?[a-zA-Z][^>]*>/g, '')
    .replace(/^[ \t]*\|?[ \t]*:?-{3,}:?[ \t]*(?:\|[ \t]*:?-{3,}:?[ \t]*)*\|?[ \t]*$/gm, '')
    .replace(/^[ \t]{0,3}#{1,6}[ \t]+/gm, '')
    .replace(/^[ \t]*>[> \t]*/gm, withoutQuoteRun)
    .replace(/^[ \t]*(?:[-*+]|\d+[.)])[ \t]+(?:\[[ xX]\][ \t]+)?/gm, '')
    .replace(/\*\*|__|==|~~|\*/g, '');
}

export const DESCRIPTION_MAX = 120;
export const CARD_TEXT_MAX = 96;

/** The page description: the start of the plain text, without the title and Markdown signs. */
export function describe(text: string, title: string): string {
  let body = text;
  const toc = body.indexOf('本文目录');
  if (toc > 0 && body.slice(0, toc).trim().length >= 24) body = body.slice(0, toc);
  let joined = body.split(/\r?\n/).map((line) => line.trim())
    .filter((line) => line && !/^版本[：:]/.test(line)).join(' ');
  if (title && joined.startsWith(title)) joined = joined.slice(title.length);
  return joined.replace(/[#>*`[\]()!~|-]/g, ' ').replace(/\s+/g, ' ').trim().slice(0, DESCRIPTION_MAX);
}

export function cardText(description: string): string {
  return description.length > CARD_TEXT_MAX ? `${description.slice(0, CARD_TEXT_MAX)}…` : description;
}

/** The address of `to` from the page `from` (both site paths). */
export function relativeUrl(from: string, to: string): string {
  const fromDir = from.split('/').slice(0, -1);
  const target = to.split('/');
  let common = 0;
  while (common < fromDir.length && common < target.length - 1 && fromDir[common] === target[common]) common++;
  const parts = [...Array<string>(fromDir.length - common).fill('..'), ...target.slice(common)];
  return parts.map((part) => part.replace(/[%#?]/g, encodeURIComponent)).join('/');
}

/** JSON that cannot close or open markup inside a script element. */
export function scriptJson(value: unknown): string {
  return JSON.stringify(value).replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026')
    .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

/** A path made from a base folder and a relative reference, or null when it climbs out. */
export function joinPath(folder: string, reference: string): string | null {
  const parts = reference.startsWith('/') ? [] : folder.split('/').filter(Boolean);
  for (const part of reference.split('/')) {
    if (!part || part === '.') continue;
    if (part === '..') {
      if (!parts.length) return null;
      parts.pop();
    } else {
      parts.push(part);
    }
  }
  return parts.join('/');
}

export function decodedOr(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}
