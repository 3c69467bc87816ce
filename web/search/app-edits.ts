// The application side of workspace-wide edits: which documents are open, how an edit reaches
// their editors, file history, saving, and the one index refresh after a batch.

import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { historyKey, splitLineEndings, type HistoryReason, type OpenDocument } from '../documents';
import type { Workspace } from '../workspace';
import type { Hunk } from './hunks';
import type { EditDocument, EditHost, FindHost } from './workspace-edits';

/** The built-in guide notes of the library, never written by a workspace-wide edit. */
const GUIDES_FOLDER = 'Velk Guides/';

const REFRESH_EVENT = 'velk:refresh-indexes';
let bulkDepth = 0;
const holdRefresh = (event: Event) => event.stopImmediatePropagation();

/** Whether a workspace-wide edit runs now (the indexing triggers wait for its one refresh). */
export function isBulkEditing(): boolean {
  return bulkDepth > 0;
}

export interface EditAppLike {
  readonly workspace: Workspace | null;
  readonly docs: {
    docs: OpenDocument[];
    workspaces: Map<string, Workspace>;
    externalChange(doc: OpenDocument): Promise<boolean>;
    save(doc: OpenDocument): Promise<void>;
    history: { capture(key: string, text: string, reason: HistoryReason): Promise<boolean> };
  };
  readonly workbench: {
    shownId: string | null;
    pane: { view: EditorView } | null;
    split: { enabled: boolean; secondShownId: string | null; pane: { view: EditorView } | null } | null;
    isDirty(doc: OpenDocument): boolean;
    stash(): void;
    dropEdits(doc: OpenDocument): void;
    update(): void;
  };
  readonly sidebar: { refresh(): void } | null;
  readonly invoke?: unknown;
}

function workspaceById(app: EditAppLike, id: string | undefined): Workspace | null {
  if (!id) return app.workspace;
  return app.docs.workspaces.get(id) ?? (app.workspace?.id === id ? app.workspace : null);
}

export function findHost(app: EditAppLike, scanText?: FindHost['scanText']): FindHost {
  return { workspace: (id) => workspaceById(app, id), ...(scanText ? { scanText } : {}) };
}

function viewsShowing(app: EditAppLike, doc: OpenDocument): EditorView[] {
  const views: EditorView[] = [];
  const bench = app.workbench;
  if (bench.shownId === doc.id && bench.pane) views.push(bench.pane.view);
  const split = bench.split;
  if (split?.enabled && split.secondShownId === doc.id && split.pane) views.push(split.pane.view);
  return views;
}

export function editHost(app: EditAppLike, events: EventTarget | null): EditHost {
  const open = (workspaceId: string, path: string) =>
    app.docs.docs.find((d) => d.location.kind === 'workspace' && d.location.workspaceId === workspaceId && d.location.path === path) ?? null;
  return {
    workspace: (id) => workspaceById(app, id),
    openDocument: (workspaceId, path) => open(workspaceId, path),
    isDirty: (doc) => app.workbench.isDirty(doc as OpenDocument),
    changedOnDisk: (doc) => app.docs.externalChange(doc as OpenDocument),
    isProtected: (workspaceId, path) => app.docs.workspaces.get(workspaceId)?.kind === 'library' && path.startsWith(GUIDES_FOLDER),
    snapshot: (workspaceId, path, text, reason) =>
      app.docs.history.capture(historyKey({ kind: 'workspace', workspaceId, path }), splitLineEndings(text).text, reason as HistoryReason),
    commit: (edited: EditDocument, hunks: Hunk[], text: string, userEvent: string) => {
      const doc = edited as OpenDocument;
      const before = doc.text;
      const changes = hunks.map((h) => ({ from: h.from, to: h.to, insert: h.insert }));
      const shown = viewsShowing(app, doc);
      const transform = (state: unknown): EditorState | undefined => {
        const s = state as EditorState | undefined;
        if (!s || shown.some((v) => v.state === s)) return s;
        return s.doc.toString() === before ? s.update({ changes }).state : undefined;
      };
      if (doc.state) {
        const next = transform(doc.state);
        if (next) doc.state = next; else delete doc.state;
      }
      if (doc.states) {
        for (const [k, state] of Object.entries(doc.states)) {
          const next = transform(state);
          if (next) doc.states[Number(k)] = next; else delete doc.states[Number(k)];
        }
      }
      for (const view of shown) {
        if (view.state.doc.toString() === before) view.dispatch({ changes, userEvent });
        else view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent });
      }
      doc.text = text;
    },
    save: async (doc) => {
      await app.docs.save(doc as OpenDocument);
      app.workbench.dropEdits(doc as OpenDocument);
      return true;
    },
    stash: () => app.workbench.stash(),
    beginBulk: () => {
      // Saves inside the batch announce their own refresh; the batch sends one when done.
      if (bulkDepth++ === 0) events?.addEventListener(REFRESH_EVENT, holdRefresh, true);
    },
    endBulk: () => {
      bulkDepth = Math.max(0, bulkDepth - 1);
      if (bulkDepth === 0) events?.removeEventListener(REFRESH_EVENT, holdRefresh, true);
    },
    afterBatch: () => {
      events?.dispatchEvent(new Event(REFRESH_EVENT));
      app.sidebar?.refresh();
      app.workbench.update();
    },
  };
}
