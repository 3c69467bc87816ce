import '../../editor/dom-test-support';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { testContext } from '../test-support';
import type { Paginator } from './paged';
import { PAGED_FALLBACK_LOG, pagePlacements, PrintActions, pdfRouteFor, type AndroidExportBridge, type PdfRoute, type PrintHost, type PrintWindow } from './print';
import type { PageSpec } from './spec';

const SPEC: PageSpec = {
  size: 'A5', margin: 18, margins: { top: 10, right: 10, bottom: 10, left: 10 }, header: 'H', footer: '',
  headerSpecified: true, footerSpecified: false, breakBeforeH1: false, extraHtml: '<p>end</p><div style="page-break-after: always" onclick="x()"></div>',
};

/** A paginator that lays the content's children out two to a page, as clones without ids past page 1. */
function fakePaginator(seen: { sheets?: Record<string, string>[] } = {}): () => Promise<Paginator> {
  return async () => ({
    async preview(content, sheets, target) {
      seen.sheets = sheets;
      const doc = target.ownerDocument;
      const inserted = doc.createElement('style');
      inserted.setAttribute('data-pagedjs-inserted-styles', 'true');
      doc.head.append(inserted);
      const write = (content as HTMLElement).querySelector('[data-id="write"]')!;
      const pages = doc.createElement('div');
      pages.className = 'pagedjs_pages';
      target.append(pages);
      Array.from(write.children).forEach((child, index) => {
        const pageNumber = Math.floor(index / 2) + 1;
        let page = pages.querySelector<HTMLElement>(`[data-page-number="${pageNumber}"]`);
        if (!page) {
          page = doc.createElement('div');
          page.className = 'pagedjs_page';
          page.dataset.pageNumber = String(pageNumber);
          pages.append(page);
        }
        const copy = child.cloneNode(true) as HTMLElement;
        if (pageNumber > 1) copy.removeAttribute('id');
        page.append(copy);
      });
    },
  });
}

function makeWrite(): HTMLElement {
  const write = document.createElement('div');
  write.id = 'write';
  write.innerHTML = '<h1 id="a">A</h1><div class="md-toc"><span class="md-toc-item"><a href="#b%20c">B</a></span></div>'
    + '<p>text</p><h2 id="b c" data-ref="r-b">  B  </h2><h3> </h3>';
  write.querySelector('h2')!.dataset.ref = 'r-b';
  return write;
}

interface Setup {
  host: PrintHost;
  actions: PrintActions;
  win: PrintWindow & { fire(): void; prints: number };
  toasts: string[];
  calls: { cmd: string; args: Record<string, unknown> }[];
}

function setUp(route: PdfRoute, overrides: Partial<PrintHost> = {}, invokeAnswer: (cmd: string) => unknown = () => null): Setup {
  const listeners = new Set<() => void>();
  const win = {
    prints: 0,
    print() {
      win.prints += 1;
    },
    addEventListener: (_: 'afterprint', fn: () => void) => void listeners.add(fn),
    removeEventListener: (_: 'afterprint', fn: () => void) => void listeners.delete(fn),
    fire() {
      for (const fn of [...listeners]) {
        listeners.delete(fn);
        fn();
      }
    },
  } as Setup['win'];
  const toasts: string[] = [];
  const calls: Setup['calls'] = [];
  const host: PrintHost = {
    document,
    window: win,
    markdown: () => '# A',
    context: () => testContext({ title: 'Plan' }),
    htmlDocument: async () => ({ html: '<html></html>', title: 'Plan' }),
    toast: (message) => void toasts.push(message),
    openAfterExport: () => false,
    route,
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      const answer = invokeAnswer(cmd);
      if (answer instanceof Error) throw answer.message;
      return answer;
    },
    paginator: fakePaginator(),
    renderTree: async () => makeWrite(),
    nextFrame: async () => undefined,
    ...overrides,
  };
  return { host, actions: new PrintActions(host), win, toasts, calls };
}

afterEach(() => {
  document.head.innerHTML = '';
  document.body.innerHTML = '';
  document.title = '';
  vi.restoreAllMocks();
});

describe('printing', () => {
  it('paginates, prints, and takes everything down on afterprint', async () => {
    document.title = 'Velk';
    document.documentElement.style.setProperty('color-scheme', 'dark');
    const seen: { sheets?: Record<string, string>[] } = {};
    const { actions, win } = setUp('print', { paginator: fakePaginator(seen) });
    await actions.print(SPEC);
    expect(win.prints).toBe(1);
    const root = document.getElementById('paged-print-root')!;
    expect(root.getAttribute('aria-hidden')).toBe('true');
    expect(document.title).toBe('Plan');
    expect(document.documentElement.style.getPropertyValue('color-scheme')).toBe('light');
    const sheet = seen.sheets![0]!['velk-paged.css']!;
    expect(sheet).toContain('[data-id="write"]{color:red}');
    expect(sheet).not.toMatch(/#write\b/);
    // The table of contents finds its heading on page 2 through the source reference.
    expect(root.querySelector('.md-toc-item .md-toc-page')?.textContent).toBe('2');
    expect(root.querySelector('.md-toc-item .md-toc-leader')?.getAttribute('aria-hidden')).toBe('true');
    // Extra HTML goes through the sanitiser, keeping its inline style.
    const extra = root.querySelector('[style*="page-break-after"]');
    expect(extra).not.toBeNull();
    expect(extra!.hasAttribute('onclick')).toBe(false);

    win.fire();
    expect(document.getElementById('paged-print-root')).toBeNull();
    expect(document.getElementById('paged-print-style')).toBeNull();
    expect(document.querySelector('style[data-pagedjs-inserted-styles]')).toBeNull();
    expect(document.title).toBe('Velk');
    expect(document.documentElement.style.getPropertyValue('color-scheme')).toBe('dark');
  });

  it('falls back to the legacy print when pagination fails, leaving nothing of it behind', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { actions, win } = setUp('print', { paginator: async () => { throw new Error('no module'); } });
    await actions.print(SPEC);
    expect(warn).toHaveBeenCalledWith(PAGED_FALLBACK_LOG, expect.any(Error));
    expect(document.getElementById('paged-print-root')).toBeNull();
    const root = document.getElementById('print-root')!;
    expect(root.querySelector('#write')).not.toBeNull();
    expect(document.getElementById('print-style')!.textContent).toContain('@page { size: A5; margin: 10mm 10mm 10mm 10mm; }');
    expect(win.prints).toBe(1);
    win.fire();
    expect(document.getElementById('print-root')).toBeNull();
    expect(document.getElementById('print-style')).toBeNull();
  });

  it('a long pagination shows its page count with Cancel; cancelling prints nothing and leaves nothing behind', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const shown: { message: string; action?: { run(): void } }[] = [];
    // A paginator that lays out one page per animation frame and tells each one, as Paged.js does.
    const slow = async (): Promise<Paginator> => {
      const listeners: (() => void)[] = [];
      return {
        on: (_event, listener) => listeners.push(listener),
        async preview(_content, _sheets, target) {
          const pages = target.ownerDocument.createElement('div');
          target.append(pages);
          for (let n = 1; n <= 50; n++) {
            await Promise.resolve();
            vi.setSystemTime(Date.now() + 100);
            const page = target.ownerDocument.createElement('div');
            page.className = 'pagedjs_page';
            page.dataset.pageNumber = String(n);
            pages.append(page);
            for (const listener of listeners) listener();
            if (n === 10) shown.at(-1)?.action?.run();
          }
        },
      };
    };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { actions, win } = setUp('print', {
      paginator: slow,
      toast: (message, options) => void shown.push({ message, action: options?.action }),
    });
    await actions.print(SPEC);
    vi.useRealTimers();
    expect(shown.map((t) => t.message).slice(0, 2)).toEqual(['Paginating… page 4', 'Paginating… page 5']);
    expect(shown.at(-2)?.message).toBe('Paginating… page 10');
    expect(shown.at(-1)?.message).toBe('Cancelled.');
    expect(win.prints).toBe(0);
    expect(warn).not.toHaveBeenCalledWith(PAGED_FALLBACK_LOG, expect.anything());
    expect(document.getElementById('paged-print-root')).toBeNull();
    expect(document.getElementById('print-root')).toBeNull();
  });

  it('a second print takes down the first one\'s tree before paginating again', async () => {
    const { actions, win } = setUp('print');
    await actions.print(SPEC);
    await actions.print(SPEC);
    expect(win.prints).toBe(2);
    expect(document.querySelectorAll('#paged-print-root')).toHaveLength(1);
    win.fire();
    expect(document.getElementById('paged-print-root')).toBeNull();
  });

  it('a page whose content spilled past it counts as a failed pagination: the legacy print runs', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    // Page 2's last line stands beside the page: the paginator left text behind there.
    const spillMeasure = (content: HTMLElement) => {
      const page = content.closest<HTMLElement>('.pagedjs_page')!.dataset.pageNumber;
      return { textLeft: page === '2' ? 5000 : 10, contentRight: 600 };
    };
    const withContent = fakePaginator();
    const spilling = async (): Promise<Paginator> => {
      const paginator = await withContent();
      return {
        async preview(content, sheets, target) {
          await paginator.preview(content, sheets, target);
          for (const page of target.querySelectorAll('.pagedjs_page')) {
            const box = document.createElement('div');
            box.className = 'pagedjs_page_content';
            box.append(...page.childNodes);
            page.append(box);
          }
        },
      };
    };
    const { actions, win } = setUp('print', { paginator: spilling, spillMeasure });
    await actions.print(SPEC);
    expect(warn).toHaveBeenCalledWith(PAGED_FALLBACK_LOG, new Error('pagination lost the content after page 2'));
    expect(document.getElementById('paged-print-root')).toBeNull();
    expect(document.getElementById('print-root')).not.toBeNull();
    expect(win.prints).toBe(1);
  });

  it('cleans up at once when opening the print dialog throws', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { actions, win } = setUp('print');
    win.print = () => {
      throw new Error('no printing');
    };
    await expect(actions.print(SPEC)).rejects.toThrow('no printing');
    expect(document.getElementById('paged-print-root')).toBeNull();
    expect(document.getElementById('print-root')).toBeNull();
  });
});

function androidBridge(answer: (win: PrintWindow) => void): AndroidExportBridge & { log: ReturnType<typeof vi.fn>; sharePath: ReturnType<typeof vi.fn> } {
  let win: PrintWindow;
  return {
    bind(w: PrintWindow) {
      win = w;
    },
    printPdf: vi.fn(() => setTimeout(() => answer(win), 0)),
    sharePath: vi.fn(),
    printHtml: vi.fn(),
    log: vi.fn(),
  } as never;
}

describe('PDF export routes', () => {
  it.each<[Parameters<typeof pdfRouteFor>[0], unknown, PdfRoute]>([
    [{ isDesktopShell: false, isAndroid: true, isMac: false, isWindows: false }, {}, 'android'],
    [{ isDesktopShell: false, isAndroid: true, isMac: false, isWindows: false }, null, 'print'],
    [{ isDesktopShell: true, isAndroid: false, isMac: true, isWindows: false }, null, 'macos'],
    [{ isDesktopShell: true, isAndroid: false, isMac: false, isWindows: true }, null, 'windows'],
    [{ isDesktopShell: true, isAndroid: false, isMac: false, isWindows: false }, null, 'print'],
    [{ isDesktopShell: false, isAndroid: false, isMac: true, isWindows: false }, null, 'print'],
  ])('%j → %s', (flags, bridge, route) => {
    expect(pdfRouteFor(flags, bridge)).toBe(route);
  });

  it('Linux prints', async () => {
    const { actions, win } = setUp('print');
    await actions.exportPdf(SPEC);
    expect(win.prints).toBe(1);
  });

  it('Android: prints to a file, adds bookmarks, shares it', async () => {
    const bridge = androidBridge((w) => w.__velkPdfReady!('/data/out.pdf'));
    const { actions, win, calls, toasts } = setUp('android', { android: bridge });
    (bridge as unknown as { bind(w: PrintWindow): void }).bind(win);
    await actions.exportPdf(SPEC);
    expect(bridge.printPdf).toHaveBeenCalledWith('Plan', 5.8268, 8.2677);
    expect(calls).toEqual([{ cmd: 'pdf_add_bookmarks', args: { path: '/data/out.pdf', bookmarks: [{ title: 'A', level: 1, page: 1 }, { title: 'B', level: 2, page: 2 }] } }]);
    expect(bridge.sharePath).toHaveBeenCalledWith('/data/out.pdf', 'application/pdf');
    expect(toasts).toEqual(['PDF saved']);
    expect(win.prints).toBe(0);
    expect(document.getElementById('paged-print-root')).toBeNull();
  });

  it('Android: failed bookmarks are reported and the PDF is still shared', async () => {
    const bridge = androidBridge((w) => w.__velkPdfReady!('/data/out.pdf'));
    const { actions, win, toasts } = setUp('android', { android: bridge }, () => new Error('bad pdf'));
    (bridge as unknown as { bind(w: PrintWindow): void }).bind(win);
    await actions.exportPdf(SPEC);
    expect(bridge.log).toHaveBeenCalledWith('bookmarks failed: bad pdf');
    expect(toasts).toEqual(['PDF created, but bookmarks could not be written.', 'PDF saved']);
    expect(bridge.sharePath).toHaveBeenCalled();
  });

  it('Android: a host error or a time-out falls back to printing; a stray error is a toast', async () => {
    const failing = androidBridge((w) => w.__velkExportError!('disk full'));
    const a = setUp('android', { android: failing });
    (failing as unknown as { bind(w: PrintWindow): void }).bind(a.win);
    await a.actions.exportPdf(SPEC);
    expect(failing.log).toHaveBeenCalledWith('exportPdf failed: disk full');
    expect(a.toasts).toEqual(['Could not create the PDF directly; using the print dialog. (disk full)']);
    expect(failing.printHtml).toHaveBeenCalledWith('<html></html>', 'Plan');
    a.win.__velkExportError!('later');
    expect(a.toasts.at(-1)).toBe('Export failed: later');

    const silent = androidBridge(() => undefined);
    const b = setUp('android', { android: silent, pdfTimeoutMs: 5 });
    await b.actions.exportPdf(SPEC);
    expect(b.toasts).toEqual(['Could not create the PDF directly; using the print dialog. (PDF export timed out)']);
    expect(document.getElementById('paged-print-root')).toBeNull();
  });

  it('macOS: the native capture fails here → toast with the message, then print', async () => {
    const { actions, win, calls, toasts } = setUp('macos', { chooseSavePath: async () => '/tmp/Plan' },
      (cmd) => (cmd === 'pdf_export_macos' ? new Error('direct PDF export is only available on macOS') : null));
    await actions.exportPdf(SPEC);
    expect(calls[0]!.cmd).toBe('pdf_export_macos');
    expect(calls[0]!.args).toMatchObject({ path: '/tmp/Plan.pdf', title: 'Plan', links: [] });
    expect((calls[0]!.args.placements as { y: number }[]).map((p) => p.y)).toEqual([0, 14400, 28800]);
    expect(toasts).toEqual(['Could not create the PDF directly; using the print dialog. (direct PDF export is only available on macOS)']);
    expect(win.prints).toBe(1);
    expect(document.documentElement.classList.contains('pdf-capturing')).toBe(false);
  });

  it('Windows: print_pdf fails here → logged, toast without message, then print; a cancelled dialog does nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { actions, win, calls, toasts } = setUp('windows', { chooseSavePath: async () => '/tmp/out.PDF' },
      () => new Error('direct PDF export is only available on Windows'));
    await actions.exportPdf(SPEC);
    expect(calls[0]).toMatchObject({ cmd: 'print_pdf', args: { path: '/tmp/out.PDF', width: 5.8268, height: 8.2677 } });
    expect(error).toHaveBeenCalledWith('[pdf] native export failed', expect.anything());
    expect(toasts).toEqual(['Could not create the PDF directly; using the print dialog.']);
    expect(win.prints).toBe(1);

    const cancelled = setUp('windows', { chooseSavePath: async () => null });
    await cancelled.actions.exportPdf(SPEC);
    expect(cancelled.calls).toEqual([]);
    expect(cancelled.win.prints).toBe(0);
  });

  it('trailing blank pages are not captured', () => {
    const root = document.createElement('div');
    root.innerHTML = ['<p>a</p>', '<p> </p>', '<img src="x.png">', '<p></p>', '<h3> </h3>']
      .map((content, i) => `<div class="pagedjs_page" data-page-number="${i + 1}"><div class="pagedjs_page_content">${content}</div></div>`).join('');
    const { pages, placements } = pagePlacements(root);
    expect(pages.map((p) => p.dataset.pageNumber)).toEqual(['1', '2', '3']);
    expect(placements.map((p) => p.expectsContent)).toEqual([true, false, true]);
  });

  it('opens the PDF after export only when asked and never on Android', async () => {
    const on = setUp('windows', { openAfterExport: () => true });
    await on.actions.openPdfAfterExport('/tmp/a.pdf');
    expect(on.calls).toEqual([{ cmd: 'open_external_file', args: { path: '/tmp/a.pdf' } }]);
    const off = setUp('windows');
    await off.actions.openPdfAfterExport('/tmp/a.pdf');
    const android = setUp('android', { openAfterExport: () => true });
    await android.actions.openPdfAfterExport('/tmp/a.pdf');
    expect([...off.calls, ...android.calls]).toEqual([]);
  });
});
