// Printing a note and exporting it as PDF. Printing paginates the export tree and opens
// the web view's print dialog (a simpler print when pagination fails). PDF export routes by
// platform: the Android shell prints to a file through its bridge, the macOS and Windows
// shells ask their native commands, and everywhere else it is printing.
import { pairText } from '../../i18n/texts';
import type { Invoke } from '../../platform/commands';
import type { ToastOptions } from '../../ui/toast';
import type { ExportContext } from '../context';
import { fileNameFromTitle } from '../context';
import { renderExportTree, waitForImages, type ExportTreeOptions } from '../tree';
import { findPagedTarget, pagedExport, PaginationCancelled, type PagedResult, type PaginatorFactory, type PdfBookmark, type SpillMeasure } from './paged';
import { legacyPrintCss } from './styles';
import { paperInches, type PageSpec } from './spec';

export type PdfRoute = 'android' | 'macos' | 'windows' | 'print';

/** The PDF route of a platform: the Android shell, the macOS and Windows shells, else printing. */
export function pdfRouteFor(flags: { isDesktopShell: boolean; isAndroid: boolean; isMac: boolean; isWindows: boolean }, android: unknown): PdfRoute {
  if (flags.isAndroid && android) return 'android';
  if (flags.isDesktopShell && flags.isMac) return 'macos';
  if (flags.isDesktopShell && flags.isWindows) return 'windows';
  return 'print';
}

/** The Android shell's export bridge (`window.VelkExport`). */
export interface AndroidExportBridge {
  shareFile?(name: string, type: string, base64: string): unknown;
  printHtml?(html: string, title: string): unknown;
  printPdf?(title: string, width: number, height: number): unknown;
  sharePath?(path: string, type: string): unknown;
  log?(message: string): unknown;
}

/** `window.VelkExport`, present only in the Android shell. */
export function androidExportBridge(win: unknown = globalThis): AndroidExportBridge | null {
  const bridge = (win as { VelkExport?: unknown }).VelkExport;
  return bridge && typeof bridge === 'object' ? (bridge as AndroidExportBridge) : null;
}

/** The window the print path works on. */
export interface PrintWindow {
  print(): void;
  addEventListener(type: 'afterprint', listener: () => void, options?: AddEventListenerOptions): void;
  removeEventListener(type: 'afterprint', listener: () => void): void;
  requestAnimationFrame?(callback: () => void): number;
  __velkPdfReady?: (path: string) => void;
  __velkExportError?: (message: string) => void;
}

export interface PrintHost {
  document: Document;
  window: PrintWindow;
  /** Stores the editor's text into its document and answers the note's Markdown. */
  markdown(): string;
  context(forPdf: boolean): ExportContext;
  /** The HTML file export of the note with styles. */
  htmlDocument(): Promise<{ html: string; title: string }>;
  toast(message: string, options?: ToastOptions): void;
  openAfterExport(): boolean;
  route: PdfRoute;
  android?: AndroidExportBridge | null;
  /** The native command channel (desktop shell). */
  invoke?: Invoke;
  chooseSavePath?(defaultPath: string): Promise<string | null>;
  paginator?: PaginatorFactory;
  spillMeasure?: SpillMeasure;
  renderTree?(markdown: string, context: ExportContext, options: ExportTreeOptions): Promise<HTMLElement>;
  /** Resolves after the next animation frame. */
  nextFrame?(): Promise<void>;
  pdfTimeoutMs?: number;
}

export const PDF_TIMEOUT_MS = 120_000;
export const PAGED_FALLBACK_LOG = '[print] Paged.js unavailable, using legacy print';
const PDF_DONE = { zh: 'PDF 已保存', en: 'PDF saved' };
const PDF_FALLBACK = { zh: '直接生成 PDF 失败，改用打印对话框。', en: 'Could not create the PDF directly; using the print dialog.' };
const BOOKMARKS_FAILED = { zh: 'PDF 已生成，但书签写入失败。', en: 'PDF created, but bookmarks could not be written.' };

const PAGINATING = { zh: '正在分页…第 {n} 页', en: 'Paginating… page {n}' };
const CANCEL = { zh: '取消', en: 'Cancel' };
const CANCELLED = { zh: '已取消。', en: 'Cancelled.' };
const PAGINATED = { zh: '分页完成。', en: 'Pagination done.' };
/** How long pagination runs before its progress is shown. */
export const PROGRESS_AFTER_MS = 400;
const PROGRESS_KEY = 'velk-pagination';

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The bridge is ready for PDF when it can print to a file and share the path. */
export function androidPdfReady(bridge: AndroidExportBridge | null | undefined): bridge is AndroidExportBridge {
  return !!bridge && typeof bridge.printPdf === 'function' && typeof bridge.sharePath === 'function';
}

/** A placement of a captured page (macOS capture path). */
export interface PagePlacement {
  x: number;
  y: number;
  width: number;
  pageHeight: number;
  expectsContent: boolean;
}

export interface InternalLink {
  page: number;
  rect: [number, number, number, number];
  targetPage: number;
  targetTop: number;
}

export const CAPTURE_PAGE_STRIDE = 14400;

function pageHasContent(page: HTMLElement): boolean {
  const content = page.querySelector('.pagedjs_page_content') ?? page;
  return (content.textContent ?? '').trim() !== '' || content.querySelector('img, svg, canvas, video, hr, table') !== null;
}

/** The pages to capture: trailing blank pages dropped, each placed 14400 px below the one before. */
export function pagePlacements(root: ParentNode): { pages: HTMLElement[]; placements: PagePlacement[] } {
  const pages = Array.from(root.querySelectorAll<HTMLElement>('.pagedjs_page'));
  while (pages.length > 1 && !pageHasContent(pages[pages.length - 1]!)) pages.pop();
  const placements = pages.map((page, index) => {
    const box = page.getBoundingClientRect();
    return { x: 0, y: index * CAPTURE_PAGE_STRIDE, width: box.width, pageHeight: box.height, expectsContent: pageHasContent(page) };
  });
  return { pages, placements };
}

/** In-document links of the pages whose targets lie in a page, once per page and position. */
export function internalLinks(pages: readonly HTMLElement[], source: ParentNode | null = null): InternalLink[] {
  const seen = new Set<string>();
  const out: InternalLink[] = [];
  const pageOf = new Map(pages.map((page, index) => [page, index + 1]));
  pages.forEach((page, index) => {
    const pageBox = page.getBoundingClientRect();
    for (const link of page.querySelectorAll<HTMLAnchorElement>('a[href^="#"]')) {
      let id: string;
      try {
        id = decodeURIComponent((link.getAttribute('href') ?? '#').slice(1));
      } catch {
        continue;
      }
      const target = pages.map((p) => findPagedTarget(p, id, source)).find(Boolean);
      const targetPage = target?.closest<HTMLElement>('.pagedjs_page');
      if (!target || !targetPage || !pageOf.has(targetPage)) continue;
      const box = link.getBoundingClientRect();
      if (box.width <= 0.5 || box.height <= 0.5) continue;
      const left = Math.round((box.left - pageBox.left) * 10) / 10;
      const top = Math.round((box.top - pageBox.top) * 10) / 10;
      const key = `${index}:${left}:${top}`;
      if (seen.has(key)) continue;
      seen.add(key);
      const targetTop = Math.max(0, target.getBoundingClientRect().top - targetPage.getBoundingClientRect().top);
      out.push({ page: index + 1, rect: [left, top, box.width, box.height], targetPage: pageOf.get(targetPage)!, targetTop });
    }
  });
  return out;
}

export class PrintActions {
  /** Takes down the paginated tree of a print that has not finished yet. */
  private pagedCleanup: (() => void) | null = null;
  /** The Android PDF request waiting for its file. */
  private pendingPdf: { resolve(path: string): void; reject(error: Error): void; timer: ReturnType<typeof setTimeout> } | null = null;

  constructor(private readonly host: PrintHost) {
    if (host.route === 'android' && host.android) this.installAndroidCallbacks();
  }

  private async renderTree(markdown: string, context: ExportContext): Promise<HTMLElement> {
    const options: ExportTreeOptions = { embedImages: false, sidenotes: 'footnote', document: this.host.document };
    return (this.host.renderTree ?? renderExportTree)(markdown, context, options);
  }

  private async paginate(spec: PageSpec): Promise<{ result: PagedResult; context: ExportContext }> {
    // One paginated tree at a time: a print still waiting for `afterprint` gives way.
    this.pagedCleanup?.();
    this.pagedCleanup = null;
    const context = this.host.context(true);
    const write = await this.renderTree(this.host.markdown(), context);
    const progress = this.paginationProgress();
    try {
      const result = await pagedExport(write, context, spec, {
        document: this.host.document, paginator: this.host.paginator, spillMeasure: this.host.spillMeasure,
        onPage: progress.page, signal: progress.signal,
      });
      return { result, context };
    } finally {
      progress.done();
    }
  }

  /** A long pagination shows its page count with a Cancel button; cancelling ends it at the next page. */
  private paginationProgress(): { page(pages: number): void; signal: AbortSignal; done(): void } {
    const controller = new AbortController();
    const started = Date.now();
    let shown = false;
    const cancel = { label: pairText(CANCEL), run: () => controller.abort() };
    return {
      signal: controller.signal,
      page: (pages) => {
        if (controller.signal.aborted || Date.now() - started < PROGRESS_AFTER_MS) return;
        shown = true;
        this.host.toast(pairText(PAGINATING).replace('{n}', String(pages)), { key: PROGRESS_KEY, timeout: 0, action: cancel });
      },
      done: () => {
        if (!shown) return;
        this.host.toast(pairText(controller.signal.aborted ? CANCELLED : PAGINATED), { key: PROGRESS_KEY, timeout: 1500 });
      },
    };
  }

  /** Prints the note: paginated, else the legacy way. */
  async print(spec: PageSpec): Promise<void> {
    const markdown = this.host.markdown();
    const bridge = this.host.android;
    if (this.host.route === 'android' && typeof bridge?.printHtml === 'function') {
      try {
        const { html, title } = await this.host.htmlDocument();
        await bridge.printHtml(html, title);
        return;
      } catch (error) {
        console.warn('[print] the Android bridge did not take the print', error);
      }
    }
    try {
      await this.pagedPrint(spec);
    } catch (error) {
      if (error instanceof PaginationCancelled) return;
      console.warn(PAGED_FALLBACK_LOG, error);
      await this.legacyPrint(markdown, spec);
    }
  }

  private async pagedPrint(spec: PageSpec): Promise<void> {
    const { result } = await this.paginate(spec);
    const done = () => {
      if (this.pagedCleanup === done) this.pagedCleanup = null;
      result.cleanup();
    };
    this.pagedCleanup = done;
    this.printThen(done);
  }

  /** Opens the print dialog; `done` runs once on `afterprint`, or at once when opening throws. */
  private printThen(done: () => void): void {
    const win = this.host.window;
    const once = () => {
      win.removeEventListener('afterprint', once);
      done();
    };
    win.addEventListener('afterprint', once, { once: true });
    try {
      win.print();
    } catch (error) {
      once();
      throw error;
    }
  }

  /** The simpler print: `#write` shown alone under a print-only style. */
  async legacyPrint(markdown: string, spec: PageSpec): Promise<void> {
    const doc = this.host.document;
    const context = this.host.context(true);
    const write = await this.renderTree(markdown, context);
    write.id = 'write';
    write.removeAttribute('data-id');
    doc.getElementById('print-root')?.remove();
    doc.getElementById('print-style')?.remove();
    const root = doc.createElement('div');
    root.id = 'print-root';
    root.className = ['velk-export', context.bodyClass].filter(Boolean).join(' ');
    if (context.bodyStyle) root.setAttribute('style', context.bodyStyle);
    root.append(write);
    const style = doc.createElement('style');
    style.id = 'print-style';
    style.textContent = `${context.css}\n${legacyPrintCss(spec)}`;
    doc.head.append(style);
    doc.body.append(root);
    await waitForImages(write);
    const savedTitle = doc.title;
    doc.title = context.title;
    this.printThen(() => {
      root.remove();
      style.remove();
      doc.title = savedTitle;
    });
  }

  /** Exports the note as PDF by the platform's route; every native failure falls back to printing. */
  async exportPdf(spec: PageSpec): Promise<void> {
    switch (this.host.route) {
      case 'android':
        if (androidPdfReady(this.host.android)) await this.androidPdf(spec, this.host.android);
        else await this.print(spec);
        return;
      case 'macos':
      case 'windows':
        await this.desktopPdf(spec, this.host.route);
        return;
      default:
        await this.print(spec);
    }
  }

  private async androidPdf(spec: PageSpec, bridge: AndroidExportBridge): Promise<void> {
    let paged: PagedResult | null = null;
    try {
      const { result, context } = await this.paginate(spec);
      paged = result;
      await this.frames(2);
      await (this.host.document as Document & { fonts?: { ready: Promise<unknown> } }).fonts?.ready;
      const { width, height } = paperInches(spec.size);
      const path = await this.waitForPdf(() => {
        if (typeof bridge.printPdf !== 'function') throw new Error('PDF export is unavailable');
        bridge.printPdf(context.title, width, height);
      });
      await this.addBookmarks(path, result.headings, bridge);
      if (typeof bridge.sharePath !== 'function') throw new Error('share bridge unavailable');
      await bridge.sharePath(path, 'application/pdf');
      this.host.toast(pairText(PDF_DONE), { kind: 'success' });
    } catch (error) {
      if (error instanceof PaginationCancelled) return;
      const message = messageOf(error);
      try {
        bridge.log?.(`exportPdf failed: ${message}`);
      } catch {
        // the log is best effort
      }
      this.host.toast(`${pairText(PDF_FALLBACK)} (${message})`, { kind: 'warning' });
      paged?.cleanup();
      paged = null;
      await this.print(spec);
    } finally {
      paged?.cleanup();
    }
  }

  private async addBookmarks(path: string, headings: PdfBookmark[], bridge: AndroidExportBridge): Promise<void> {
    try {
      if (!this.host.invoke) throw new Error('native commands unavailable');
      await this.host.invoke('pdf_add_bookmarks', { path, bookmarks: headings });
    } catch (error) {
      try {
        bridge.log?.(`bookmarks failed: ${messageOf(error)}`);
      } catch {
        // the log is best effort
      }
      this.host.toast(pairText(BOOKMARKS_FAILED), { kind: 'warning' });
    }
  }

  /** Starts a PDF request and waits for the host's answer (one pending at a time). */
  private waitForPdf(start: () => void): Promise<string> {
    if (this.pendingPdf) clearTimeout(this.pendingPdf.timer);
    this.pendingPdf = null;
    return new Promise<string>((resolve, reject) => {
      const pending = {
        resolve: (path: string) => {
          clearTimeout(pending.timer);
          if (this.pendingPdf === pending) this.pendingPdf = null;
          resolve(path);
        },
        reject: (error: Error) => {
          clearTimeout(pending.timer);
          if (this.pendingPdf === pending) this.pendingPdf = null;
          reject(error);
        },
        timer: setTimeout(() => pending.reject(new Error('PDF export timed out')), this.host.pdfTimeoutMs ?? PDF_TIMEOUT_MS),
      };
      this.pendingPdf = pending;
      try {
        start();
      } catch (error) {
        pending.reject(error instanceof Error ? error : new Error(String(error)));
      }
    });
  }

  private installAndroidCallbacks(): void {
    const win = this.host.window;
    win.__velkPdfReady = (path: string) => this.pendingPdf?.resolve(String(path));
    win.__velkExportError = (message: string) => {
      if (this.pendingPdf) {
        this.pendingPdf.reject(new Error(String(message)));
        return;
      }
      this.host.toast(pairText(`导出失败：${message}`, `Export failed: ${message}`), { kind: 'error' });
    };
  }

  private async frames(count: number): Promise<void> {
    for (let i = 0; i < count; i++) {
      if (this.host.nextFrame) await this.host.nextFrame();
      else await new Promise<void>((resolve) => (this.host.window.requestAnimationFrame ? this.host.window.requestAnimationFrame(() => resolve()) : setTimeout(resolve, 16)));
    }
  }

  private async choosePdfPath(title: string): Promise<string | null> {
    const choose = this.host.chooseSavePath;
    if (!choose) return null;
    const path = await choose(fileNameFromTitle(title, '.pdf'));
    if (!path) return null;
    return /\.pdf$/i.test(path) ? path : `${path}.pdf`;
  }

  private async desktopPdf(spec: PageSpec, route: 'macos' | 'windows'): Promise<void> {
    const title = this.host.context(true).title;
    const path = await this.choosePdfPath(title);
    if (!path) return;
    try {
      if (route === 'macos') await this.exportPdfTo(path, spec);
      else await this.windowsPdf(path, spec);
    } catch (error) {
      if (error instanceof PaginationCancelled) return;
      if (route === 'windows') {
        console.error('[pdf] native export failed', error);
        this.host.toast(pairText(PDF_FALLBACK), { kind: 'warning' });
      } else {
        this.host.toast(`${pairText(PDF_FALLBACK)} (${messageOf(error)})`, { kind: 'warning' });
      }
      await this.print(spec);
      return;
    }
    await this.openPdfAfterExport(path);
    this.host.toast(pairText(PDF_DONE), { kind: 'success' });
  }

  private async windowsPdf(path: string, spec: PageSpec): Promise<void> {
    const { result } = await this.paginate(spec);
    try {
      if (!this.host.invoke) throw new Error('native commands unavailable');
      const { width, height } = paperInches(spec.size);
      await this.host.invoke('print_pdf', { path, width, height, bookmarks: result.headings });
    } finally {
      result.cleanup();
    }
  }

  /** The capture path: the paginated pages placed for capture and handed to the native side. */
  async exportPdfTo(path: string, spec: PageSpec): Promise<void> {
    const { result, context } = await this.paginate(spec);
    const html = this.host.document.documentElement;
    try {
      if (!this.host.invoke) throw new Error('native commands unavailable');
      const { pages, placements } = pagePlacements(result.root);
      if (!pages.length) throw new Error('no paged pages to export');
      const links = internalLinks(pages, result.source);
      html.classList.add('pdf-capturing');
      const box = result.root.getBoundingClientRect();
      const view = this.host.document.defaultView;
      await this.host.invoke('pdf_export_macos', {
        path, placements, links, bookmarks: result.headings, title: context.title,
        originX: box.left + (view?.scrollX ?? 0), originY: box.top + (view?.scrollY ?? 0),
      });
    } finally {
      html.classList.remove('pdf-capturing');
      result.cleanup();
    }
  }

  /** Opens the written PDF with the system's application when the preference asks for it. */
  async openPdfAfterExport(path: string): Promise<void> {
    if (!this.host.openAfterExport() || this.host.route === 'android' || !this.host.invoke) return;
    try {
      await this.host.invoke('open_external_file', { path });
    } catch (error) {
      console.warn('[pdf] could not open the exported file', error);
    }
  }
}
