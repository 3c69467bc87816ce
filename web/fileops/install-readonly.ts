// Read-only documents: the built-in documents and those whose front matter says
// `readonly: true`. Editable copies of the first, the unlock of the second, and the lock
// shown for both.
import type { OpenDocument } from '../documents';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { pairText, uiText } from '../i18n/texts';
import { blockedText } from './operations';
import { baseName, parentPath } from '../workspace';
import type { Workspace } from '../workspace';
import { joinPath } from './names';
import { isBuiltinDocPath, isProtectedDoc, isProtectedPath, isReadonlyValue, isUserLockedDoc, withoutReadonlyLines } from './protected';
import type { FileOpsContext, MethodTable } from './install-context';

export interface ReadonlyActions {
  /** Whether a document may not be written (built in, or protected by the workbench's host). */
  protect(doc: OpenDocument): boolean;
  copyProtectedDoc(workspaceId: string, path: string): Promise<OpenDocument | null>;
  unlockReadonly(): Promise<boolean>;
  methods: ReadonlyMethods;
}

/** The read-only rules' members of the application object. */
export interface ReadonlyMethods {
  copyProtectedDoc(workspaceId: string, path: string): Promise<OpenDocument | null>;
  unlockReadonly(): Promise<boolean>;
  isBuiltinDocPath(path: string): boolean;
  isProtectedPath(path: string): boolean;
  isProtectedDoc(doc: OpenDocument): boolean;
  isUserLockedDoc(doc: OpenDocument): boolean;
  isUserLockedPath(path: string): boolean;
  isOpenUserLockedPath(path: string): boolean;
  isReadonlyDoc(doc: OpenDocument): boolean;
  blockProtected(): void;
  blockUserLocked(): void;
}

export function installReadonly(ctx: FileOpsContext): ReadonlyActions {
  const { app, bench, win } = ctx;
  // Built-in documents, and whatever the workbench's host already protects (a shared note
  // this page may not write).
  const hostProtects = bench.host.isProtected?.bind(bench.host);
  const protect = (doc: OpenDocument) => isProtectedDoc(doc) || hostProtects?.(doc) === true;
  bench.host.isProtected = protect;
  const root = bench.host.document.documentElement;
  const previousAfterUpdate = bench.afterUpdate;
  bench.afterUpdate = () => {
    previousAfterUpdate?.();
    const doc = bench.doc;
    root.classList.toggle('protected-doc', doc !== null && bench.isReadonly(doc));
  };

  const copyProtectedDoc = async (workspaceId: string, path: string): Promise<OpenDocument | null> => {
    const source = app.docs.workspaces.get(workspaceId);
    if (!source) return null;
    let text: string;
    try {
      text = await source.readText(path);
    } catch {
      return null;
    }
    const current = app.workspace;
    const elsewhere = current && current.id !== source.id && current.kind !== 'library' && !current.ephemeral ? current : null;
    const targetWs = elsewhere ?? source;
    const folder = elsewhere ? '' : parentPath(path);
    const name = baseName(path);
    const dot = name.lastIndexOf('.');
    const stem = dot > 0 ? name.slice(0, dot) : name;
    const copyName = `${stem}${pairText('（副本）', ' (copy)')}${dot > 0 ? name.slice(dot) : '.md'}`;
    try {
      const copyPath = await app.docs.uniquePath(targetWs, folder, copyName);
      await targetWs.writeText(copyPath, text);
      if (elsewhere) await copyImages(source, parentPath(path), targetWs, text);
      win.dispatchEvent(new Event(REFRESH_INDEXES_EVENT));
      app.sidebar?.refresh();
      const doc = await bench.openWorkspaceFile(targetWs.id, copyPath, { newTab: true });
      app.toast(elsewhere ? pairText(`已复制到「${targetWs.name}」`, `Copied to “${targetWs.name}”`) : pairText('已复制为可编辑副本', 'Copied as an editable copy'), { kind: 'success' });
      return doc;
    } catch (error) {
      app.error(error);
      return null;
    }
  };
  const unlockReadonly = async (): Promise<boolean> => {
    const doc = bench.doc;
    if (!doc || !isUserLockedDoc(doc)) return false;
    if (doc.location.kind !== 'workspace') {
      app.toast(pairText('外部文件请在原编辑器里删掉 readonly: true。', 'Remove readonly: true from this file in its original editor.'), { kind: 'info' });
      return false;
    }
    const ok = await app.confirm(
      pairText('解除只读？', 'Remove the read-only lock?'),
      pairText('这份文档的 frontmatter 写了 readonly: true。移除标记后可以继续编辑。', "This document's frontmatter contains readonly: true. Remove it to edit the document again."),
      pairText('解除只读', 'Remove lock'),
    );
    if (!ok) return false;
    bench.stash();
    const before = { text: doc.text, marked: doc.readonlyMarked };
    doc.text = withoutReadonlyLines(doc.text);
    doc.readonlyMarked = false;
    delete doc.state;
    delete doc.states;
    if (!(await bench.save(doc))) {
      doc.text = before.text;
      doc.readonlyMarked = before.marked;
      return false;
    }
    doc.cursorPos = Math.min(doc.cursorPos ?? 0, doc.text.length);
    await bench.activate(doc, true);
    app.toast(pairText('已解除只读', 'Read-only lock removed'), { kind: 'success' });
    return true;
  };
  const isUserLockedPath = (path: string): boolean => !isProtectedPath(path) && isReadonlyValue(app.metadata?.getFileCache(path)?.frontmatter?.readonly);

  // The lock in the status bar: an editable copy of a built-in document, or the unlock.
  bench.host.document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('.save-state[data-state="readonly"]') : null;
    const doc = bench.doc;
    if (!target || !doc) return;
    if (isProtectedDoc(doc)) {
      const location = doc.location;
      if (location.kind === 'workspace') void copyProtectedDoc(location.workspaceId, location.path);
    } else if (isUserLockedDoc(doc)) void unlockReadonly();
  });

  return {
    protect,
    copyProtectedDoc,
    unlockReadonly,
    methods: {
      copyProtectedDoc: (workspaceId: string, path: string) => copyProtectedDoc(workspaceId, path),
      unlockReadonly: () => unlockReadonly(),
      isBuiltinDocPath: (path: string) => isBuiltinDocPath(path),
      isProtectedPath: (path: string) => isProtectedPath(path),
      isProtectedDoc: (doc: OpenDocument) => isProtectedDoc(doc),
      isUserLockedDoc: (doc: OpenDocument) => isUserLockedDoc(doc),
      isUserLockedPath: (path: string) => isUserLockedPath(path),
      isOpenUserLockedPath: (path: string) => app.docs.docs.some((doc) => doc.location.kind === 'workspace' && doc.location.path === path && doc.readonlyMarked === true),
      isReadonlyDoc: (doc: OpenDocument) => bench.isReadonly(doc),
      blockProtected: () => void app.toast(blockedText(), { kind: 'info' }),
      blockUserLocked: () => void app.toast(uiText('readonly.markedBlocked', 'This document is marked readonly: true in its front matter; remove that before saving.'), { kind: 'info' }),
    } satisfies MethodTable,
  };
}

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|svg|avif)$/i;

/** The relative image paths a note embeds (wiki embeds and Markdown images), without schemes, "/" or ".." starts or ".." segments. */
export function embeddedImages(text: string): string[] {
  const found = new Set<string>();
  const add = (raw: string) => {
    let path = raw.trim();
    try {
      path = decodeURIComponent(path);
    } catch {
      // kept as written
    }
    if (!IMAGE_EXT.test(path) || /^[a-z][a-z0-9+.-]*:/i.test(path) || path.startsWith('/')) return;
    if (path.split(/[\\/]/).some((segment) => segment === '..')) return;
    found.add(path);
  };
  for (const match of text.matchAll(/!\[\[([^\]|\n]+)(?:\|[^\]\n]*)?\]\]/g)) add(match[1]!);
  for (const match of text.matchAll(/!\[[^\]\n]*\]\(\s*<?([^)\s>]+)>?(?:\s+["'][^"'\n]*["'])?\s*\)/g)) add(match[1]!);
  return [...found];
}

async function copyImages(source: Workspace, folder: string, target: Workspace, text: string): Promise<void> {
  for (const image of embeddedImages(text)) {
    try {
      if (await target.exists(image)) continue;
      const blob = await source.readBlob(joinPath(folder, image));
      if (blob && target.writeBlob) await target.writeBlob(image, blob);
    } catch {
      // An image that cannot be copied is left out.
    }
  }
}
