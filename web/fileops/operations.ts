// The file operations of the application object: rename, move, copy, group, duplicate,
// delete into the trash and restore, with open documents, their history, the recent list
// and the favourites following every change of path.
import type { DocumentManager, OpenDocument } from '../documents';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { historyKey } from '../documents';
import { pairText, sameTextInBothLanguages, uiText } from '../i18n/texts';
import type { ToastOptions } from '../ui/toast';
import { baseName, isNotePath, parentPath } from '../workspace';
import { isBinaryFile, type Workspace } from '../workspace';
import { FavoritesStore, type FavoriteItem } from './favorites';
import {
  existsMessage,
  freeCopyName,
  freeNumberedName,
  isAtOrBelow,
  joinPath,
  NameError,
  renameTarget,
  toItem,
  topLevelItems,
  type ItemInput,
  type SelectionItem,
} from './names';
import { setFrontMatterField } from './front-matter';
import { isProtectedDoc, isProtectedPath } from './protected';
import type { RecentList } from './recent';
import { notesReferencing } from './references';
import { Trash, treeLister, type FolderLister, type FolderState, type TrashItem } from './trash';

export interface MovedItem {
  from: string;
  to: string;
  isFolder: boolean;
}

export type RenameWithLinks = (workspaceId: string, from: string, to: string, isFolder: boolean) => Promise<void>;
/** Sets a front-matter property of a note that already holds it. */
export type SetFrontMatterProperty = (workspaceId: string, path: string, key: string, value: string) => Promise<unknown>;

export interface FileOpsHost {
  docs: DocumentManager;
  events: EventTarget;
  recent: RecentList;
  favorites: FavoritesStore;
  toast(message: string, options?: ToastOptions): unknown;
  error(error: unknown): void;
  confirm(title: string, message: string, label: string, danger?: boolean): Promise<boolean>;
  prompt(title: string, label: string, initial: string): Promise<string | null>;
  /** Writes the editor's state into the active document. */
  stash(): void;
  isDirty(doc: OpenDocument): boolean;
  save(doc: OpenDocument): Promise<boolean>;
  /** Closes clean documents without asking; the next one (or a new note) becomes active. */
  closeDocuments(docs: OpenDocument[]): Promise<void>;
  /** Tab bar, title and tree follow changed paths. */
  redraw(): void;
  refreshTree(): void;
  /**
   * Whether a folder really lies inside the workspace (no symbolic link on the way leads out);
   * absent where the workspace cannot hold links.
   */
  insideWorkspace?(workspace: Workspace, folder: string): Promise<boolean>;
  /** What is at a workspace path (a real folder, nothing, or a link or file); absent where links cannot be. */
  folderState?(workspace: Workspace, folder: string): Promise<FolderState>;
  /** Lists a folder completely, and whether that listing shows hidden folders too. */
  lister?(workspace: Workspace): { list: FolderLister; complete: boolean } | null;
  /** The rename that also rewrites links to the item, once the index has installed one. */
  renameWithLinks?(): RenameWithLinks | undefined;
  /** The front-matter edit of the workspace edit operations, once installed. */
  setFrontMatterProperty?(): SetFrontMatterProperty | undefined;
  prefs(): { syncTitleOnRename: boolean; nameFields: string };
  /** Shows an open document again after its text changed. */
  reshow?(doc: OpenDocument): Promise<void>;
  now?(): number;
}

const UNDO_MS = 10_000;
const LISTED_NAMES = 5;

/** A folder copy refused whole, naming (the first few of) the entries it could not take. */
export function notCopiedText(name: string, entries: readonly string[]): string {
  const shown = entries.slice(0, LISTED_NAMES);
  const more = entries.length - shown.length;
  const zh = shown.join('、') + (more > 0 ? ` 等 ${entries.length} 项` : '');
  const en = shown.join(', ') + (more > 0 ? ` and ${more} more` : '');
  return pairText(`没有复制「${name}」：其中这些项目无法复制：${zh}`, `“${name}” was not copied: it holds entries that cannot be copied: ${en}`);
}

export const blockedText = () => sameTextInBothLanguages('readonly.blocked', '官方文档为只读；需要改动请先复制一份可编辑副本。');

/** Thrown to end an operation with a message shown as an error. */
class Refused extends Error {}

export class FileOperations {
  constructor(readonly host: FileOpsHost) {}

  // ---- helpers ----

  workspace(id: string): Workspace | null {
    return this.host.docs.workspaces.get(id) ?? null;
  }

  trash(workspace: Workspace): Trash {
    const lister = this.host.lister?.(workspace) ?? null;
    const inside = this.host.insideWorkspace;
    const folderState = this.host.folderState;
    return new Trash(workspace, {
      ...(lister ? { list: lister.list, completeListing: lister.complete } : {}),
      ...(inside ? { inside: (folder: string) => inside(workspace, folder) } : {}),
      ...(folderState ? { folderState: (folder: string) => folderState(workspace, folder) } : {}),
    });
  }

  // A destination folder reached through a link that leads out of the workspace is refused.
  private async outside(workspace: Workspace, folder: string): Promise<boolean> {
    if (!folder || !this.host.insideWorkspace || (await this.host.insideWorkspace(workspace, folder))) return false;
    this.refused(pairText(`「${folder}」不在工作区里`, `“${folder}” is not inside the workspace`));
    return true;
  }

  private blocked(paths: readonly string[]): boolean {
    if (!paths.some(isProtectedPath)) return false;
    this.host.toast(blockedText(), { kind: 'info' });
    return true;
  }

  private refused(message: string): void {
    this.host.toast(message, { kind: 'error' });
  }

  private openDocsAt(workspaceId: string, path: string): OpenDocument[] {
    return this.host.docs.docs.filter((doc) => {
      const location = doc.location;
      return (location.kind === 'workspace' || location.kind === 'attachment') && location.workspaceId === workspaceId && isAtOrBelow(location.path, path);
    });
  }

  private async saveDirtyAt(workspaceId: string, paths: readonly string[]): Promise<void> {
    this.host.stash();
    for (const doc of this.host.docs.docs) {
      if (!paths.some((path) => this.openDocsAt(workspaceId, path).includes(doc))) continue;
      if (this.host.isDirty(doc) && !(await this.host.save(doc))) throw new Refused(pairText(`「${doc.name}」没有保存`, `“${doc.name}” could not be saved`));
    }
  }

  private changed(): void {
    this.host.refreshTree();
    this.host.events.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
    this.host.redraw();
  }

  private async renameOnDisk(workspace: Workspace, from: string, to: string, isFolder: boolean): Promise<void> {
    const linkAware = this.host.renameWithLinks?.();
    if (linkAware) {
      await linkAware(workspace.id, from, to, isFolder);
      return;
    }
    if (!workspace.rename) throw new Refused(pairText('这个工作区不能重命名', 'This workspace cannot rename files'));
    await workspace.rename(from, to);
  }

  /** Open documents, history, recent list and favourites follow a renamed path. */
  async handlePathRenamed(workspaceId: string, from: string, to: string, isFolder: boolean): Promise<void> {
    const { docs, recent, favorites } = this.host;
    docs.renamed(workspaceId, from, to);
    recent.rename(workspaceId, from, to);
    await favorites.rename(workspaceId, from, to).catch((error: unknown) => console.warn('[files] favourites after rename', error));
    await docs.history.migrateAfterRename({ workspaceId, from, to, isFolder });
    this.host.redraw();
  }

  // ---- rename ----

  /** Renames in place; true on success (also when the name did not change). */
  async renamePathTo(workspaceId: string, path: string, newName: string, isFolder: boolean): Promise<boolean> {
    const workspace = this.workspace(workspaceId);
    if (!workspace || this.blocked([path])) return false;
    const oldName = baseName(path);
    let name: string | null;
    try {
      name = renameTarget(newName, oldName, isFolder);
    } catch (error) {
      if (error instanceof NameError) this.refused(error.message);
      return false;
    }
    if (name === null) return false;
    const target = joinPath(parentPath(path), name);
    if (target === path) return true;
    try {
      if (target.toLowerCase() !== path.toLowerCase() && (await workspace.exists(target))) {
        this.refused(existsMessage(name));
        return false;
      }
      if (this.blocked([target])) return false;
      await this.saveDirtyAt(workspaceId, [path]);
      await this.renameOnDisk(workspace, path, target, isFolder);
      await this.handlePathRenamed(workspaceId, path, target, isFolder);
      await this.syncTitle(workspaceId, path, target, isFolder);
      this.changed();
      return true;
    } catch (error) {
      this.host.error(error);
      return false;
    }
  }

  private async syncTitle(workspaceId: string, from: string, to: string, isFolder: boolean): Promise<void> {
    const prefs = this.host.prefs();
    if (isFolder || !prefs.syncTitleOnRename || !isNotePath(to)) return;
    const stem = (p: string) => baseName(p).replace(/\.[^.]*$/, '');
    if (stem(from) === stem(to)) return;
    const field = prefs.nameFields.split(',')[0]?.trim();
    if (!field) return;
    try {
      const edit = this.host.setFrontMatterProperty?.();
      if (edit) await edit(workspaceId, to, field, stem(to));
      else await this.setTitleField(workspaceId, to, field, stem(to));
    } catch (error) {
      console.warn('[files] title after rename', error);
    }
  }

  // The open document's text when it is open (saved through it), else the file's.
  private async setTitleField(workspaceId: string, path: string, field: string, value: string): Promise<void> {
    const open = this.host.docs.docs.find((doc) => doc.location.kind === 'workspace' && doc.location.workspaceId === workspaceId && doc.location.path === path);
    if (open) {
      // A file that is not text is never written.
      if (open.binary) return;
      this.host.stash();
      const next = setFrontMatterField(open.text, field, value);
      if (next === null) return;
      open.text = next;
      delete open.state;
      delete open.states;
      if (await this.host.save(open)) await this.host.reshow?.(open);
      return;
    }
    const workspace = this.workspace(workspaceId);
    if (!workspace) return;
    const next = setFrontMatterField(await workspace.readText(path), field, value);
    if (next === null || (await isBinaryFile(workspace, path))) return;
    await workspace.writeText(path, next);
  }

  async renamePath(workspaceId: string, path: string, isFolder: boolean): Promise<boolean> {
    if (this.blocked([path])) return false;
    const typed = await this.host.prompt(pairText('重命名', 'Rename'), pairText('新名称', 'New name'), baseName(path));
    if (typed === null) return false;
    return this.renamePathTo(workspaceId, path, typed, isFolder);
  }

  // ---- move ----

  /** Moves the items into the folder; the moved items (a failing item does not stop the others). */
  async moveItemsTo(workspaceId: string, inputs: readonly ItemInput[], folder: string): Promise<MovedItem[]> {
    const workspace = this.workspace(workspaceId);
    if (!workspace) return [];
    const items = topLevelItems(inputs.map(toItem));
    if (this.blocked(items.map((item) => item.path))) return [];
    if (items.some((item) => item.isFolder && isAtOrBelow(folder, item.path))) {
      this.refused(pairText('不能把文件夹移动到它自己里面。', "A folder can't be moved inside itself."));
      return [];
    }
    const moving = items.filter((item) => parentPath(item.path) !== folder);
    if (moving.length && (await this.outside(workspace, folder))) return [];
    const plans = moving.map((item) => ({ item, to: joinPath(folder, item.name) }));
    if (this.blocked(plans.map((plan) => plan.to))) return [];
    const seen = new Map<string, string>();
    const duplicates: string[] = [];
    for (const plan of plans) {
      const key = plan.item.name.toLowerCase();
      if (seen.has(key)) duplicates.push(plan.item.name);
      else seen.set(key, plan.item.name);
    }
    const join = pairText('、', ', ');
    if (duplicates.length) {
      this.refused(pairText(`选中的项目里有同名文件：${duplicates.join(join)}`, `Selected items contain duplicate names: ${duplicates.join(join)}`));
      return [];
    }
    const taken: string[] = [];
    for (const plan of plans) if (await workspace.exists(plan.to)) taken.push(plan.item.name);
    if (taken.length) {
      this.refused(pairText(`目标位置已有同名项目：${taken.join(join)}`, `The destination already contains: ${taken.join(join)}`));
      return [];
    }
    return this.runMoves(workspace, plans.map((plan) => ({ from: plan.item.path, to: plan.to, isFolder: plan.item.isFolder })));
  }

  private async runMoves(workspace: Workspace, plans: MovedItem[]): Promise<MovedItem[]> {
    const moved: MovedItem[] = [];
    let firstError: unknown = null;
    try {
      await this.saveDirtyAt(workspace.id, plans.map((plan) => plan.from));
    } catch (error) {
      this.host.error(error);
      return [];
    }
    for (const plan of plans) {
      try {
        // A note's image folder moves with the note: selected too, it is already there.
        if (plan.isFolder && moved.length && !(await workspace.exists(plan.from)) && (await workspace.exists(plan.to))) {
          moved.push(plan);
          continue;
        }
        await this.renameOnDisk(workspace, plan.from, plan.to, plan.isFolder);
        await this.handlePathRenamed(workspace.id, plan.from, plan.to, plan.isFolder);
        moved.push(plan);
      } catch (error) {
        firstError ??= error;
      }
    }
    if (moved.length) this.changed();
    if (firstError) this.host.error(firstError);
    return moved;
  }

  // ---- copy ----

  /** Copies the items into the folder under free names; the copies made. */
  async copyItemsTo(workspaceId: string, inputs: readonly ItemInput[], folder: string): Promise<MovedItem[]> {
    const workspace = this.workspace(workspaceId);
    if (!workspace) return [];
    const items = topLevelItems(inputs.map(toItem));
    if (this.blocked([folder])) return [];
    if (items.some((item) => item.isFolder && isAtOrBelow(folder, item.path))) {
      this.refused(pairText('不能把文件夹复制到它自己里面。', "A folder can't be copied inside itself."));
      return [];
    }
    if (await this.outside(workspace, folder)) return [];
    try {
      await this.saveDirtyAt(workspaceId, items.map((item) => item.path));
    } catch (error) {
      this.host.error(error);
      return [];
    }
    const used = new Set<string>();
    const copies: MovedItem[] = [];
    let firstError: unknown = null;
    for (const item of items) {
      try {
        // Names on disk and names given to earlier items of this copy (ignoring case) are taken.
        const name = await freeCopyName(item.name, item.isFolder, async (n) => used.has(n.toLowerCase()) || (await workspace.exists(joinPath(folder, n))));
        used.add(name.toLowerCase());
        const to = joinPath(folder, name);
        await this.copyOne(workspace, item, to);
        copies.push({ from: item.path, to, isFolder: item.isFolder });
      } catch (error) {
        firstError ??= error;
      }
    }
    if (copies.length) this.changed();
    if (firstError) this.host.error(firstError);
    return copies;
  }

  /**
   * Copies one item whole, or not at all: a folder is listed completely first (hidden
   * folders too), and an entry the copy could not take along (a name that is not UTF-8, a
   * folder that cannot be listed) stops it before anything is written; a file that fails
   * while copying takes the partial copy away again. The refusal names the entries.
   */
  private async copyOne(workspace: Workspace, item: SelectionItem, to: string): Promise<void> {
    const write = workspace.writeBlob?.bind(workspace);
    if (!write) throw new Refused(pairText('这个工作区不能写入文件', 'This workspace cannot write files'));
    const copyFile = async (from: string, target: string): Promise<void> => {
      const blob = await workspace.readBlob(from);
      if (!blob) throw new Refused(pairText(`无法读取 ${from}`, `Could not read ${from}`));
      await write(target, blob);
    };
    if (!item.isFolder) {
      await copyFile(item.path, to);
      return;
    }
    const { folders, files, blocked } = await this.listWhole(workspace, item.path);
    if (blocked.length) throw new Refused(notCopiedText(item.name, blocked));
    const failed: string[] = [];
    try {
      await workspace.createFolder?.(to);
      for (const folder of folders) await workspace.createFolder?.(joinPath(to, folder));
    } catch (error) {
      await workspace.remove?.(to).catch(() => {});
      throw error;
    }
    for (const file of files) {
      try {
        await copyFile(joinPath(item.path, file), joinPath(to, file));
      } catch {
        failed.push(joinPath(item.path, file));
      }
    }
    if (!failed.length) return;
    await workspace.remove?.(to).catch(() => {});
    throw new Refused(notCopiedText(item.name, failed));
  }

  // Every folder and file below a folder (relative to it), listed before a copy writes, and
  // the entries a copy could not take along (workspace paths).
  private async listWhole(workspace: Workspace, root: string): Promise<{ folders: string[]; files: string[]; blocked: string[] }> {
    const list = this.host.lister?.(workspace)?.list ?? treeLister(workspace);
    const whole = { folders: [] as string[], files: [] as string[], blocked: [] as string[] };
    const visit = async (relative: string): Promise<void> => {
      let entries;
      try {
        entries = await list(joinPath(root, relative));
      } catch {
        whole.blocked.push(joinPath(root, relative));
        return;
      }
      for (const entry of entries) {
        const child = joinPath(relative, entry.name);
        if (entry.unreadable) whole.blocked.push(joinPath(root, child));
        else if (entry.isDir) {
          whole.folders.push(child);
          await visit(child);
        } else whole.files.push(child);
      }
    };
    await visit('');
    return whole;
  }

  /** The drop of a drag in the file views: copy or move, with a 10 s Undo. */
  async transferDraggedItems(workspaceId: string, inputs: readonly ItemInput[], folder: string, copy: boolean): Promise<MovedItem[]> {
    const done = copy ? await this.copyItemsTo(workspaceId, inputs, folder) : await this.moveItemsTo(workspaceId, inputs, folder);
    if (!done.length) return done;
    const n = done.length;
    const plural = n > 1 ? 's' : '';
    const message = copy ? pairText(`已复制 ${n} 项`, `Copied ${n} item${plural}`) : pairText(`已移动 ${n} 项`, `Moved ${n} item${plural}`);
    this.host.toast(message, {
      kind: 'success',
      timeout: UNDO_MS,
      action: { label: pairText('撤销', 'Undo'), run: () => void (copy ? this.undoCopy(workspaceId, done) : this.undoMove(workspaceId, done)) },
    });
    return done;
  }

  private async undoMove(workspaceId: string, moved: MovedItem[]): Promise<void> {
    const byFolder = new Map<string, ItemInput[]>();
    for (const item of moved) {
      const folder = parentPath(item.from);
      byFolder.set(folder, [...(byFolder.get(folder) ?? []), { path: item.to, isFolder: item.isFolder }]);
    }
    let back = 0;
    for (const [folder, items] of byFolder) back += (await this.moveItemsTo(workspaceId, items, folder)).length;
    if (back) this.host.toast(pairText('已撤销移动', 'Move undone'), { kind: 'success' });
  }

  private async undoCopy(workspaceId: string, copies: MovedItem[]): Promise<void> {
    const workspace = this.workspace(workspaceId);
    if (!workspace?.remove) return;
    try {
      for (const copy of copies) await workspace.remove(copy.to);
      this.changed();
      this.host.toast(pairText('已撤销复制', 'Copy undone'), { kind: 'success' });
    } catch (error) {
      this.host.error(error);
    }
  }

  // ---- new items ----

  private async freeName(workspace: Workspace, folder: string, base: string, ext: string): Promise<string> {
    const names = new Set<string>();
    for (let n = 1; n < 10_000; n++) {
      const candidate = n === 1 ? base + ext : `${base} ${n}${ext}`;
      if (await workspace.exists(joinPath(folder, candidate))) names.add(candidate);
      else break;
    }
    return freeNumberedName(base, ext, (name) => names.has(name));
  }

  /** Creates "New Folder" (or "New Folder {n}") in the folder; its path. */
  async createNewFolder(workspaceId: string, parent: string): Promise<string | null> {
    const workspace = this.workspace(workspaceId);
    if (!workspace?.createFolder || this.blocked([parent]) || (await this.outside(workspace, parent))) return null;
    const path = joinPath(parent, await this.freeName(workspace, parent, 'New Folder', ''));
    await workspace.createFolder(path);
    this.changed();
    return path;
  }

  /** Creates an empty "Untitled.md" (or "Untitled {n}.md"); its path. */
  async createNewFile(workspaceId: string, folder: string): Promise<string | null> {
    const workspace = this.workspace(workspaceId);
    if (!workspace || this.blocked([folder]) || (await this.outside(workspace, folder))) return null;
    const path = joinPath(folder, await this.freeName(workspace, folder, 'Untitled', '.md'));
    await workspace.writeText(path, '');
    this.changed();
    return path;
  }

  /** Groups the items into a new folder in `parent`; the folder's path, or null. */
  async groupPathsIntoNewFolder(workspaceId: string, inputs: readonly ItemInput[], parent: string): Promise<string | null> {
    const items = topLevelItems(inputs.map(toItem));
    if (this.blocked([...items.map((item) => item.path), parent])) return null;
    if (items.some((item) => item.isFolder && isAtOrBelow(parent, item.path))) {
      this.refused(pairText('不能把文件夹移动到它自己里面。', "A folder can't be moved inside itself."));
      return null;
    }
    let folder: string | null;
    try {
      folder = await this.createNewFolder(workspaceId, parent);
    } catch (error) {
      this.host.error(error);
      return null;
    }
    if (!folder) return null;
    const moved = await this.moveItemsTo(workspaceId, items, folder);
    if (!moved.length) {
      await this.workspace(workspaceId)?.remove?.(folder).catch(() => {});
      this.changed();
      return null;
    }
    return folder;
  }

  /** Writes "<stem> copy<ext>" (or "<stem> copy {n}<ext>") beside the file; its path. */
  async duplicatePath(workspaceId: string, path: string): Promise<string | null> {
    const workspace = this.workspace(workspaceId);
    if (!workspace) return null;
    try {
      await this.saveDirtyAt(workspaceId, [path]);
      const folder = parentPath(path);
      const name = await freeCopyName(baseName(path), false, async (n) => n === baseName(path) || (await workspace.exists(joinPath(folder, n))));
      const blob = await workspace.readBlob(path);
      if (!blob) throw new Refused(pairText(`无法读取 ${path}`, `Could not read ${path}`));
      const target = joinPath(folder, name);
      if (workspace.writeBlob) await workspace.writeBlob(target, blob);
      else await workspace.writeText(target, await blob.text());
      this.changed();
      return target;
    } catch (error) {
      this.host.error(error);
      return null;
    }
  }

  // ---- delete ----

  private async referencingNotes(workspace: Workspace, files: readonly string[]): Promise<string[]> {
    const attachments = files.filter((file) => !isNotePath(file));
    if (!attachments.length) return [];
    let toast: { dismiss(): void } | null = null;
    const timer = setTimeout(() => {
      toast = this.host.toast(pairText('正在检查引用…', 'Checking references…'), { kind: 'info', timeout: 0 }) as { dismiss(): void } | null;
    }, 400);
    try {
      return notesReferencing(attachments, await workspace.readAllTexts());
    } catch (error) {
      console.warn('[files] reference scan', error);
      return [];
    } finally {
      clearTimeout(timer);
      (toast as { dismiss(): void } | null)?.dismiss();
    }
  }

  private referenceNote(notes: string[], several: boolean): string {
    if (!notes.length) return '';
    const n = notes.length;
    const names = notes.slice(0, 5).join(pairText('、', ', '));
    const more = n > 5 ? pairText(` 等 ${n} 篇`, ` and ${n - 5} more`) : '';
    return several
      ? pairText(`\n\n有 ${n} 篇笔记可能引用选中的附件：${names}${more}。删除后这些引用会失效。`, `\n\n${n} note(s) may reference the selected attachments: ${names}${more}. Those references will break.`)
      : pairText(`\n\n有 ${n} 篇笔记可能引用它：${names}${more}。删除后这些引用会失效。`, `\n\n${n} note(s) may reference it: ${names}${more}. Those references will break.`);
  }

  /** Confirms, then moves one item to the trash with an Undo. */
  async deletePath(workspaceId: string, path: string, isFolder: boolean): Promise<boolean> {
    return this.deleteItems(workspaceId, [{ path, isFolder }]);
  }

  async deletePaths(workspaceId: string, inputs: readonly ItemInput[]): Promise<boolean> {
    return this.deleteItems(workspaceId, inputs);
  }

  private async deleteItems(workspaceId: string, inputs: readonly ItemInput[]): Promise<boolean> {
    const workspace = this.workspace(workspaceId);
    const items = topLevelItems(inputs.map(toItem));
    if (!workspace || !items.length || this.blocked(items.map((item) => item.path))) return false;
    const references = await this.referencingNotes(workspace, items.filter((item) => !item.isFolder).map((item) => item.path));
    const one = items.length === 1 ? items[0]! : null;
    const title = one
      ? one.isFolder ? uiText('delete.folderTitle', 'Delete folder?') : uiText('delete.fileTitle', 'Delete file?')
      : pairText(`删除 ${items.length} 个对象？`, `Delete ${items.length} items?`);
    const body = one
      ? `“${one.name}”\n${one.isFolder ? uiText('delete.trashFolderBody', 'This folder and everything in it will be moved to the trash; you can restore it later.') : uiText('delete.trashBody', 'This file will be moved to the trash; you can restore it later.')}`
      : pairText(`${items.length} 个对象会移到回收站，之后可以恢复。`, `${items.length} items will be moved to the trash. You can restore them later. `) +
        (items.some((item) => item.isFolder) ? pairText('文件夹及其中的内容会一并移走。', 'Folders and their contents will be moved too.') : '');
    if (!(await this.host.confirm(title, body + this.referenceNote(references, !one), uiText('ui.delete', 'Delete'), true))) return false;
    return this.trashItems(workspace, items);
  }

  /** Moves the items to the trash without asking (the confirmed part of a delete). */
  async trashItems(workspace: Workspace, items: readonly SelectionItem[]): Promise<boolean> {
    const { docs } = this.host;
    this.host.stash();
    const kept: string[] = [];
    for (const item of items) {
      for (const doc of this.openDocsAt(workspace.id, item.path)) {
        if (!doc.loaded || doc.text === doc.savedText) continue;
        const key = historyKey(doc.location, doc.id);
        if (await docs.history.capture(key, doc.text, 'delete')) kept.push(key);
      }
    }
    const trash = this.trash(workspace);
    const trashed: Array<{ item: SelectionItem; entry: TrashItem }> = [];
    let firstError: unknown = null;
    for (const item of items) {
      try {
        const entry = await trash.moveToTrash(item.path, item.isFolder);
        if (entry) trashed.push({ item, entry });
      } catch (error) {
        firstError ??= error;
      }
    }
    if (firstError) this.host.error(firstError);
    if (!trashed.length) {
      if (!firstError) this.refused(uiText('trash.notFound', 'File not found'));
      return false;
    }
    const closing: OpenDocument[] = [];
    for (const { item } of trashed) {
      await docs.history.purgeAfterDelete({ workspaceId: workspace.id, path: item.path, isFolder: item.isFolder, keepLatestDocKeys: kept });
      await this.host.favorites.removePath(workspace.id, item.path, item.isFolder).catch((error: unknown) => console.warn('[files] favourites after delete', error));
      this.host.recent.removePath(workspace.id, item.path, item.isFolder);
      closing.push(...this.openDocsAt(workspace.id, item.path));
    }
    for (const doc of closing) doc.savedText = doc.text;
    await this.host.closeDocuments(closing);
    this.changed();
    const entries = trashed.map((t) => t.entry);
    const single = entries.length === 1;
    this.host.toast(single ? uiText('trash.moved', 'Moved to the trash') : pairText(`${entries.length} 个对象已移到回收站`, `${entries.length} items moved to the trash`), {
      kind: 'success',
      timeout: UNDO_MS,
      action: { label: uiText('trash.undo', 'Undo'), run: () => void this.undoTrash(workspace, entries) },
    });
    return true;
  }

  private async undoTrash(workspace: Workspace, entries: TrashItem[]): Promise<void> {
    const restored: string[] = [];
    try {
      for (const entry of entries) restored.push(await this.trash(workspace).restore(entry.id));
    } catch (error) {
      this.host.error(error);
    }
    if (!restored.length) return;
    this.changed();
    const message = restored.length === 1
      ? uiText('trash.restored', 'Put back: {path}').replace('{path}', restored[0]!)
      : pairText(`已放回 ${restored.length} 个对象`, `Restored ${restored.length} items`);
    this.host.toast(message, { kind: 'success' });
  }

  /** Moves an item to the trash of its workspace (no question, no Undo); the trash record or null. */
  async moveToTrash(workspaceId: string, path: string, isFolder?: boolean): Promise<TrashItem | null> {
    const workspace = this.workspace(workspaceId);
    if (!workspace || this.blocked([path])) return null;
    const entry = await this.trash(workspace).moveToTrash(path, isFolder);
    if (entry) this.changed();
    return entry;
  }

  /** Restores a trash item; the path it came back to. */
  async restoreFromTrash(workspaceId: string, id: string): Promise<string> {
    const workspace = this.workspace(workspaceId);
    if (!workspace) throw new Refused(pairText('这个工作区没有打开', 'That workspace is not open'));
    const path = await this.trash(workspace).restore(id);
    this.changed();
    return path;
  }

  /** The workspace's favourite item for a path, built from the registered workspace. */
  favoriteItem(workspaceId: string, path: string, name?: string): FavoriteItem | null {
    const workspace = this.workspace(workspaceId);
    if (!workspace) return null;
    return { workspaceId, workspaceName: workspace.name, path, name: name || baseName(path), addedAt: this.host.now?.() ?? Date.now() };
  }

  isProtectedDoc(doc: OpenDocument): boolean {
    return isProtectedDoc(doc);
  }
}
