// The workspace's files for plugins: file events, the trash, pattern counts, front-matter
// edits, batch edits and link resolution.
import { WORKSPACE_FS_CHANGE_EVENT } from '../../../workspace';
import { setProperty, setListProperty } from '../../../editor';
import { FileEventKinds } from '../file-event-kinds';
import type { SdkHost } from '../types';
import { Listeners } from './listeners';
import type { HostScope } from './scope';

type FileEvent = 'create' | 'modify' | 'delete' | 'rename';

/** One front-matter value: lists as lists, objects as JSON text, the rest as they are. */
function withProperty(text: string, key: string, value: unknown): string {
  if (Array.isArray(value)) return setListProperty(text, key, value.map(String));
  if (value === null || value === undefined || typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') return setProperty(text, key, value);
  return setProperty(text, key, JSON.stringify(value));
}

/** Workspace changes on disk and renames by the page, as plugin file events. */
function watchFiles({ app, win }: HostScope): Listeners<[FileEvent, string, string | null]> {
  const fileKinds = new FileEventKinds();
  const fileEvents = new Listeners<[FileEvent, string, string | null]>();
  win.addEventListener(WORKSPACE_FS_CHANGE_EVENT, (event) => {
    const detail = (event as CustomEvent<{ root?: string; paths?: string[] }>).detail;
    const root = app.workspace?.root?.replace(/\/+$/, '');
    const workspace = app.workspace;
    for (const full of detail?.paths ?? []) {
      const path = root && full.startsWith(`${root}/`) ? full.slice(root.length + 1) : full;
      // Known before the index and the tree catch up with this change.
      const indexed = app.indexer?.vault?.getFile(path) != null || app.sidebar?.hasPath(path) === true;
      void Promise.resolve(workspace?.exists(path) ?? true)
        .catch(() => true)
        .then((exists) => fileEvents.emit(fileKinds.classify(`${workspace?.id ?? ''}\n${path}`, indexed, exists), path, null));
    }
  });
  win.addEventListener('velk:path-renamed', (event) => {
    const detail = (event as CustomEvent<{ from?: string; to?: string }>).detail;
    if (typeof detail?.from === 'string' && typeof detail.to === 'string') fileEvents.emit('rename', detail.to, detail.from);
  });
  return fileEvents;
}

export function filesHost(scope: HostScope): Pick<SdkHost, 'workspace' | 'onFilesChanged' | 'trash' | 'findInFiles' | 'frontmatter' | 'editMany' | 'resolveLink'> {
  const { app, workspaceOf } = scope;
  const fileEvents = watchFiles(scope);
  const editFrontmatter = async (path: string, change: (text: string) => string) => {
    const workspace = workspaceOf();
    if (!workspace) throw new Error('当前没有可用的工作区');
    const text = await workspace.readText(path);
    const next = change(text);
    if (next !== text) await workspace.writeText(path, next);
    return next !== text;
  };
  return {
    workspace: workspaceOf,
    onFilesChanged: (listener) => fileEvents.add(listener),
    trash: async (path) => {
      const workspace = workspaceOf();
      if (!workspace) throw new Error('当前没有可用的工作区');
      const fileOps = app.fileOps;
      if (!(await workspace.exists(path))) throw new Error('找不到这个文件');
      await fileOps.trash(workspace).moveToTrash(path);
    },
    findInFiles: (paths, patterns, options) => app.findInFiles(paths, patterns, options),
    frontmatter: {
      set: (path, key, value) => editFrontmatter(path, (text) => withProperty(text, key, value)),
      setListValue: (path, key, value, on) => editFrontmatter(path, (text) => {
        const cache = app.metadata.cache.get(path)?.frontmatter as Record<string, unknown> | undefined;
        const current = Array.isArray(cache?.[key]) ? (cache![key] as unknown[]).map(String) : [];
        const item = String(value);
        const next = on ? (current.includes(item) ? current : [...current, item]) : current.filter((v) => v !== item);
        return setListProperty(text, key, next);
      }),
      setValues: (path, values) => editFrontmatter(path, (text) => Object.entries(values).reduce((next, [key, value]) => withProperty(next, key, value), text)),
    },
    editMany: (request) => app.applyWorkspaceEdits(request as never),
    resolveLink: (target, fromPath) => app.metadata.getFirstLinkpathDest(target, fromPath)?.path ?? null,
  };
}
