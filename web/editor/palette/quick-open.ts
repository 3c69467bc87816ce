// Quick open: open documents, then the current workspace's files, then recent
// files not listed yet; notes before every other file.

import { pairText, shortcutLabel } from '../../i18n/texts';
import type { TreeNode } from '../../workspace';
import { openPalette, type PaletteHandle } from './palette';
import type { PaletteItem } from './ranking';

export interface QuickOpenEntry {
  /** Identifies the file across the three lists (a location key). */
  key: string;
  name: string;
  detail: string;
  open(): unknown;
}

export interface QuickOpenSources {
  openDocuments(): readonly QuickOpenEntry[];
  workspaceFiles(): Promise<readonly QuickOpenEntry[]> | readonly QuickOpenEntry[];
  recentFiles(): readonly QuickOpenEntry[];
}

const NOTE = /\.(md|markdown|mdown|mkd|txt)$/i;
const OPENABLE = /\.(md|markdown|mdown|mkd|txt|png|jpe?g|gif|webp|svg|bmp|avif|docx?|xlsx?|pptx?|odt|ods|odp|pdf|html?)$/i;

/** Markdown notes and untitled documents (names without an extension). */
export function isNoteName(name: string): boolean {
  return NOTE.test(name) || !/\.[^./]+$/.test(name);
}

/** Whether quick open lists a workspace file of this name. */
export function quickOpenLists(name: string): boolean {
  return OPENABLE.test(name);
}

/** The files of a workspace tree that quick open lists, in tree order; detail: parent folder or the workspace name. */
export function treeFiles(root: TreeNode, workspaceName: string, open: (path: string) => unknown, key: (path: string) => string): QuickOpenEntry[] {
  const out: QuickOpenEntry[] = [];
  const walk = (node: TreeNode) => {
    if (node.kind === 'file') {
      if (!quickOpenLists(node.name)) return;
      const slash = node.path.lastIndexOf('/');
      out.push({ key: key(node.path), name: node.name, detail: slash > 0 ? node.path.slice(0, slash) : workspaceName, open: () => open(node.path) });
      return;
    }
    for (const child of node.children ?? []) walk(child);
  };
  walk(root);
  return out;
}

/** Merges the three lists without repeats, notes first; each group keeps the list order. */
export function quickOpenItems(lists: readonly (readonly QuickOpenEntry[])[]): PaletteItem[] {
  const seen = new Set<string>();
  const notes: PaletteItem[] = [];
  const others: PaletteItem[] = [];
  for (const list of lists) {
    for (const entry of list) {
      if (seen.has(entry.key)) continue;
      seen.add(entry.key);
      (isNoteName(entry.name) ? notes : others).push({ label: entry.name, detail: entry.detail, icon: 'file-text', run: () => entry.open() });
    }
  }
  return [...notes, ...others];
}

export function openQuickOpen(sources: QuickOpenSources, options: { mobile: boolean; paletteKey: string; apple?: boolean; doc?: Document }): PaletteHandle {
  const key = shortcutLabel(options.paletteKey, options.apple);
  const footer = options.mobile
    ? pairText('输入文件名', 'Type a file name')
    : pairText(`输入文件名；${key} 打开命令面板`, `Type a file name; ${key} opens the command palette`);
  return openPalette(pairText('按文件名打开', 'Open a file by name'), async () => {
    let files: readonly QuickOpenEntry[] = [];
    try {
      files = await sources.workspaceFiles();
    } catch (error) {
      console.warn('[quick-open] workspace files', error);
    }
    return quickOpenItems([sources.openDocuments(), files, sources.recentFiles()]);
  }, { footer, doc: options.doc });
}
