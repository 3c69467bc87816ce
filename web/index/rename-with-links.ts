// The index's link-aware rename: renames a file or folder and mends the links to it (and the
// relative links of the notes it carries along) in every note, as one bulk edit that keeps a
// "Before link update" snapshot of each changed note. A note's own image folder moves along with
// it. Undo renames back and takes the edits back out of every note that has not changed since.
import { pairText } from '../i18n/texts';
import { isNotePath, type TreeNode, type Workspace } from '../workspace';
import { FileSet, linkEdits, linkNeedles, movedPath, type Move, type TextEdit } from './link-rewrite';

export interface LinkEditRequest {
  workspaceId: string;
  edits: { path: string; hash: string | null; hunks: TextEdit[] }[];
  replan?(path: string, text: string): TextEdit[] | null;
  userEvent?: string;
  historyReason?: string;
}

export interface LinkEditResult {
  applied: { path: string; afterHash: string; reverse: { from: number; to: number; removed: string }[] }[];
  skipped: { path: string; reason: string }[];
}

export interface LinkRenameHost {
  workspace(id: string): Workspace | null;
  /** The image folders that belong to a note, before and after it moves from `from` to `to`. */
  ownFolders?(workspaceId: string, from: string, to: string): { from: string; to: string }[];
  /** Every file of the workspace in tree order, when the index lists that workspace. */
  files(workspaceId: string): readonly string[] | null;
  /** The notes among `paths` whose text holds one of the words (any case). */
  containing(workspaceId: string, paths: string[], words: string[]): Promise<string[]>;
  /** The bulk edit of the workspace: open editors, history and indexes follow. */
  edit(request: LinkEditRequest): Promise<LinkEditResult>;
  /** Open documents, history, recent list and favourites follow a path renamed back. */
  pathRenamed(workspaceId: string, from: string, to: string, isFolder: boolean): Promise<void>;
  /** Tree, indexes and tab bar after an undo. */
  changed(): void;
  toast(message: string, options: { kind: 'success' | 'error' | 'info'; timeout?: number; action?: { label: string; run(): void } }): void;
  error(error: unknown): void;
}

const UNDO_MS = 10_000;

const updatedText = (n: number) => pairText(`已更新 ${n} 篇笔记中的链接`, `Updated links in ${n} note${n === 1 ? '' : 's'}`);

export class LinkAwareRename {
  constructor(private readonly host: LinkRenameHost) {}

  /** Renames `from` to `to` and mends the links; the notes whose links changed (at their new paths). */
  async rename(workspaceId: string, from: string, to: string, isFolder: boolean): Promise<string[]> {
    const workspace = this.host.workspace(workspaceId);
    if (!workspace?.rename) throw new Error(pairText('这个工作区不能重命名', 'This workspace cannot rename files'));
    let listed = this.host.files(workspaceId);
    // The index may not have listed the folder yet (a rename right after opening it): the
    // workspace's own tree then names the files.
    const knows = (paths: readonly string[]) => paths.some((p) => p === from || (isFolder && p.startsWith(`${from}/`)));
    if (!listed || !knows(listed)) {
      const tree = await treeFiles(workspace).catch(() => null);
      if (tree && knows(tree)) listed = tree;
    }
    const folders = isFolder || !isNotePath(from) ? [] : await this.movableFolders(workspace, from, to);
    const renames: Move[] = [{ from, to, isFolder }, ...folders.map((f) => ({ ...f, isFolder: true }))];
    if (!listed) {
      await this.renameAll(workspaceId, workspace, renames);
      return [];
    }
    const moves: Move[] = renames;
    const files = !isFolder && !listed.includes(from) ? [...listed, from] : [...listed];
    const context = { before: new FileSet(files), after: new FileSet(files.map((p) => movedPath(p, moves))), moves };
    const notes = files.filter(isNotePath);
    const carried = notes.filter((p) => movedPath(p, moves) !== p);
    const others = notes.filter((p) => movedPath(p, moves) === p);
    const holding = others.length ? await this.host.containing(workspaceId, others, linkNeedles(moves)) : [];
    const candidates = [...carried, ...holding];

    // The links are mended first, at the notes' present paths, then the item is renamed; a
    // rename that fails takes the edits back out.
    const result = candidates.length
      ? await this.host.edit({
        workspaceId,
        edits: candidates.map((path) => ({ path, hash: null, hunks: [] })),
        replan: (path, text) => linkEdits(text, path, movedPath(path, moves), context),
        userEvent: 'input.rename',
        historyReason: 'rename',
      })
      : { applied: [], skipped: [] };
    try {
      await this.renameAll(workspaceId, workspace, moves);
    } catch (error) {
      await this.takeBack(workspaceId, result.applied.map((a) => ({ ...a, path: a.path })));
      throw error;
    }
    const changed = result.applied.map((a) => ({ ...a, path: movedPath(a.path, moves) }));
    if (changed.length) {
      this.host.toast(updatedText(changed.length), {
        kind: 'success',
        timeout: UNDO_MS,
        action: { label: pairText('撤销', 'Undo'), run: () => void this.undo(workspaceId, moves, changed) },
      });
    }
    return changed.map((c) => c.path);
  }

  // The note's image folders that can move with it: there, and nothing in the way at the target.
  private async movableFolders(workspace: Workspace, from: string, to: string): Promise<{ from: string; to: string }[]> {
    const out: { from: string; to: string }[] = [];
    for (const folder of this.host.ownFolders?.(workspace.id, from, to) ?? []) {
      if (!(await workspace.exists(folder.from).catch(() => false))) continue;
      if (await workspace.exists(folder.to).catch(() => true)) continue;
      out.push(folder);
    }
    return out;
  }

  // The item first, then the folders that go with it; a failure puts back what had moved.
  private async renameAll(workspaceId: string, workspace: Workspace, moves: readonly Move[]): Promise<void> {
    const done: Move[] = [];
    try {
      for (const move of moves) {
        await workspace.rename!(move.from, move.to);
        done.push(move);
      }
    } catch (error) {
      for (const move of done.reverse()) {
        await workspace.rename!(move.to, move.from).catch((back: unknown) => console.warn('[rename] putting back', move.to, back));
      }
      throw error;
    }
    // Open attachments, history and favourites inside the folders follow (the caller does the item).
    for (const move of moves.slice(1)) await this.host.pathRenamed(workspaceId, move.from, move.to, move.isFolder);
  }

  private async undo(workspaceId: string, moves: readonly Move[], changed: LinkEditResult['applied']): Promise<void> {
    const workspace = this.host.workspace(workspaceId);
    try {
      if (!workspace?.rename) return;
      for (const move of moves) {
        if (await workspace.exists(move.from)) throw new Error(pairText(`「${move.from}」已存在，无法撤销重命名`, `“${move.from}” already exists; the rename was not undone`));
      }
      const back = moves.map((m) => ({ from: m.to, to: m.from, isFolder: m.isFolder }));
      await this.renameAll(workspaceId, workspace, back);
      await this.host.pathRenamed(workspaceId, back[0]!.from, back[0]!.to, back[0]!.isFolder);
      const kept = await this.takeBack(workspaceId, changed.map((c) => ({ ...c, path: movedPath(c.path, back) })));
      this.host.changed();
      const message = kept.length
        ? pairText(`已撤销重命名；${kept.length} 篇笔记之后改过，链接未还原：${kept.join('、')}`, `Rename undone; ${kept.length} note(s) changed since and kept their links: ${kept.join(', ')}`)
        : pairText('已撤销重命名', 'Rename undone');
      this.host.toast(message, { kind: kept.length ? 'info' : 'success' });
    } catch (error) {
      this.host.error(error);
    }
  }

  // Takes applied edits back out of notes still as the edits left them; the paths it could not.
  private async takeBack(workspaceId: string, applied: LinkEditResult['applied']): Promise<string[]> {
    if (!applied.length) return [];
    const result = await this.host.edit({
      workspaceId,
      edits: applied.map((a) => ({ path: a.path, hash: a.afterHash, hunks: a.reverse.map((r) => ({ from: r.from, to: r.to, insert: r.removed })) })),
      userEvent: 'input.rename',
      historyReason: 'rename',
    });
    return result.skipped.map((s) => s.path);
  }
}

/** Every file path of a workspace's tree, in tree order (a lazy tree lists what it has loaded). */
async function treeFiles(workspace: Workspace): Promise<string[]> {
  const out: string[] = [];
  const walk = (node: TreeNode) => {
    if (node.kind === 'file') out.push(node.path);
    for (const child of node.children ?? []) walk(child);
  };
  walk(await workspace.tree());
  return out;
}
