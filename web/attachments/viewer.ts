// The viewer of non-note files in a tab: images with a pager, PDF in the web view's own
// viewer, HTML as a sanitised preview in a sandboxed frame, spreadsheets as tables, and a
// card with the system application for Word and other office files.
import DOMPurify from 'dompurify';
import { pairText, uiText } from '../i18n/texts';
import './attachments.css';
import { baseName, parentPath } from '../workspace';
import { CSV_LIMIT, parseDelimited, parseWorkbook, rowsToMarkdown, rowsToTsv, WORKBOOK_LIMIT, type Rows } from './sheets';

export type AttachmentKind = 'image' | 'pdf' | 'docx' | 'html' | 'sheet' | 'delimited' | 'office' | 'other';

const IMAGE_EXT = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'ico']);
const OFFICE_EXT = new Set(['doc', 'docm', 'rtf', 'odt', 'xls', 'xlsb', 'ods', 'ppt', 'pptx', 'pptm', 'odp']);
export const HTML_LIMIT = 5_242_880;

const extOf = (name: string) => {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
};

export function attachmentKind(name: string): AttachmentKind {
  const ext = extOf(name);
  if (IMAGE_EXT.has(ext)) return 'image';
  if (ext === 'pdf') return 'pdf';
  if (ext === 'docx') return 'docx';
  if (ext === 'html' || ext === 'htm') return 'html';
  if (ext === 'xlsx' || ext === 'xlsm') return 'sheet';
  if (ext === 'csv' || ext === 'tsv') return 'delimited';
  return OFFICE_EXT.has(ext) ? 'office' : 'other';
}

const MIME: Record<string, string> = {
  pdf: 'application/pdf', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml',
  bmp: 'image/bmp', avif: 'image/avif', ico: 'image/x-icon', html: 'text/html', htm: 'text/html',
};

/**
 * An outside HTML file made safe to show: parsed in an inert document and sanitised (no scripts,
 * event attributes, frames, forms or meta refreshes); shown in a frame sandboxed without
 * scripts or same origin, so nothing in it can run or reach the page.
 */
export function sanitizeHtmlPreview(html: string): string {
  return DOMPurify.sanitize(html, {
    WHOLE_DOCUMENT: true,
    FORBID_TAGS: ['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'form', 'meta', 'base', 'link'],
    FORBID_ATTR: ['srcset', 'ping', 'action', 'formaction'],
  });
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** The images of a folder in natural name order and where `name` stands among them. */
export function imagePage(names: readonly string[], name: string): { images: string[]; index: number } {
  const images = names.filter((n) => attachmentKind(n) === 'image').sort(collator.compare);
  return { images, index: images.indexOf(name) };
}

export const formatSize = (bytes: number) =>
  bytes < 1024 ? `${bytes} B` : bytes < 1048576 ? `${(bytes / 1024).toFixed(1)} KB` : `${(bytes / 1048576).toFixed(1)} MB`;

export interface ViewerHost {
  document: Document;
  readBlob(workspaceId: string, path: string): Promise<Blob | null>;
  /** The file names in a workspace folder. */
  listFolder(workspaceId: string, folder: string): Promise<string[]>;
  desktop: boolean;
  htmlOpenWith(): string;
  openInSystemApp(workspaceId: string, path: string, silent?: boolean): Promise<boolean>;
  revealFolder(workspaceId: string, folder: string): void;
  /** The folder browser: while on, a folder of the path opens in the folder cards. */
  folderBrowser?: { enabled(): boolean; browse(workspaceId: string, folder: string): void };
  copy(text: string): Promise<void>;
  toast(message: string, kind?: 'info' | 'success' | 'error'): void;
  /** The Word reader, once its module is installed. */
  word?(): WordReader | null;
}

/** What the viewer needs of the Word reader: a rendered preview and a Markdown copy. */
export interface WordReader {
  renderDocxPreview(container: HTMLElement, blob: Blob, options?: { closed?(): boolean; name?: string }): Promise<boolean>;
  convertDocxAttachment(path: string): Promise<string | null>;
}

interface Shown {
  docId: string;
  workspaceId: string;
  path: string;
}

export class AttachmentViewer {
  readonly element: HTMLElement;
  private readonly head: HTMLElement;
  private readonly body: HTMLElement;
  private readonly urls = new Map<string, string>();
  private shown: Shown | null = null;
  private token = 0;

  constructor(private readonly host: ViewerHost) {
    const doc = host.document;
    this.element = doc.createElement('div');
    this.element.className = 'attachment-viewer';
    this.element.hidden = true;
    this.head = doc.createElement('div');
    this.head.className = 'attachment-head';
    this.body = doc.createElement('div');
    this.body.className = 'attachment-body';
    this.element.append(this.head, this.body);
  }

  get shownDocId(): string | null {
    return this.shown?.docId ?? null;
  }

  hide(): void {
    this.element.hidden = true;
    this.shown = null;
    this.token++;
  }

  /** Forgets a closed tab's blob URL. */
  forget(docId: string): void {
    const url = this.urls.get(docId);
    if (url) URL.revokeObjectURL(url);
    this.urls.delete(docId);
  }

  async show(docId: string, workspaceId: string, path: string): Promise<void> {
    const token = ++this.token;
    this.shown = { docId, workspaceId, path };
    this.element.hidden = false;
    this.head.replaceChildren();
    this.body.replaceChildren(this.note(pairText('正在读取…', 'Reading…')));
    let blob: Blob | null = null;
    try {
      blob = await this.host.readBlob(workspaceId, path);
    } catch {
      blob = null;
    }
    if (token !== this.token) return;
    this.renderHead(workspaceId, path, blob);
    if (!blob) {
      this.body.replaceChildren(this.note(uiText('attachment.missing', "This attachment can't be read.")));
      return;
    }
    const ext = extOf(path);
    const typed = new Blob([blob], { type: MIME[ext] ?? (blob.type || 'application/octet-stream') });
    this.forget(docId);
    const url = URL.createObjectURL(typed);
    this.urls.set(docId, url);
    await this.renderBody(token, attachmentKind(path), typed, url);
  }

  private note(text: string): HTMLElement {
    const p = this.host.document.createElement('p');
    p.className = 'attachment-note';
    p.textContent = text;
    return p;
  }

  private button(label: string, run: () => unknown, className = 'attachment-action'): HTMLButtonElement {
    const button = this.host.document.createElement('button');
    button.type = 'button';
    button.className = className;
    button.textContent = label;
    button.addEventListener('click', () => void run());
    return button;
  }

  private systemButton(label = pairText('用系统应用打开', 'Open with system app')): HTMLButtonElement | null {
    const shown = this.shown;
    if (!this.host.desktop || !shown) return null;
    return this.button(label, () => this.host.openInSystemApp(shown.workspaceId, shown.path));
  }

  private renderHead(workspaceId: string, path: string, blob: Blob | null): void {
    const doc = this.host.document;
    const name = doc.createElement('span');
    name.className = 'attachment-name';
    name.textContent = baseName(path);
    const crumbs = doc.createElement('span');
    crumbs.className = 'attachment-crumbs';
    const folder = parentPath(path);
    const browser = this.host.folderBrowser?.enabled() === true ? this.host.folderBrowser : null;
    const openFolder = (target: string) => (browser ? browser.browse(workspaceId, target) : this.host.revealFolder(workspaceId, target));
    let walked = '';
    for (const part of folder ? folder.split('/') : []) {
      walked = walked ? `${walked}/${part}` : part;
      const target = walked;
      const crumb = this.button(part, () => openFolder(target), 'attachment-crumb');
      crumb.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        this.host.revealFolder(workspaceId, target);
      });
      crumbs.append(crumb, ' / ');
    }
    this.head.replaceChildren(crumbs, name);
    if (browser) this.head.append(this.button(pairText('返回浏览视图', 'Back to browser'), () => browser.browse(workspaceId, folder), 'attachment-action attachment-back'));
    const kind = attachmentKind(path);
    if (blob && ['docx', 'html', 'sheet', 'delimited', 'office'].includes(kind)) {
      const size = doc.createElement('span');
      size.className = 'attachment-size';
      size.textContent = formatSize(blob.size);
      this.head.append(size);
    }
  }

  private async renderBody(token: number, kind: AttachmentKind, blob: Blob, url: string): Promise<void> {
    const doc = this.host.document;
    switch (kind) {
      case 'image':
        return this.renderImage(token, url);
      case 'pdf': {
        const frame = doc.createElement('iframe');
        frame.className = 'attachment-frame';
        frame.src = url;
        this.body.replaceChildren(frame);
        return;
      }
      case 'html':
        return this.renderHtml(token, blob);
      case 'sheet':
      case 'delimited':
        return this.renderSheet(token, kind, blob);
      default: {
        const word = kind === 'docx' ? this.host.word?.() : null;
        if (word) return this.renderWord(token, word, blob);
        const card = doc.createElement('div');
        card.className = 'attachment-card';
        card.append(this.note(pairText('这个格式暂不支持预览，可以用系统应用打开。', "Preview isn't available for this format. Open it with the system app.")));
        const action = this.systemButton();
        if (action) card.append(action);
        else {
          const link = doc.createElement('a');
          link.className = 'attachment-action';
          link.href = url;
          link.download = baseName(this.shown?.path ?? 'file');
          link.textContent = pairText('下载', 'Download');
          card.append(link);
        }
        this.body.replaceChildren(card);
      }
    }
  }

  private async renderWord(token: number, word: WordReader, blob: Blob): Promise<void> {
    const doc = this.host.document;
    const path = this.shown?.path ?? '';
    const tools = doc.createElement('div');
    tools.className = 'attachment-tools';
    tools.append(this.button(pairText('转换为 Markdown', 'Convert to Markdown'), () => word.convertDocxAttachment(path)));
    const system = this.systemButton();
    if (system) tools.append(system);
    const preview = doc.createElement('div');
    preview.className = 'attachment-docx';
    this.body.replaceChildren(tools, preview);
    // The reader shows its own progress and failure texts in the preview.
    await word.renderDocxPreview(preview, blob, { closed: () => token !== this.token, name: path.replace(/^.*\//, '') });
  }

  private async renderHtml(token: number, blob: Blob): Promise<void> {
    const shown = this.shown!;
    const action = this.systemButton(pairText('用系统默认程序打开', 'Open with system app'));
    if (action) this.head.append(action);
    if (this.host.desktop && this.host.htmlOpenWith() === 'system') {
      await this.host.openInSystemApp(shown.workspaceId, shown.path, true);
    }
    if (blob.size > HTML_LIMIT) {
      this.body.replaceChildren(this.note(pairText('文件超过 5 MB，暂不预览；可以用系统应用打开。', 'The file is over 5 MB and is not previewed; open it with the system app.')));
      return;
    }
    const html = await blob.text();
    if (token !== this.token) return;
    const frame = this.host.document.createElement('iframe');
    frame.className = 'attachment-frame attachment-html';
    // No allow-scripts and no allow-same-origin: the preview can neither run code nor reach the page.
    frame.setAttribute('sandbox', '');
    frame.setAttribute('referrerpolicy', 'no-referrer');
    frame.srcdoc = sanitizeHtmlPreview(html);
    this.body.replaceChildren(frame);
  }

  private async renderSheet(token: number, kind: 'sheet' | 'delimited', blob: Blob): Promise<void> {
    if (blob.size > (kind === 'sheet' ? WORKBOOK_LIMIT : CSV_LIMIT)) {
      const limit = kind === 'sheet' ? '20 MB' : '5 MB';
      this.body.replaceChildren(this.note(pairText(`文件超过 ${limit}，暂不预览；可以用系统应用打开。`, `The file is over ${limit} and is not previewed; open it with the system app.`)));
      const action = this.systemButton();
      if (action) this.body.append(action);
      return;
    }
    let rows: Rows;
    try {
      rows = kind === 'sheet' ? ((await parseWorkbook(await blob.arrayBuffer()))[0]?.rows ?? []) : await parseDelimited(await blob.text(), extOf(this.shown?.path ?? '') === 'tsv');
    } catch (error) {
      if (token !== this.token) return;
      this.body.replaceChildren(this.note(pairText('无法读取这个表格。', "This spreadsheet can't be read.")));
      console.warn('[attachment] sheet', error);
      return;
    }
    if (token !== this.token) return;
    const doc = this.host.document;
    const table = doc.createElement('table');
    table.className = 'attachment-table';
    for (const row of rows) {
      const tr = doc.createElement('tr');
      for (const cell of row) {
        const td = doc.createElement('td');
        td.textContent = cell;
        tr.append(td);
      }
      table.append(tr);
    }
    const wrap = doc.createElement('div');
    wrap.className = 'attachment-table-wrap';
    wrap.append(table);
    wrap.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      this.sheetMenu(rows, event.clientX, event.clientY);
    });
    this.body.replaceChildren(wrap);
    const action = this.systemButton();
    if (action) this.head.append(action);
  }

  private sheetMenu(rows: Rows, x: number, y: number): void {
    const doc = this.host.document;
    doc.querySelector('.attachment-menu')?.remove();
    const menu = doc.createElement('div');
    menu.className = 'attachment-menu';
    menu.style.left = `${x}px`;
    menu.style.top = `${y}px`;
    const copy = (text: string) => {
      menu.remove();
      void this.host.copy(text).then(
        () => this.host.toast(pairText('已复制', 'Copied'), 'success'),
        () => this.host.toast(pairText('复制失败', 'Could not copy'), 'error'),
      );
    };
    menu.append(
      this.button(pairText('复制选中内容', 'Copy selection'), () => copy(doc.getSelection()?.toString() ?? ''), 'attachment-menu-item'),
      this.button(pairText('复制整表为 Markdown', 'Copy table as Markdown'), () => copy(rowsToMarkdown(rows)), 'attachment-menu-item'),
      this.button(pairText('复制整表（制表符分隔）', 'Copy table (tab-separated)'), () => copy(rowsToTsv(rows)), 'attachment-menu-item'),
    );
    doc.body.append(menu);
    const away = (event: Event) => {
      if (event.target instanceof Node && menu.contains(event.target)) return;
      menu.remove();
      doc.removeEventListener('mousedown', away, true);
    };
    doc.addEventListener('mousedown', away, true);
  }

  private async renderImage(token: number, url: string): Promise<void> {
    const shown = this.shown!;
    const doc = this.host.document;
    const img = doc.createElement('img');
    img.className = 'attachment-image';
    img.src = url;
    img.alt = baseName(shown.path);
    this.body.replaceChildren(img);
    const folder = parentPath(shown.path);
    const names = await this.host.listFolder(shown.workspaceId, folder).catch(() => [] as string[]);
    if (token !== this.token) return;
    const page = imagePage(names, baseName(shown.path));
    if (page.images.length < 2 || page.index < 0) return;
    const at = (name: string) => (folder ? `${folder}/${name}` : name);
    const go = (step: number) => {
      const next = page.images[(page.index + step + page.images.length) % page.images.length]!;
      void this.show(shown.docId, shown.workspaceId, at(next));
    };
    const pager = doc.createElement('div');
    pager.className = 'attachment-pager';
    const count = doc.createElement('span');
    count.className = 'attachment-count';
    count.textContent = `${page.index + 1} / ${page.images.length}`;
    pager.append(this.button(pairText('上一张', 'Previous image'), () => go(-1)), count, this.button(pairText('下一张', 'Next image'), () => go(1)));
    this.body.append(pager);
    let start: { x: number; y: number } | null = null;
    img.addEventListener('pointerdown', (event) => (start = { x: event.clientX, y: event.clientY }));
    img.addEventListener('pointerup', (event) => {
      if (!start) return;
      const dx = event.clientX - start.x;
      const dy = event.clientY - start.y;
      start = null;
      if (Math.abs(dx) >= 60 && Math.abs(dx) >= 1.2 * Math.abs(dy)) go(dx < 0 ? 1 : -1);
    });
  }
}
