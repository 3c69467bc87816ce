// `velk:` links on the application object: the runner with the application as its host, and the
// `runUri` handler the desktop bootstrap calls for `velk:open-uri` events and the pending link.
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { DocLocation, OpenDocument } from '../documents';
import { REFRESH_INDEXES_EVENT } from '../documents';
import { isOutlineDocument } from '../markdown/outline';
import { callNative, type Invoke } from '../platform/commands';
import type { ToastOptions } from '../ui/toast';
import type { HandlerTable } from '../shell/handlers';
import type { Workspace } from '../workspace';
import { UriRunner, type UriEditor } from './run';

export interface UriApp {
  readonly prefs: { uriWrite: boolean; dailyMode: string };
  readonly doc: OpenDocument | null;
  readonly view: EditorView | null;
  readonly workspace: Workspace | null;
  readonly invoke: Invoke | undefined;
  readonly handlers: HandlerTable;
  readonly usage: { store: { record(name: string, props?: Record<string, unknown>): void } };
  readonly docs: { uniquePath(workspace: Pick<Workspace, 'exists'>, folder: string, fileName: string): Promise<string> };
  readonly workbench: { openLocation(location: DocLocation): Promise<unknown>; focusEditor(): void };
  readonly sidebar: { refresh(): void } | null;
  openDesktopWorkspace(root: string): Promise<unknown>;
  openDesktopFile(path: string): Promise<void>;
  openDailyNote(): Promise<boolean>;
  isDailyNotePath(path: string): boolean;
  run(id: string): boolean;
  toast(message: string, options?: ToastOptions): unknown;
}

/** The active note's outline flag: its front matter says so, or it is a daily note kept as an outline. */
export function activeOutlineFlag(app: Pick<UriApp, 'doc' | 'prefs' | 'isDailyNotePath'>, text: string): boolean {
  if (isOutlineDocument(text)) return true;
  const location = app.doc?.location;
  return location?.kind === 'workspace' && app.prefs.dailyMode !== 'document' && app.isDailyNotePath(location.path);
}

function editorOf(app: UriApp): UriEditor | null {
  const view = app.view;
  if (!view) return null;
  return {
    text: () => view.state.doc.toString(),
    placeCursor(lineNumber, column) {
      const doc = view.state.doc;
      const line = doc.line(Math.min(Math.max(lineNumber, 1), doc.lines));
      const at = line.from + Math.min(Math.max(column, 1) - 1, line.length);
      view.dispatch({ selection: EditorSelection.cursor(at), scrollIntoView: true });
      app.workbench.focusEditor();
    },
    appendAtEnd(text) {
      const end = view.state.doc.length;
      view.dispatch({ changes: { from: end, insert: text }, selection: EditorSelection.cursor(end + text.length), userEvent: 'input', scrollIntoView: true });
    },
    outline: () => activeOutlineFlag(app, view.state.doc.toString()),
  };
}

export function installUriLinks(app: UriApp, doc: Document): { runUri(link: string): Promise<void> } {
  const runner = new UriRunner({
    uriWrite: () => app.prefs.uriWrite === true,
    notice: (message, kind, timeout) => void app.toast(message, timeout ? { kind, timeout } : { kind }),
    log: (message, detail) => (detail === undefined ? console.warn(message) : console.warn(message, detail)),
    recordUsage: (event, props) => app.usage.store.record(event, props),
    workspace: () => app.workspace,
    openDesktopWorkspace: (root) => app.openDesktopWorkspace(root),
    async openDesktopFile(path) {
      await app.openDesktopFile(path);
      const location = app.doc?.location;
      return location?.kind === 'desktop' && location.path === path;
    },
    openWorkspaceNote: (workspaceId, path) => app.workbench.openLocation({ kind: 'workspace', workspaceId, path }),
    uniquePath: (workspace, folder, fileName) => app.docs.uniquePath(workspace, folder, fileName),
    refreshIndexes: () => doc.defaultView?.dispatchEvent(new Event(REFRESH_INDEXES_EVENT)),
    refreshTree: () => app.sidebar?.refresh(),
    openDailyNote: () => app.openDailyNote(),
    async readClipboard() {
      if (app.invoke) return String((await callNative(app.invoke, 'read_clipboard', {})) ?? '');
      return navigator.clipboard.readText();
    },
    runCommand: (id) => app.run(id),
    editor: () => editorOf(app),
    // Present once the sign-in has registered its completion.
    get completeAuth() {
      return app.handlers.get('completeDilmoAuth');
    },
    authChanged: () => doc.defaultView?.dispatchEvent(new Event('velk:dilmo-auth-change')),
  });
  const runUri = (link: string) => runner.run(link);
  app.handlers.register('runUri', runUri);
  return { runUri };
}
