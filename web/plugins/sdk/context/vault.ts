// `context.vault`: the workspace's notes and attachments, read by every plugin and written
// with the `vault:write` permission; paths are always workspace-relative.
import { isPlainObject } from '../../../platform/decode';
import { isBinaryFile, type Workspace } from '../../../workspace';
import {
  allFiles, attachmentInfo, countMatches, isMarkdownPath, noteInfo, resolveAmong, rewriteLinks, searchLines,
  workspaceRelative, type FileInfo,
} from '../vault';
import { NO_WORKSPACE, unsupported, type ContextScope } from './scope';

const SNAPSHOT_MS = 3_000;

/** The workspace a call means and the note list, shared by the vault and search areas. */
export interface VaultAccess {
  workspaceOf(workspaceId?: string): Workspace;
  listNotes(workspaceId?: string): Promise<FileInfo[]>;
  /** Every text of the workspace, read at most once in a few seconds. */
  snapshot(): Promise<Map<string, string>>;
  dropSnapshot(): void;
}

/** The access helpers; the snapshot is dropped whenever a file changes. */
export function vaultAccess({ host, own, now }: ContextScope): VaultAccess {
  const workspaceOf = (workspaceId?: string): Workspace => {
    const workspace = host.workspace?.(workspaceId) ?? null;
    if (!workspace) throw new Error(NO_WORKSPACE);
    return workspace;
  };
  let snapshot: { at: number; promise: Promise<Map<string, string>> } | null = null;
  const dropSnapshot = () => {
    snapshot = null;
  };
  if (host.onFilesChanged) own(host.onFilesChanged(() => dropSnapshot()));
  return {
    workspaceOf,
    listNotes: async (workspaceId) => (await allFiles(workspaceOf(workspaceId))).filter((node) => isMarkdownPath(node.path)).map(noteInfo),
    snapshot: () => {
      if (!snapshot || now() - snapshot.at >= SNAPSHOT_MS) {
        const promise = workspaceOf().readAllTexts();
        snapshot = { at: now(), promise };
        promise.catch(() => {
          if (snapshot?.promise === promise) snapshot = null;
        });
      }
      return snapshot.promise;
    },
    dropSnapshot,
  };
}

const wsOption = (value: unknown): string | undefined =>
  isPlainObject(value) && typeof value.workspaceId === 'string' ? value.workspaceId : undefined;

/** `context.vault`: the reading members, then the writing ones. */
export function vaultMembers(scope: ContextScope, access: VaultAccess) {
  return { ...readMembers(scope, access), ...writeMembers(scope, access) };
}

function readMembers({ host, need, own, isolated, callable }: ContextScope, { workspaceOf, listNotes, snapshot, dropSnapshot }: VaultAccess) {
  return {
    list: async (opts?: unknown) => {
      need('vault:read');
      return listNotes(wsOption(opts));
    },
    attachments: async (opts?: unknown) => {
      need('vault:read');
      return (await allFiles(workspaceOf(wsOption(opts)))).filter((node) => !isMarkdownPath(node.path)).map(attachmentInfo);
    },
    read: async (path: string, opts?: unknown) => {
      need('vault:read');
      return workspaceOf(wsOption(opts)).readText(workspaceRelative(path));
    },
    exists: async (path: string) => {
      need('vault:read');
      const relative = workspaceRelative(path);
      const workspace = host.workspace?.() ?? null;
      return workspace ? workspace.exists(relative) : false;
    },
    stat: async (path: string, opts?: unknown) => {
      need('vault:read');
      const stat = await workspaceOf(wsOption(opts)).stat(workspaceRelative(path));
      return stat ? { mtime: stat.mtime, size: stat.size, readonly: (stat as { readonly?: boolean }).readonly === true } : null;
    },
    readBlob: async (path: string, opts?: unknown) => {
      need('vault:read');
      const blob = await workspaceOf(wsOption(opts)).readBlob(workspaceRelative(path));
      return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
    },
    snapshot: () => {
      need('vault:read');
      return snapshot();
    },
    invalidateSnapshot: () => dropSnapshot(),
    search: async (query: string, opts: { limit?: number; caseSensitive?: boolean; folder?: string } = {}) => {
      need('vault:read');
      const workspace = workspaceOf();
      return searchLines(await listNotes(), (path) => workspace.readText(path), String(query ?? ''), opts);
    },
    on: (event: string, callback: unknown) => {
      need('vault:read');
      const fn = callable(callback, 'callback');
      if (!host.onFilesChanged) throw unsupported('文件事件');
      const handler = isolated(`vault:${event}`, (path: string, oldPath: string | null) => fn(path, oldPath));
      return own(host.onFilesChanged((kind, path, oldPath) => {
        if (kind === event) handler(path, kind === 'rename' ? oldPath : null);
      }));
    },
    findInFiles: async (paths: string[], patterns: { js?: RegExp | string; native?: string }, opts: { workspaceId?: string; signal?: AbortSignal; onProgress?: (done: number, total: number) => void } = {}) => {
      need('vault:read');
      const workspace = workspaceOf(opts.workspaceId);
      const list = (Array.isArray(paths) ? paths : []).map(workspaceRelative);
      const js = patterns?.js instanceof RegExp ? patterns.js : new RegExp(String(patterns?.js ?? ''), 'g');
      const progress = opts.onProgress ? isolated('findInFiles', opts.onProgress) : undefined;
      const scanOptions = { ...(opts.workspaceId ? { workspaceId: workspace.id } : {}), ...(opts.signal ? { signal: opts.signal } : {}), ...(progress ? { onProgress: progress } : {}) };
      if (host.findInFiles) return host.findInFiles(list, { js, native: typeof patterns?.native === 'string' ? patterns.native : null }, scanOptions);
      const files = await countMatches(list, (path) => workspace.readText(path), js, scanOptions);
      return { files, engine: 'js' as const };
    },
  };
}

function writeMembers(scope: ContextScope, access: VaultAccess) {
  const { host, need } = scope;
  const { workspaceOf } = access;
  const frontmatter = () => {
    if (!host.frontmatter) throw unsupported('属性编辑');
    return host.frontmatter;
  };
  return {
    write: async (path: string, text: string) => {
      need('vault:write');
      await workspaceOf().writeText(workspaceRelative(path), String(text ?? ''));
    },
    create: async (path: string, text = '') => {
      need('vault:write');
      const relative = workspaceRelative(path);
      const workspace = workspaceOf();
      if (!(await workspace.exists(relative))) await workspace.writeText(relative, String(text));
      const stat = await workspace.stat(relative);
      return noteInfo({ path: relative, mtime: stat?.mtime ?? 0, size: stat?.size ?? 0 });
    },
    rename: async (from: string, to: string) => {
      need('vault:write');
      const [a, b] = [workspaceRelative(from), workspaceRelative(to)];
      const workspace = workspaceOf();
      if (!workspace.rename) throw unsupported('重命名');
      await workspace.rename(a, b);
      announceRename(scope, workspace.id, a, b);
    },
    remove: async (path: string) => {
      need('vault:write');
      const workspace = workspaceOf();
      if (!workspace.remove) throw unsupported('删除');
      await workspace.remove(workspaceRelative(path));
    },
    trash: async (path: string) => {
      need('vault:write');
      const relative = workspaceRelative(path);
      if (!host.trash) throw unsupported('回收站');
      await host.trash(relative);
    },
    writeBlob: async (path: string, bytes: Uint8Array | ArrayBuffer | Blob) => {
      need('vault:write');
      const workspace = workspaceOf();
      if (!workspace.writeBlob) throw unsupported('写入二进制文件');
      const blob = bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart]);
      await workspace.writeBlob(workspaceRelative(path), blob);
    },
    setFrontmatter: async (path: string, key: string, value: unknown) => {
      need('vault:write');
      return frontmatter().set(workspaceRelative(path), key, value);
    },
    setFrontmatterListValue: async (path: string, key: string, value: unknown, on = true) => {
      need('vault:write');
      return frontmatter().setListValue(workspaceRelative(path), key, value, on);
    },
    setFrontmatterValues: async (path: string, values: Record<string, unknown>) => {
      need('vault:write');
      return frontmatter().setValues(workspaceRelative(path), values);
    },
    editMany: async (request: unknown) => {
      need('vault:write');
      if (!host.editMany) throw unsupported('批量改写');
      return host.editMany(request);
    },
    renameWithLinks: async (fromPath: string, toPath: string) => {
      need('vault:write');
      return renameWithLinks(scope, access, workspaceRelative(fromPath), workspaceRelative(toPath));
    },
  };
}

/** Tells the page (tabs, file events) that a plugin renamed a file. */
function announceRename({ doc }: ContextScope, workspaceId: string, from: string, to: string) {
  doc?.defaultView?.dispatchEvent(new CustomEvent('velk:path-renamed', { detail: { workspaceId, from, to } }));
}

/** Renames a note and rewrites the links of every note that meant it. */
async function renameWithLinks(scope: ContextScope, { workspaceOf, listNotes, dropSnapshot }: VaultAccess, from: string, to: string) {
  const workspace = workspaceOf();
  if (!(await workspace.exists(from))) throw new Error(`要重命名的文档不存在：${from}`);
  if (!workspace.rename) throw unsupported('重命名');
  const before = (await listNotes()).map((note) => note.path);
  await workspace.rename(from, to);
  announceRename(scope, workspace.id, from, to);
  const after = before.map((path) => (path === from ? to : path));
  if (!after.includes(to) && isMarkdownPath(to)) after.push(to);
  const base = (path: string) => path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, '').toLowerCase();
  const otherHasBase = after.some((path) => path !== to && base(path) === base(to));
  const resolve = (target: string, notePath: string) => resolveAmong(before, target, notePath);
  const updated: string[] = [];
  for (const path of after) {
    await new Promise((resolve) => scope.later(resolve, 0));
    let text: string;
    try {
      text = await workspace.readText(path);
    } catch {
      continue;
    }
    const oldPath = path === to ? from : path;
    const next = rewriteLinks(text, oldPath, from, to, resolve, otherHasBase);
    // A file that is not text is never written, whatever links its bytes seem to hold.
    if (next === text || (await isBinaryFile(workspace, path))) continue;
    await workspace.writeText(path, next);
    updated.push(path);
  }
  dropSnapshot();
  return { updated };
}
