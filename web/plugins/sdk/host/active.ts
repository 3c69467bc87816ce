// The active document for plugins: its view and state, saving it, and its events.
import { pairText } from '../../../i18n/texts';
import type { SaveResult, SdkHost } from '../types';
import type { ActiveEvents } from './active-events';
import { workspacePathOf, type HostScope } from './scope';

export function activeHost(scope: HostScope, events: ActiveEvents): NonNullable<SdkHost['active']> {
  const { app } = scope;
  return {
    view: () => app.view,
    path: () => workspacePathOf(app.doc),
    isDirty: () => (app.doc ? app.workbench.isDirty(app.doc) : false),
    isReadOnly: () => (app.doc ? app.workbench.isReadonly(app.doc) : true),
    version: () => events.version(),
    save: async (): Promise<SaveResult> => {
      const doc = app.doc;
      if (!doc) return { ok: false, error: '当前没有打开的文档' };
      if (doc.location.kind === 'untitled') return { ok: false, error: '当前文档还没有保存位置' };
      // A lock the user set answers differently from a protected (built-in) document.
      if (!app.workbench.isProtected(doc) && app.workbench.isUserLocked(doc)) return { ok: false, error: '文档已锁定' };
      if (app.workbench.isReadonly(doc)) return { ok: false, error: '只读文档不能保存' };
      const ok = await app.save(doc);
      return ok ? { ok, path: workspacePathOf(doc), version: events.version() } : { ok: false, error: '保存失败' };
    },
    saveAs: (path?: string) => saveAs(scope, events, path),
    onSave: (listener) => events.saved.add(listener),
    onPathChange: (listener) => events.pathChanged.add(listener),
    onText: (listener) => events.textChanged.add(listener),
    onTransaction: (listener) => events.transactions.add(listener),
    onScroll: (listener) => events.scrolled.add(listener),
    recordJump: (from, to) => app.workbench.inner.record(from, to),
  };
}

/** Saves the active document under another path: the dialog without one, else that path (asking before replacing a file). */
async function saveAs({ app }: HostScope, events: ActiveEvents, path?: string): Promise<SaveResult> {
  const doc = app.doc;
  if (!doc) return { ok: false, error: '当前没有打开的文档' };
  if (doc.transient) return { ok: false, error: '临时内容不能另存' };
  if (app.workbench.isReadonly(doc)) return { ok: false, error: '只读文档不能另存' };
  if (path === undefined) {
    const ok = await app.saveAs(doc);
    return ok ? { ok, path: workspacePathOf(doc), version: events.version() } : { ok: false, error: '已取消' };
  }
  const workspace = app.workspace;
  if (!workspace) return { ok: false, error: '当前没有可用的工作区' };
  const own = doc.location.kind === 'workspace' && doc.location.workspaceId === workspace.id && doc.location.path === path;
  if (!own && (await workspace.exists(path))) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    const replace = await app.confirm(pairText('替换文件？', 'Replace file?'), pairText(`“${name}”已存在，要替换它吗？`, `“${name}” already exists. Replace it?`), pairText('替换', 'Replace'), true);
    if (!replace) return { ok: false, error: '已取消' };
  }
  try {
    await app.docs.saveTo(doc, { kind: 'workspace', workspaceId: workspace.id, path });
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : '保存失败' };
  }
  app.workbench.update();
  events.saved.emit({ path, version: events.version(), source: 'manual' });
  return { ok: true, path, version: events.version() };
}
