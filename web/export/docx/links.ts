// Where the links of a Word export point: heading bookmarks inside the document, notes of
// the workspace (relative paths or deep links), outside addresses.
import { headingSlug } from '../../markdown/syntax';
import { djb2 } from '../../themes';
import { parentPath, relativePath } from '../../workspace';

export type DocxLinkMode = 'relative' | 'velk' | 'text';
export const DOCX_LINK_MODES: readonly DocxLinkMode[] = ['relative', 'velk', 'text'];

export function docxLinkMode(value: unknown): DocxLinkMode {
  return DOCX_LINK_MODES.includes(value as DocxLinkMode) ? (value as DocxLinkMode) : 'relative';
}

/** The bookmark of a heading: `velk-h-` + djb2 (base 36) of its id, or of its text's slug. */
export function headingBookmarkId(id: string | null | undefined, text = ''): string {
  return `velk-h-${djb2(id || headingSlug(text))}`;
}

/** What a link becomes: a jump to a bookmark, an outside address, or plain text. */
export type LinkTarget = { kind: 'bookmark'; anchor: string } | { kind: 'external'; link: string } | { kind: 'text' };

export interface WikiLinkContext {
  mode: DocxLinkMode;
  sourcePath: string;
  /** Heading ids present in the document. */
  headingIds: ReadonlySet<string>;
  resolve(target: string): string | null;
}

const TEXT: LinkTarget = { kind: 'text' };

function percentEncodedPath(path: string): string {
  return path.split('/').map((segment) => encodeURIComponent(segment)).join('/');
}

/** A wiki link (`target#subpath`) of the note. */
export function wikiLinkTarget(href: string, unresolved: boolean, context: WikiLinkContext): LinkTarget {
  const hash = href.indexOf('#');
  const target = hash < 0 ? href : href.slice(0, hash);
  const subpath = hash < 0 ? '' : href.slice(hash + 1);
  if (!target) {
    const slug = headingSlug(subpath);
    return subpath && context.headingIds.has(slug) ? { kind: 'bookmark', anchor: headingBookmarkId(slug) } : TEXT;
  }
  if (unresolved || context.mode === 'text') return TEXT;
  const path = context.resolve(target);
  if (!path) return TEXT;
  if (context.mode === 'velk') {
    const query = new URLSearchParams({ path });
    if (subpath.startsWith('^')) query.set('block', subpath.slice(1));
    else if (subpath) query.set('heading', subpath);
    return { kind: 'external', link: `velk://open?${query.toString().replace(/%2F/gi, '/')}` };
  }
  return { kind: 'external', link: percentEncodedPath(relativePath(parentPath(context.sourcePath), path)) };
}

/** An ordinary `href`: `#id` of a heading, or any address except `javascript:` and `data:`. */
export function hrefTarget(href: string, headingIds: ReadonlySet<string>): LinkTarget {
  const trimmed = href.trim();
  if (trimmed.startsWith('#')) {
    let id = trimmed.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch {
      // kept as written
    }
    return headingIds.has(id) ? { kind: 'bookmark', anchor: headingBookmarkId(id) } : TEXT;
  }
  if (!trimmed || /^\s*(?:javascript|data):/i.test(trimmed.replace(/[\u0000-\u001f]/g, ''))) return TEXT;
  return { kind: 'external', link: trimmed };
}
