// Where the wiki links of an exported note point: a heading of the note itself becomes a jump
// to that heading's id, a note of the workspace the path relative to the exported note (the
// same resolution the editor uses: the link index), anything that does not resolve stays a
// marked link to nowhere.
import { headingSlug } from '../markdown/syntax';
import { mdClass } from '../markdown/vocabulary';
import { parentPath, relativePath } from '../workspace';

/** A wiki link target → the workspace path of the file it names (the link index's resolution). */
export type ExportLinkResolver = (target: string, sourcePath: string) => string | null | undefined;

function percentEncodedPath(path: string): string {
  return path.split('/').map((segment) => encodeURIComponent(segment)).join('/');
}

function headingIdFor(write: HTMLElement, subpath: string, ids?: ReadonlySet<string>): string | null {
  // `[[#A#B]]` names B below A; the last part is the heading.
  const heading = subpath.split('#').filter(Boolean).pop() ?? '';
  if (!heading || heading.startsWith('^')) return null;
  const slug = headingSlug(heading);
  if (ids) return ids.has(slug) ? slug : null;
  for (const element of write.querySelectorAll<HTMLElement>('h1[id], h2[id], h3[id], h4[id], h5[id], h6[id]')) {
    if (element.id === slug) return element.id;
  }
  return null;
}

function markUnresolved(link: HTMLElement): void {
  link.classList.add(mdClass.unresolved);
  link.setAttribute('href', '#');
}

/**
 * Gives every wiki link of the export tree its destination (paths relative to the note at
 * `hrefFrom`, the exported note unless the links come from a note embedded in it). The link
 * keeps `data-href` (the Word and site writers read the written target from it). `headingIds`,
 * when given, are the ids of the note's headings (for a part of the note: the whole note's).
 */
export function linkWikiLinks(write: HTMLElement, sourcePath: string, resolve?: ExportLinkResolver, hrefFrom = sourcePath, headingIds?: ReadonlySet<string>): void {
  for (const link of write.querySelectorAll<HTMLElement>(`a.${mdClass.internalLink}[data-href]`)) {
    const written = link.getAttribute('data-href') ?? '';
    const hash = written.indexOf('#');
    const target = (hash < 0 ? written : written.slice(0, hash)).trim();
    const subpath = hash < 0 ? '' : written.slice(hash + 1);
    const path = target ? resolve?.(target, sourcePath) ?? null : sourcePath || null;
    if (target && !path) {
      markUnresolved(link);
      continue;
    }
    if (!target || path === sourcePath) {
      const id = subpath ? headingIdFor(write, subpath, headingIds) : null;
      if (subpath && !id) {
        markUnresolved(link);
        continue;
      }
      link.classList.remove(mdClass.unresolved);
      link.setAttribute('href', id ? `#${encodeURIComponent(id)}` : '#');
      continue;
    }
    link.classList.remove(mdClass.unresolved);
    link.setAttribute('href', percentEncodedPath(relativePath(parentPath(hrefFrom), path!)));
  }
}
