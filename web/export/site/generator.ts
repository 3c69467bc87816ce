// The static-site generator: every note rendered with the export renderer, its links
// rewritten to relative page addresses, plus search records, the link graph, the index
// page, the scripts and the style sheets. A pure function from notes to a file map.
import { headingSlug } from '../../markdown/syntax';
import type { ExportContext, ImageResolver } from '../context';
import { renderExportTree } from '../tree';
import { SITE_CSS, SITE_SCRIPTS, MINISEARCH_SOURCE } from './assets';
import { cardText, decodedOr, describe, joinPath, noteStem, pagePathFor, parseAliases, plainNoteText, relativeUrl } from './notes';
import { indexPage, notePage, type PageNote } from './templates';

export interface SiteNote {
  path: string;
  name: string;
  markdown: string;
}

export interface FooterLink {
  label: string;
  href: string;
}

export interface SiteOptions {
  siteTitle: string;
  lightCss: string;
  darkCss?: string;
  lightBg?: string;
  lightText?: string;
  darkBg?: string;
  darkText?: string;
  /** An image reference of the note at the path → a loadable URL or nothing. */
  resolveImage(src: string, notePath: string): ReturnType<ImageResolver>;
  embedImages: boolean;
  footerLinks: readonly FooterLink[];
  headingNumbers?: boolean;
  now?: Date;
  document?: Document;
}

export interface SearchRecord {
  id: string;
  page: string;
  title: string;
  heading: string;
  anchor: string;
  text: string;
}

export interface OutlineEntry {
  level: 2 | 3;
  text: string;
  id: string;
}

interface NoteRecord {
  path: string;
  page: string;
  title: string;
  write: HTMLElement;
  text: string;
  outline: OutlineEntry[];
  sections: { heading: string; anchor: string; text: string }[];
  description: string;
}

export const SEARCH_TEXT_MAX = 1600;
const RENDER_YIELD_EVERY = 10;
const SKIPPED_SCHEMES = /^(?:https?|mailto|tel|data|blob|javascript):/i;

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** Lookups of published notes by lower-cased path, alias and file name. */
class NoteIndex {
  private readonly byPath = new Map<string, string>();
  private readonly byAlias = new Map<string, string>();
  private readonly byName = new Map<string, string>();

  constructor(notes: readonly SiteNote[]) {
    for (const note of notes) {
      const lower = note.path.toLowerCase();
      if (!this.byPath.has(lower)) this.byPath.set(lower, note.path);
      const file = lower.replace(/^.*\//, '');
      for (const name of [file, noteStem(lower)]) if (!this.byName.has(name)) this.byName.set(name, note.path);
      for (const alias of parseAliases(note.markdown)) if (!this.byAlias.has(alias)) this.byAlias.set(alias, note.path);
    }
  }

  resolve(target: string, fromPath: string): string | null {
    const folder = fromPath.includes('/') ? fromPath.slice(0, fromPath.lastIndexOf('/')) : '';
    const lower = target.toLowerCase();
    const hasExtension = /\.[^./]+$/.test(lower.replace(/^.*\//, ''));
    const suffix = hasExtension ? '' : '.md';
    for (const base of [folder, '']) {
      const path = joinPath(base, lower + suffix);
      const hit = path && this.byPath.get(path.toLowerCase());
      if (hit) return hit;
    }
    const alias = this.byAlias.get(lower.trim());
    if (alias) return alias;
    if (!lower.includes('/')) return this.byName.get(lower) ?? null;
    return null;
  }
}

function markUnresolved(link: Element): void {
  link.removeAttribute('href');
  link.classList.add('is-unresolved');
}

/** Rewrites the note's links to page addresses; answers the notes it links to. */
function rewriteLinks(write: HTMLElement, path: string, page: string, index: NoteIndex, pages: ReadonlyMap<string, string>): Set<string> {
  const targets = new Set<string>();
  for (const link of write.querySelectorAll('a')) {
    const wiki = link.getAttribute('data-href');
    const raw = (wiki ?? link.getAttribute('href') ?? '').trim();
    if (!raw || SKIPPED_SCHEMES.test(raw)) continue;
    if (raw.startsWith('#^')) {
      markUnresolved(link);
      continue;
    }
    if (raw.startsWith('#')) {
      if (wiki !== null) link.setAttribute('href', `#${headingSlug(decodedOr(raw.slice(1)))}`);
      continue;
    }
    const hash = raw.indexOf('#');
    const target = decodedOr(hash < 0 ? raw : raw.slice(0, hash));
    const subpath = hash < 0 ? '' : decodedOr(raw.slice(hash + 1));
    const resolved = target ? index.resolve(target, path) : null;
    if (!resolved) {
      markUnresolved(link);
      continue;
    }
    if (resolved !== path) targets.add(resolved);
    const heading = subpath && !subpath.startsWith('^') ? `#${headingSlug(subpath.split('#').pop()!)}` : '';
    link.setAttribute('href', relativeUrl(page, pages.get(resolved)!) + heading);
    link.classList.remove('is-unresolved');
  }
  return targets;
}

function wrapTables(write: HTMLElement): void {
  for (const table of write.querySelectorAll('table')) {
    if (table.parentElement?.classList.contains('site-table-wrap')) continue;
    const wrap = write.ownerDocument.createElement('div');
    wrap.className = 'site-table-wrap';
    table.replaceWith(wrap);
    wrap.append(table);
  }
}

function readableText(element: Element): string {
  const copy = element.cloneNode(true) as Element;
  for (const skipped of copy.querySelectorAll('pre, style, script, svg, .md-toc')) skipped.remove();
  if (copy.matches('pre, style, script, svg, .md-toc')) return '';
  return copy.textContent ?? '';
}

function outlineAndSections(write: HTMLElement): Pick<NoteRecord, 'outline' | 'sections'> {
  const outline: OutlineEntry[] = [];
  for (const heading of write.querySelectorAll<HTMLElement>('h2[id], h3[id]')) {
    outline.push({ level: heading.tagName === 'H2' ? 2 : 3, text: collapse(heading.textContent ?? ''), id: heading.id });
  }
  const sections: NoteRecord['sections'] = [];
  let current = { heading: '', anchor: '', parts: [] as string[] };
  const close = () => sections.push({ heading: current.heading, anchor: current.anchor, text: collapse(current.parts.join(' ')) });
  for (const child of write.children) {
    if ((child.tagName === 'H2' || child.tagName === 'H3') && child.id) {
      close();
      current = { heading: collapse(child.textContent ?? ''), anchor: child.id, parts: [] };
      continue;
    }
    current.parts.push(readableText(child));
  }
  close();
  return { outline, sections: sections.length > 1 ? sections : [] };
}

function searchRecords(note: NoteRecord): SearchRecord[] {
  const sections = note.sections.length ? note.sections : [{ heading: '', anchor: '', text: collapse(note.text) }];
  return sections
    .filter((section) => section.text || section.heading)
    .map((section) => ({
      id: `${note.page}#${section.anchor}`,
      page: note.page,
      title: note.title,
      heading: section.heading,
      anchor: section.anchor,
      text: section.text.slice(0, SEARCH_TEXT_MAX),
    }));
}

/** Page paths of the notes; a clash keeps the note's own extension in the page name. */
function pagePaths(notes: readonly SiteNote[]): Map<string, string> {
  const pages = new Map<string, string>();
  const taken = new Set(['index.html']);
  for (const note of notes) {
    let page = pagePathFor(note.path);
    if (taken.has(page.toLowerCase())) page = `${note.path}.html`;
    taken.add(page.toLowerCase());
    pages.set(note.path, page);
  }
  return pages;
}

function noteContext(options: SiteOptions, note: SiteNote): ExportContext {
  return {
    title: noteStem(note.path),
    sourcePath: note.path,
    resolveImage: (src) => options.resolveImage(src, note.path),
    css: '',
    lightBg: options.lightBg ?? '',
    lightText: options.lightText ?? '',
    bodyClass: '',
    bodyStyle: '',
    headingNumbers: options.headingNumbers === true,
  };
}

function dateText(now: Date): string {
  return now.toISOString().slice(0, 10);
}

/** The files of the site: path → content. */
export async function generateStaticSite(input: readonly SiteNote[], options: SiteOptions): Promise<Map<string, string>> {
  const notes = [...input].sort((a, b) => a.path.localeCompare(b.path));
  const index = new NoteIndex(notes);
  const pages = pagePaths(notes);
  const records: NoteRecord[] = [];
  const links = new Map<string, Set<string>>();
  for (const [i, note] of notes.entries()) {
    // Long sites give the page a turn of the event loop now and then.
    if (i > 0 && i % RENDER_YIELD_EVERY === 0) await new Promise<void>((resolve) => setTimeout(resolve, 0));
    const page = pages.get(note.path)!;
    const write = await renderExportTree(note.markdown, noteContext(options, note), { embedImages: options.embedImages, document: options.document });
    links.set(note.path, rewriteLinks(write, note.path, page, index, pages));
    wrapTables(write);
    const title = collapse(write.querySelector('h1, h2, h3')?.textContent ?? '') || noteStem(note.path);
    const text = plainNoteText(note.markdown);
    records.push({ path: note.path, page, title, write, text, ...outlineAndSections(write), description: describe(text, title) });
  }

  const edges: [string, string][] = [];
  const seen = new Set<string>();
  const neighbours = new Map<string, Set<string>>(notes.map((note) => [note.path, new Set<string>()]));
  for (const [from, targets] of links) {
    for (const to of targets) {
      neighbours.get(from)!.add(to);
      neighbours.get(to)!.add(from);
      const key = JSON.stringify([from, to].sort());
      if (seen.has(key)) continue;
      seen.add(key);
      edges.push([from, to]);
    }
  }

  const now = options.now ?? new Date();
  const date = dateText(now);
  const byPath = new Map(records.map((record) => [record.path, record]));
  const pageNotes: PageNote[] = records.map((record) => ({ ...record, html: record.write.innerHTML }));
  const files = new Map<string, string>();
  files.set('assets/style.css', `${options.lightCss}\n${SITE_CSS}`);
  if (options.darkCss) files.set('assets/style-dark.css', `${options.darkCss}\n${SITE_CSS}`);
  files.set('assets/site.js', SITE_SCRIPTS.site);
  files.set('assets/search.js', SITE_SCRIPTS.search);
  files.set('assets/preview.js', SITE_SCRIPTS.preview);
  files.set('assets/minisearch.js', MINISEARCH_SOURCE);
  files.set('assets/search-index.json', JSON.stringify(records.flatMap(searchRecords)));
  files.set('assets/graph.json', JSON.stringify({
    nodes: records.map((record) => ({ id: record.path, title: record.title, url: record.page })),
    edges,
  }));
  const site = { options, date, notes: pageNotes };
  files.set('index.html', indexPage(site, pageNotes.map((note) => ({ title: note.title, page: note.page, text: cardText(note.description) }))));
  pageNotes.forEach((note, i) => {
    const around = [...neighbours.get(note.path)!].sort((a, b) => a.localeCompare(b));
    const local = [note.path, ...around];
    const inLocal = new Set(local);
    const localGraph = {
      nodes: local.map((path) => ({ id: path, title: byPath.get(path)!.title, url: relativeUrl(note.page, byPath.get(path)!.page) })),
      edges: edges.filter(([a, b]) => inLocal.has(a) && inLocal.has(b)),
    };
    files.set(note.page, notePage(site, note, { previous: pageNotes[i - 1], next: pageNotes[i + 1], localGraph }));
  });
  return files;
}
