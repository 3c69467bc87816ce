// The paged export pipeline: the export tree paginated by Paged.js into an off-screen
// root, with table-of-contents page labels and the headings' pages, and a cleanup that
// puts the page back as it was.
import { inlineCurrentDiagramTheme } from '../../editor';
import { sanitizeHtml } from '../../editor';
import { diagramsAsPictures } from '../svg-colors';
import type { ExportContext } from '../context';
import { installOverflowCheck, type PagedModule } from './overflow';
import { waitForImages } from '../tree';
import type { PageSpec } from './spec';
import { pagedPageCss, printRootCss, rewriteWriteSelector } from './styles';

export interface PdfBookmark {
  title: string;
  level: number;
  page: number;
}

export interface PagedResult {
  headings: PdfBookmark[];
  root: HTMLElement;
  /** The export root the pages were made from. */
  source: HTMLElement;
  cleanup: () => void;
}

/** The part of Paged.js's previewer the pipeline uses. */
export interface Paginator {
  preview(content: Node, stylesheets: Record<string, string>[], renderTo: HTMLElement): Promise<unknown>;
  /** Paged.js tells every laid-out page ("page"); a listener that throws ends the layout with that error. */
  on?(event: 'page', listener: () => void): unknown;
  chunker?: { pages?: { destroy(): void }[]; destroy?(): void };
  polisher?: { destroy?(): void };
}

export type PaginatorFactory = () => Promise<Paginator>;

/** Loads Paged.js on first use. */
export const loadPagedJs: PaginatorFactory = async () => {
  const paged = await import('pagedjs');
  installOverflowCheck(paged as unknown as PagedModule);
  return new paged.Previewer() as unknown as Paginator;
};

export const PRINT_ROOT_ID = 'paged-print-root';
export const PRINT_STYLE_ID = 'paged-print-style';
export const PAGED_SHEET_NAME = 'velk-paged.css';

/** Every heading inside a paginated page, with the page it lies on. */
export function pagedHeadings(root: ParentNode): PdfBookmark[] {
  const out: PdfBookmark[] = [];
  for (const heading of root.querySelectorAll<HTMLElement>('.pagedjs_page h1, .pagedjs_page h2, .pagedjs_page h3, .pagedjs_page h4, .pagedjs_page h5, .pagedjs_page h6')) {
    const title = (heading.textContent ?? '').trim();
    if (!title) continue;
    const page = Number(heading.closest<HTMLElement>('.pagedjs_page')?.dataset.pageNumber);
    if (!Number.isInteger(page) || page < 1) continue;
    out.push({ title, level: Number(heading.tagName[1]), page });
  }
  return out;
}

function decodeId(href: string): string {
  try {
    return decodeURIComponent(href.slice(1));
  } catch {
    return href.slice(1);
  }
}

/**
 * The element of the paginated pages with the id. The paginator drops the id of an element
 * it laid out again on a later page; its reference to the source element still leads there.
 */
export function findPagedTarget(root: ParentNode, id: string, source: ParentNode | null = null): HTMLElement | null {
  for (const element of root.querySelectorAll<HTMLElement>('[id]')) if (element.id === id) return element;
  if (!source) return null;
  for (const element of source.querySelectorAll<HTMLElement>('[id]')) {
    if (element.id !== id) continue;
    const ref = element.dataset.ref;
    if (!ref) return null;
    for (const copy of root.querySelectorAll<HTMLElement>('[data-ref]')) if (copy.dataset.ref === ref) return copy;
    return null;
  }
  return null;
}

/** Writes each table-of-contents entry's page label (with a dotted leader) after it. */
export function fillTocPageNumbers(root: HTMLElement, source: ParentNode | null = null, view: Pick<Window, 'getComputedStyle'> | null = root.ownerDocument.defaultView): void {
  for (const link of root.querySelectorAll<HTMLAnchorElement>(".md-toc a[href^='#']")) {
    const target = findPagedTarget(root, decodeId(link.getAttribute('href') ?? '#'), source);
    const page = target?.closest<HTMLElement>('.pagedjs_page');
    if (!page) continue;
    const custom = view?.getComputedStyle(page).getPropertyValue('--velk-page-label').trim().replace(/^(["'])(.*)\1$/, '$2');
    const label = custom || page.dataset.pageNumber || '';
    const item = link.closest<HTMLElement>('.md-toc-item') ?? link.parentElement;
    if (!item || item.querySelector('.md-toc-page')) continue;
    const doc = root.ownerDocument;
    const leader = doc.createElement('span');
    leader.className = 'md-toc-leader';
    leader.setAttribute('aria-hidden', 'true');
    const number = doc.createElement('span');
    number.className = 'md-toc-page';
    number.textContent = label;
    item.append(leader, number);
  }
}

/** Where the last line of text of a page's content starts, beside the right edge of the content box. */
export interface SpillMeasure {
  (content: HTMLElement): { textLeft: number; contentRight: number } | null;
}

export const measureLastText: SpillMeasure = (content) => {
  const doc = content.ownerDocument;
  const walker = doc.createTreeWalker(content, 4 /* NodeFilter.SHOW_TEXT */);
  let last: Node | null = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.nodeValue?.trim()) last = node;
  if (!last) return null;
  const range = doc.createRange();
  range.selectNodeContents(last);
  const rects = range.getClientRects();
  const line = rects[rects.length - 1];
  return line ? { textLeft: line.left, contentRight: content.getBoundingClientRect().right } : null;
};

/**
 * The first page whose content ran on past it. The paginator lays a page's content out in
 * columns one page wide and moves what reaches the next column to the next page; text it
 * failed to move stands beside the page and would never be printed.
 */
export function spilledPage(root: ParentNode, measure: SpillMeasure = measureLastText): number | null {
  for (const page of root.querySelectorAll<HTMLElement>('.pagedjs_page')) {
    const content = page.querySelector<HTMLElement>('.pagedjs_page_content');
    const box = content ? measure(content) : null;
    if (box && box.textLeft >= box.contentRight) return Number(page.dataset.pageNumber) || 0;
  }
  return null;
}

export interface PipelineOptions {
  document?: Document;
  paginator?: PaginatorFactory;
  spillMeasure?: SpillMeasure;
  /** Told the number of pages laid out so far, after each page. */
  onPage?(pages: number): void;
  /** Ends the pagination (with `PaginationCancelled`) at the next page. */
  signal?: AbortSignal;
}

/** The user ended the pagination. */
export class PaginationCancelled extends Error {
  constructor() {
    super('pagination cancelled');
    this.name = 'PaginationCancelled';
  }
}

/** Paginates `#write` into the off-screen root; on failure everything is undone before the error passes on. */
export async function pagedExport(write: HTMLElement, context: ExportContext, spec: PageSpec, options: PipelineOptions = {}): Promise<PagedResult> {
  const doc = options.document ?? write.ownerDocument;
  const html = doc.documentElement;
  const classes = ['velk-export', ...context.bodyClass.split(/\s+/).filter(Boolean)];

  const exportRoot = doc.createElement('div');
  exportRoot.className = classes.join(' ');
  if (context.bodyStyle) exportRoot.setAttribute('style', context.bodyStyle);
  write.removeAttribute('id');
  write.dataset.id = 'write';
  if (spec.extraHtml.trim()) {
    const template = doc.createElement('template');
    template.innerHTML = sanitizeHtml(spec.extraHtml);
    write.append(template.content);
  }
  exportRoot.append(write);

  const target = doc.createElement('div');
  target.id = PRINT_ROOT_ID;
  target.className = classes.join(' ');
  target.setAttribute('aria-hidden', 'true');
  const style = doc.createElement('style');
  style.id = PRINT_STYLE_ID;
  style.textContent = printRootCss();
  doc.head.append(style);
  doc.body.append(target);

  const savedTitle = doc.title;
  const savedScheme = html.style.getPropertyValue('color-scheme');
  const savedOverflow = { html: html.style.overflow, htmlHeight: html.style.height, body: doc.body.style.overflow, bodyHeight: doc.body.style.height };
  html.style.setProperty('color-scheme', classes.includes('theme-dark') ? 'dark' : 'light');

  let paginator: Paginator | null = null;
  let cleaned = false;
  const cleanup = () => {
    if (cleaned) return;
    cleaned = true;
    for (const page of paginator?.chunker?.pages ?? []) {
      try {
        page.destroy();
      } catch {
        // a page half made still goes with its root
      }
    }
    try {
      paginator?.polisher?.destroy?.();
    } catch {
      // its style elements are removed below all the same
    }
    target.remove();
    style.remove();
    exportRoot.remove();
    for (const inserted of doc.querySelectorAll('style[data-pagedjs-inserted-styles]')) inserted.remove();
    html.classList.remove('pdf-capturing');
    html.style.overflow = savedOverflow.html;
    html.style.height = savedOverflow.htmlHeight;
    doc.body.style.overflow = savedOverflow.body;
    doc.body.style.height = savedOverflow.bodyHeight;
    doc.title = savedTitle;
    if (savedScheme) html.style.setProperty('color-scheme', savedScheme);
    else html.style.removeProperty('color-scheme');
  };

  try {
    diagramsAsPictures(write, inlineCurrentDiagramTheme);
    await waitForImages(write);
    paginator = await (options.paginator ?? loadPagedJs)();
    if (options.signal?.aborted) throw new PaginationCancelled();
    let pages = 0;
    paginator.on?.('page', () => {
      if (options.signal?.aborted) throw new PaginationCancelled();
      options.onPage?.(++pages);
    });
    const sheet = rewriteWriteSelector(`${context.css}\n${pagedPageCss(spec)}`);
    await paginator.preview(exportRoot, [{ [PAGED_SHEET_NAME]: sheet }], target);
    if (options.signal?.aborted) throw new PaginationCancelled();
    const spilled = spilledPage(target, options.spillMeasure);
    if (spilled) throw new Error(`pagination lost the content after page ${spilled}`);
    fillTocPageNumbers(target, exportRoot);
    await waitForImages(target);
    doc.title = context.title;
    return { headings: pagedHeadings(target), root: target, source: exportRoot, cleanup };
  } catch (error) {
    cleanup();
    throw error;
  }
}
