// The table preview dialog: a full, read-only copy of a table with a button
// that copies it as tab-separated text and a styled HTML table.

import { pairText } from '../../i18n/texts';
import { openDialog } from '../../commands';
import type { TableController } from './widget';

const CELL_STYLE = 'border:1px solid #d8dce1;padding:6px 10px;';
const MIN_TABLE_WIDTH = 176;

/** The rows as tab-separated text, whitespace runs in a cell collapsed to one space. */
export function tableTsv(table: HTMLTableElement): string {
  return [...table.querySelectorAll('tr')]
    .map((tr) => [...tr.querySelectorAll('th, td')].map((cell) => (cell.textContent ?? '').replace(/\s+/g, ' ').trim()).join('\t'))
    .join('\n');
}

/** An HTML table with inline styles that other programs paste as a table. */
export function styledTableHtml(table: HTMLTableElement, widths: number[], totalWidth: number): string {
  const escape = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const cols = widths.map((w) => `<col style="width:${w.toFixed(2)}px">`).join('');
  const rows = [...table.querySelectorAll('tr')].map((tr) => {
    const cells = [...tr.querySelectorAll('th, td')].map((cell) => {
      const head = cell.tagName === 'TH';
      const style = CELL_STYLE + (head ? 'background:#f4f6f8;font-weight:bold;' : '') + (cell as HTMLElement).style.cssText;
      const tag = head ? 'th' : 'td';
      return `<${tag} style="${style}">${escape(cell.textContent ?? '')}</${tag}>`;
    });
    return `<tr>${cells.join('')}</tr>`;
  });
  const width = Math.max(MIN_TABLE_WIDTH, Math.round(totalWidth));
  return (
    `<table style="border-collapse:collapse;table-layout:fixed;width:${width}px;background:#fff;` +
    `font:13px system-ui,-apple-system,sans-serif;">${cols ? `<colgroup>${cols}</colgroup>` : ''}${rows.join('')}</table>`
  );
}

/** A PNG of the styled table, drawn off screen; null when it cannot be drawn. */
async function tablePng(html: string): Promise<Blob | null> {
  const { toBlob } = await import('html-to-image');
  const holder = document.createElement('div');
  holder.style.cssText = 'position:fixed;left:-10000px;top:0;background:#fff;padding:0;';
  holder.innerHTML = html;
  document.body.append(holder);
  try {
    return await toBlob(holder.firstElementChild as HTMLElement, { backgroundColor: '#fff', pixelRatio: 2 });
  } finally {
    holder.remove();
  }
}

async function copyTable(table: HTMLTableElement, notify: (message: string) => void): Promise<void> {
  const widths = [...table.querySelectorAll('tr:first-child > *')].map((c) => c.getBoundingClientRect().width);
  const text = tableTsv(table);
  const html = styledTableHtml(table, widths, table.getBoundingClientRect().width);
  const clipboard = globalThis.navigator?.clipboard;
  try {
    if (typeof ClipboardItem === 'undefined' || !clipboard?.write) throw new Error('no rich clipboard');
    const items: Record<string, Blob> = {
      'text/plain': new Blob([text], { type: 'text/plain' }),
      'text/html': new Blob([html], { type: 'text/html' }),
    };
    const png = await tablePng(html).catch(() => null);
    if (png) items['image/png'] = png;
    await clipboard.write([new ClipboardItem(items)]);
    notify(pairText('表格已复制，可直接粘贴为图片或表格', 'Table copied as image or table'));
  } catch {
    try {
      await clipboard?.writeText(text);
      notify(pairText('已复制表格文本', 'Table text copied'));
    } catch {
      notify(pairText('无法访问剪贴板', 'Cannot access the clipboard'));
    }
  }
}

/** Shows the preview dialog for a table. */
export async function openTablePreview(controller: TableController, notify: (message: string) => void, doc: Document = document): Promise<void> {
  const scroll = doc.createElement('div');
  scroll.className = 'table-preview-scroll';
  const table = controller.fullTableClone();
  table.classList.add('table-preview-table');
  scroll.append(table);
  const overflow = () => {
    scroll.classList.toggle('is-overflow-left', scroll.scrollLeft > 1);
    scroll.classList.toggle('is-overflow-right', scroll.scrollWidth - scroll.clientWidth - scroll.scrollLeft > 1);
  };
  scroll.addEventListener('scroll', overflow, { passive: true });
  requestAnimationFrame(overflow);
  const choice = await openDialog(doc, {
    title: pairText('表格预览', 'Table preview'),
    body: scroll,
    className: 'table-preview-dialog',
    buttons: [
      { label: pairText('复制表格', 'Copy table'), value: 'copy', primary: true },
      { label: pairText('关闭', 'Close'), value: 'close' },
    ],
  });
  if (choice === 'copy') {
    // The dialog is gone: measure a detached copy in the page for the widths.
    doc.body.append(scroll);
    scroll.style.cssText = 'position:fixed;left:-10000px;top:0;';
    try {
      await copyTable(table, notify);
    } finally {
      scroll.remove();
    }
  }
}
