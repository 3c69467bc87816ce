// The entries of the phone notes list for each source, until the index supplies rows: a folder's
// sub-folders and files from the tree, tag, recent and favourite notes, search results over the
// notes' texts; the notes' previews read a few at a time and the thumbnails' object addresses.
import { pairText, type TextPair } from '../i18n/texts';
import { baseName, parentPath, stemOf } from '../workspace';
import type { TreeNode, Workspace } from '../workspace';
import { cardDate, LIST_TEXTS } from './list-rules';
import {
  filesByPath, folderAt, folderEntries, imageCandidates, isImageName, listQuery, markTerms, matchingBlock, noteMatches, notePreview,
  type NotePreview,
} from './list-source';
import type { ListState } from './list-state';
import type { NoteCard } from './notes-list';

export const THUMB_CACHE = 100;
const PREVIEW_BATCH = 8;
const PREVIEW_BYTES = 4096;

const TEXTS = {
  recent: { zh: '最近', en: 'Recent' },
  favorites: { zh: '收藏', en: 'Favourites' },
  emptyFolder: { zh: '这个文件夹还没有笔记。', en: 'No notes in this folder yet.' },
  emptyTag: { zh: '没有带这个标签的笔记。', en: 'No notes with this tag.' },
  emptyRecent: { zh: '还没有最近打开的笔记。', en: 'No recent notes yet.' },
  emptyFavorites: { zh: '还没有收藏的笔记。', en: 'No favourite notes yet.' },
} as const satisfies Record<string, TextPair>;

export interface PlacedItem {
  workspaceId: string;
  path: string;
}

export interface EntriesHost {
  workspace(): Workspace | null;
  workspaceById(id: string): Workspace | null;
  workspaceName(workspace: Workspace): string;
  tagPaths(tag: string): string[];
  recent(): PlacedItem[];
  favorites(): PlacedItem[];
  /** An object address for an image blob (thumbnails). */
  objectUrl?(blob: Blob): string;
  revokeUrl?(url: string): void;
}

export interface ListEntriesShown {
  crumbs: string[];
  folders: TreeNode[];
  cards: NoteCard[];
  empty: string;
  marks: string[];
  /** Search results counted, or null outside a search with terms. */
  count: number | null;
  /** The listed folder no longer exists: the root is listed (and `state.dir` cleared). */
  dirGone: boolean;
}

export class ListEntries {
  private readonly previews = new Map<string, { mtime: number; preview: NotePreview }>();
  private readonly thumbs = new Map<string, string>();

  constructor(private readonly host: EntriesHost) {}

  /** The entries of a list state; null when `current` turned false meanwhile. `scope` narrows a search to a folder. */
  async build(workspace: Workspace, state: ListState, scope: string, current: () => boolean): Promise<ListEntriesShown | null> {
    const tree = await workspace.tree();
    if (!current()) return null;
    const files = filesByPath(tree);
    const shown: ListEntriesShown = {
      crumbs: [this.host.workspaceName(workspace)], folders: [], cards: [], empty: pairText(TEXTS.emptyFolder), marks: [], count: null, dirGone: false,
    };
    if (state.source === 'folder') {
      let folder = folderAt(tree, state.dir);
      // A remembered folder that is gone (renamed, deleted elsewhere) lists the root instead.
      if (!folder) {
        shown.dirGone = state.dir !== '';
        state.dir = '';
        folder = tree;
      }
      if (!folder.children && workspace.loadChildren) folder = { ...folder, children: await workspace.loadChildren(folder.path) };
      const entries = folderEntries(folder);
      shown.folders = entries.folders;
      shown.cards = entries.files.map((node) => this.card(workspace, node));
      shown.crumbs.push(...state.dir.split('/').filter(Boolean));
    } else if (state.source === 'tag') {
      shown.cards = this.host.tagPaths(state.tag).map((path) => files.get(path)).filter((n): n is TreeNode => !!n).map((node) => this.card(workspace, node));
      shown.crumbs = [`#${state.tag}`];
      shown.empty = pairText(TEXTS.emptyTag);
    } else if (state.source === 'recent' || state.source === 'favorites') {
      const recent = state.source === 'recent';
      shown.cards = await this.placedCards(recent ? this.host.recent() : this.host.favorites(), workspace, files);
      shown.crumbs = [pairText(recent ? TEXTS.recent : TEXTS.favorites)];
      shown.empty = pairText(recent ? TEXTS.emptyRecent : TEXTS.emptyFavorites);
    } else {
      shown.crumbs = [pairText(LIST_TEXTS.search)];
      shown.empty = pairText(LIST_TEXTS.noMatches);
      const alternatives = listQuery(state.query);
      if (!alternatives) return shown;
      shown.marks = markTerms(alternatives);
      const texts = await workspace.readAllTexts();
      if (!current()) return null;
      for (const [path, text] of texts) {
        const node = files.get(path);
        if (!node || (scope && !path.startsWith(`${scope}/`)) || !noteMatches(node.name, text, alternatives)) continue;
        const card = this.card(workspace, node, notePreview(text));
        card.excerpt = matchingBlock(text, shown.marks) || card.excerpt;
        shown.cards.push(card);
      }
      shown.count = shown.cards.length;
    }
    return shown;
  }

  private async placedCards(items: PlacedItem[], current: Workspace, files: Map<string, TreeNode>): Promise<NoteCard[]> {
    const cards: NoteCard[] = [];
    for (const item of items) {
      if (item.workspaceId === current.id) {
        const node = files.get(item.path);
        if (node) cards.push(this.card(current, node));
        continue;
      }
      const other = this.host.workspaceById(item.workspaceId);
      if (!other) continue;
      const stat = await other.stat(item.path).catch(() => null);
      if (!stat) continue;
      const node: TreeNode = { name: baseName(item.path), path: item.path, kind: 'file', mtime: stat.mtime ?? 0 };
      const card = this.card(other, node);
      card.workspaceId = other.id;
      const folder = parentPath(item.path);
      card.folderLabel = folder ? `${this.host.workspaceName(other)} / ${folder}` : this.host.workspaceName(other);
      cards.push(card);
    }
    return cards;
  }

  private card(workspace: Workspace, node: TreeNode, preview?: NotePreview): NoteCard {
    const date = cardDate(node.name, node.ctime, node.mtime);
    const known = preview ?? this.previews.get(previewKey(workspace, node.path))?.preview;
    const card: NoteCard = {
      path: node.path,
      name: node.name,
      ...date,
      mtime: node.mtime ?? 0,
      title: known?.title || stemOf(node.name),
      excerpt: known?.excerpt ?? '',
      folderLabel: parentPath(node.path),
    };
    if (isImageName(node.name)) card.thumb = node.path;
    else if (known?.image) card.thumb = known.image;
    return card;
  }

  /** Reads the previews the cards lack, a few at a time, and fills them in; true when any changed. */
  async fillPreviews(workspace: Workspace, cards: NoteCard[], current: () => boolean): Promise<boolean> {
    const wanted = cards.filter((card) => !card.workspaceId && !isImageName(card.name) && this.previews.get(previewKey(workspace, card.path))?.mtime !== card.mtime);
    if (!wanted.length) return false;
    for (let at = 0; at < wanted.length; at += PREVIEW_BATCH) {
      await Promise.all(wanted.slice(at, at + PREVIEW_BATCH).map(async (card) => {
        const text = await (workspace.readTextSlice ? workspace.readTextSlice(card.path, PREVIEW_BYTES) : workspace.readText(card.path)).catch(() => '');
        this.previews.set(previewKey(workspace, card.path), { mtime: card.mtime, preview: notePreview(text) });
      }));
      if (!current()) return false;
    }
    for (const card of cards) {
      const preview = this.previews.get(previewKey(workspace, card.path))?.preview;
      if (!preview || card.workspaceId) continue;
      card.title = preview.title || card.title;
      card.excerpt = preview.excerpt;
      if (preview.image && !card.thumb) card.thumb = preview.image;
    }
    return true;
  }

  /** Shows a card's thumbnail: an address as it is, else the image file read into an object address (100 kept). */
  async loadThumb(img: HTMLImageElement, card: NoteCard): Promise<void> {
    const target = card.thumb;
    if (!target) return;
    if (/^(https?:|data:image\/)/i.test(target)) {
      img.src = target;
      return;
    }
    const workspace = card.workspaceId ? this.host.workspaceById(card.workspaceId) : this.host.workspace();
    if (!workspace) return;
    const path = isImageName(card.name) && target === card.path ? card.path : imageCandidates(card.path, target, filesByPath(await workspace.tree()))[0];
    if (!path) return;
    const key = previewKey(workspace, path);
    let url = this.thumbs.get(key);
    if (!url) {
      const blob = await workspace.readBlob(path).catch(() => null);
      if (!blob || !this.host.objectUrl) return;
      url = this.host.objectUrl(blob);
      this.thumbs.set(key, url);
      while (this.thumbs.size > THUMB_CACHE) {
        const [oldest, old] = this.thumbs.entries().next().value as [string, string];
        this.thumbs.delete(oldest);
        this.host.revokeUrl?.(old);
      }
    }
    img.src = url;
  }
}

function previewKey(workspace: Workspace, path: string): string {
  return `${workspace.id}\n${path}`;
}
