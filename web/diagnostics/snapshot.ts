// The application snapshot kept with every error and report: where the user is, never
// what the note says. Paths appear only as `hashPath` digits.
import { hashPath } from './mask';

export interface SnapshotSources {
  window: Window;
  /** The current document's workspace path, its length and the cursor. */
  doc(): { workspacePath: string | null; length: number; cursor: number | null } | null;
  mode(): string | null;
  theme(): string | null;
  plugins(): string[];
  indexing(): { active: boolean; done: number; total: number; lastPath?: string | null; lastSize?: number | null; lastAt?: number | null } | null;
  workspace(): { type: 'saf' | 'desktop' | 'library' | 'browser' | null; kind: string | null; restore: string | null; indexedFiles: number | null };
  prefs(): { marqueeSelection: boolean; blockHandle: boolean; blockHandleDrag: boolean; viewMode: string; readingMode: boolean };
}

export function appSnapshot(s: SnapshotSources): Record<string, unknown> {
  const win = s.window;
  const doc = s.doc();
  const indexing = s.indexing();
  const viewport = win.visualViewport;
  const root = win.document.documentElement;
  const style = win.getComputedStyle?.(root);
  const appElement = win.document.getElementById('app');
  const titlebar = win.document.querySelector<HTMLElement>('.titlebar');
  const workspace = s.workspace();
  return {
    docPath: doc?.workspacePath ? hashPath(doc.workspacePath) : null,
    docLen: doc?.length ?? null,
    cursor: doc?.cursor ?? null,
    mode: s.mode(),
    theme: s.theme(),
    plugins: s.plugins(),
    indexing: indexing
      ? {
          active: indexing.active,
          done: indexing.done,
          total: indexing.total,
          lastPathHash: indexing.lastPath ? hashPath(indexing.lastPath) : null,
          lastSize: indexing.lastSize ?? null,
          lastAt: indexing.lastAt ?? null,
        }
      : null,
    runtime: {
      inner: [win.innerWidth, win.innerHeight],
      visual: viewport ? [Math.round(viewport.width), Math.round(viewport.height), Math.round(viewport.offsetTop)] : null,
      appHeight: appElement?.clientHeight ?? null,
      safeTopVar: style?.getPropertyValue('--velk-safe-top').trim() ?? '',
      safeTopPadding: appElement && win.getComputedStyle ? win.getComputedStyle(appElement).paddingTop : '',
      keyboardOpen: root.classList.contains('keyboard-open'),
      titlebarHidden: titlebar ? titlebar.hidden || titlebar.offsetParent === null : true,
      scrollY: win.scrollY,
      workspaceType: workspace.type,
      workspaceKind: workspace.kind,
      workspaceRestore: workspace.restore,
      indexedFiles: workspace.indexedFiles,
    },
    prefs: s.prefs(),
  };
}
