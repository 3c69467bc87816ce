// Opens the editor's context menus: on a callout header the callout menu, in
// the text the text menu, in the editor pane outside the text the pane menu.
// Widgets with menus of their own and the editor's panels keep their events.

import { EditorView } from '@codemirror/view';
import type { MenuItem } from '../../commands';
import { imageMenuForTarget } from '../images/image-menus';
import { diagramContextItems } from './diagram';
import { calloutContextItems, contextMenuItems, paneContextMenuItems, type EditorMenuHost } from './menus';

export interface ContextMenuHost extends EditorMenuHost {
  openMenu(items: MenuItem[], at: { x: number; y: number }, options?: { hideShortcuts?: boolean }): void;
  /** Touch devices without a fine pointer open no menu. */
  coarseOnly?(): boolean;
  /** Items plugins add to the text menu, given whether text is selected. */
  pluginItems?(hasSelection: boolean): MenuItem[];
}

/** Elements whose menus belong to someone else: widgets with their own menus, fields, the find panel. */
const OWN_MENUS = '.md-plugin-wrap, .md-table, .cm-panels, input, textarea, select, [contenteditable="true"]:not(.cm-content)';

/** The items a right-click at `target` (client point x, y) opens, or null to leave the event alone. */
export function menuForEvent(target: Element, x: number, y: number, host: EditorMenuHost): MenuItem[] | null {
  if (target.closest(OWN_MENUS)) return null;
  const editorElement = target.closest('.cm-editor');
  const view = editorElement ? EditorView.findFromDOM(editorElement as HTMLElement) : null;
  if (view && view.contentDOM.contains(target)) {
    const image = imageMenuForTarget(view, target, (text) => void navigator.clipboard?.writeText(text).catch(() => undefined));
    if (image) return image;
  }
  const diagram = target.closest<HTMLElement>('.md-diagram');
  if (diagram) return view ? diagramContextItems(view, diagram, host) : null;
  if (!view) {
    const pane = target.closest('.editor-pane');
    const paneView = pane?.querySelector<HTMLElement>('.cm-editor');
    const found = paneView ? EditorView.findFromDOM(paneView) : null;
    return found ? paneContextMenuItems(found, host) : null;
  }
  if (!view.contentDOM.contains(target)) return paneContextMenuItems(view, host);
  const pos = view.posAtCoords({ x, y }) ?? posOfLine(view, target);
  if (pos === null) return paneContextMenuItems(view, host);
  return calloutContextItems(view, host, pos) ?? contextMenuItems(view, host, pos);
}

function posOfLine(view: EditorView, target: Element): number | null {
  const line = target.closest('.cm-line');
  if (!line) return null;
  try {
    return view.state.doc.lineAt(view.posAtDOM(line, 0)).from;
  } catch {
    return null;
  }
}

/** Listens for right-clicks inside `root` (the work area). */
export function bindEditorContextMenus(root: HTMLElement, host: ContextMenuHost): () => void {
  const onMenu = (event: MouseEvent) => {
    if (event.defaultPrevented || !(event.target instanceof Element)) return;
    if (host.coarseOnly?.()) return;
    let items = menuForEvent(event.target, event.clientX, event.clientY, host);
    if (!items) return;
    const content = event.target.closest('.cm-content');
    const view = content ? EditorView.findFromDOM(content as HTMLElement) : null;
    const extra = view && host.pluginItems ? host.pluginItems(!view.state.selection.main.empty) : [];
    if (extra.length) items = [...items, { separator: true }, ...extra];
    event.preventDefault();
    host.openMenu(items, { x: event.clientX, y: event.clientY }, { hideShortcuts: event.target.closest('.md-diagram') !== null });
  };
  root.addEventListener('contextmenu', onMenu);
  return () => root.removeEventListener('contextmenu', onMenu);
}
