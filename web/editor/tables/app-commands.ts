// The application's table and property commands: table preview, the global
// wide-table setting and adding a property to the active note.

import type { EditorView } from '@codemirror/view';
import { pairText } from '../../i18n/texts';
import { refreshEffect } from '../live-preview/reveal';
import { addPropertyToDocument, focusAddPropertyForm } from '../properties';
import { FrontmatterEditError } from '../properties/frontmatter-edit';
import type { MenuItem } from '../../ui/menu';
import { tableMenuItems } from './menu';
import { openTablePreview } from './preview';
import { tableControllerOf, type TableController } from './widget';

const OVERFLOW_TOAST_MS = 2200;

export interface TableCommandHost {
  activeView(): EditorView | null;
  prefs: { tableOverflow: string; tableOverflowExplicit?: boolean; propertiesCollapsed: boolean; propertiesHidden: boolean };
  savePrefs(): void;
  root: HTMLElement;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
  /** Opens a popup menu at a point. */
  openMenu?(items: MenuItem[], at: { x: number; y: number }): void;
}

/** The table the command acts on: the one holding the focus, else the first shown in the view. */
export function activeTable(view: EditorView | null): TableController | null {
  if (!view) return null;
  const focused = tableControllerOf(view.dom.ownerDocument.activeElement);
  if (focused && view.dom.contains(focused.wrap)) return focused;
  return tableControllerOf(view.dom.querySelector('.md-table-wrap'));
}

export function setTableOverflow(host: TableCommandHost, mode: 'scroll' | 'wrap'): void {
  host.prefs.tableOverflow = mode;
  host.prefs.tableOverflowExplicit = true;
  host.savePrefs();
  host.root.classList.toggle('velk-table-fit', mode === 'wrap');
  host.toast(
    mode === 'wrap'
      ? pairText('所有表格已改为适应正文宽度', 'All tables now wrap to fit')
      : pairText('所有表格已改为按内容横向滚动', 'All tables now scroll by content'),
    { kind: 'success', timeout: OVERFLOW_TOAST_MS },
  );
}

export function installTableCommands(registry: { setAction(id: string, run: () => unknown): boolean }, host: TableCommandHost): void {
  const notify = (message: string) => host.toast(message, { kind: 'success' });
  registry.setAction('table.preview', () => {
    const table = activeTable(host.activeView());
    if (table) void openTablePreview(table, notify);
  });
  registry.setAction('table.overflow.scroll', () => setTableOverflow(host, 'scroll'));
  registry.setAction('table.overflow.wrap', () => setTableOverflow(host, 'wrap'));
  registry.setAction('file.addProperty', async () => {
    const view = host.activeView();
    if (!view) return;
    if (host.prefs.propertiesCollapsed) {
      host.prefs.propertiesCollapsed = false;
      host.savePrefs();
      view.dispatch({ effects: refreshEffect.of(null) });
    }
    if (await focusAddPropertyForm(view)) return;
    try {
      addPropertyToDocument(view);
    } catch (error) {
      if (!(error instanceof FrontmatterEditError)) throw error;
      host.toast(error.message, { kind: 'error' });
    }
  });
  // The table's own context menu.
  globalThis.document?.addEventListener('contextmenu', (event) => {
    const target = event.target as Element | null;
    const table = tableControllerOf(target);
    if (!table || !host.openMenu) return;
    event.preventDefault();
    event.stopPropagation();
    const pos = table.posOf(target);
    if (pos && !table.readOnly) {
      const inRange = table.range && pos.row >= table.range.r1 && pos.row <= table.range.r2 && pos.col >= table.range.c1 && pos.col <= table.range.c2;
      if (!inRange) table.clearRange();
      table.setPosition(pos.row, pos.col);
    }
    const inText = !!pos && (document.getSelection()?.toString() ?? '') !== '';
    host.openMenu(
      tableMenuItems(table, { preview: (t) => void openTablePreview(t, notify), overflow: () => host.prefs.tableOverflow, setOverflow: (mode) => setTableOverflow(host, mode) }, inText),
      { x: event.clientX, y: event.clientY },
    );
  }, true);
  // A widget's preview button asks for the dialog with its controller.
  globalThis.addEventListener?.('velk:table-preview', (event) => {
    const controller = (event as CustomEvent<TableController>).detail;
    if (controller && typeof controller.fullTableClone === 'function') void openTablePreview(controller, notify);
  });
}
