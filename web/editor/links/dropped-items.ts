// Links for file-tree items dropped on a note: wiki or Markdown form by the link format,
// paths relative to the note's folder.
import { EditorSelection, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { baseName, isImagePath, isNotePath, parentPath, relativePath } from '../../workspace';
import { wikiLinkProvider, type WikiLinkProvider } from './provider';

export const ITEM_FLAVOUR = 'application/x-velk-item';

export interface DroppedTreeItem {
  path: string;
  kind: string;
  name: string;
}

/** The dragged items: a list, or one item; anything malformed is left out. */
export function parseDroppedItems(raw: string): DroppedTreeItem[] {
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  const list = Array.isArray(value) ? value : [value];
  return list.filter((item): item is DroppedTreeItem => {
    const i = item as Partial<DroppedTreeItem> | null;
    return !!i && typeof i === 'object' && typeof i.path === 'string' && typeof i.kind === 'string' && typeof i.name === 'string';
  });
}

const markdownPath = (path: string) => path.replace(/ /g, '%20').replace(/\(/g, '%28').replace(/\)/g, '%29');
const escapeText = (text: string) => text.replace(/[[\]\\]/g, (c) => `\\${c}`);
const withoutMd = (path: string) => path.replace(/\.md$/i, '');

export interface LinkContext {
  notePath: string;
  format: 'markdown' | 'wikilink';
  /** Whether a file name occurs once in the workspace. */
  uniqueName(name: string): boolean;
}

/** The link text for a dropped item; null for folders. */
export function linkForDroppedItem(item: DroppedTreeItem, context: LinkContext): string | null {
  if (item.kind === 'folder' || item.kind === 'directory') return null;
  const folder = parentPath(context.notePath);
  const relative = relativePath(folder, item.path);
  const name = baseName(item.path);
  const wikiName = context.uniqueName(name) ? name : relative;
  if (isImagePath(item.path)) return context.format === 'wikilink' ? `![[${wikiName}]]` : `![](${markdownPath(relative)})`;
  if (isNotePath(item.path)) {
    if (context.format === 'markdown') return `[${escapeText(withoutMd(name))}](${markdownPath(relative)})`;
    const inside = folder === '' || item.path.startsWith(`${folder}/`);
    return `[[${withoutMd(inside ? relative : item.path)}]]`;
  }
  return context.format === 'wikilink' ? `[[${wikiName}]]` : `[${escapeText(name)}](${markdownPath(relative)})`;
}

function uniqueName(provider: WikiLinkProvider | null, name: string): boolean {
  if (!provider) return true;
  const lower = name.toLowerCase();
  return [...provider.files(), ...provider.attachments()].filter((f) => f.basename.toLowerCase() === lower).length <= 1;
}

/** Drops of file-tree items insert a link at the drop position (folders insert nothing). */
export const itemDrops: Extension = EditorView.domEventHandlers({
  drop(event, view) {
    const raw = event.dataTransfer?.getData(ITEM_FLAVOUR);
    if (!raw) return false;
    event.preventDefault();
    const item = parseDroppedItems(raw).find((i) => i.kind !== 'folder' && i.kind !== 'directory');
    const provider = wikiLinkProvider(view.state);
    if (!item || view.state.readOnly) return true;
    const link = linkForDroppedItem(item, {
      notePath: provider?.sourcePath() ?? '', format: provider?.linkFormat() ?? 'markdown', uniqueName: (name) => uniqueName(provider, name),
    });
    if (!link) return true;
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.head;
    view.dispatch({ changes: { from: pos, insert: link }, selection: EditorSelection.cursor(pos + link.length), userEvent: 'input.drop', scrollIntoView: true });
    view.focus();
    return true;
  },
});
