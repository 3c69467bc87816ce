// Following the active document for plugins: its edits, text, path, saves and scrolling,
// its version counter, and the plugin extensions every shown editor carries.
import type { Extension } from '@codemirror/state';
import { Transaction } from '@codemirror/state';
import { ViewPlugin } from '@codemirror/view';
import type { ActiveChange } from '../types';
import { Listeners } from './listeners';
import { workspacePathOf, type HostScope } from './scope';

const TEXT_PAUSE_MS = 400;

export interface ActiveEvents {
  textChanged: Listeners<[string]>;
  transactions: Listeners<[ActiveChange]>;
  pathChanged: Listeners<[string | null]>;
  saved: Listeners<[{ path: string; version: number; source: string }]>;
  scrolled: Listeners<[]>;
  viewChanged: Listeners<[]>;
  /** Edits of the active document since it was shown. */
  version(): number;
  /** Replaces the extensions plugins registered; highlights stay. */
  setRegistered(extensions: Extension[]): void;
  /** Adds a highlight to every shown editor; the answer removes it. */
  addHighlight(extension: Extension): () => void;
}

/**
 * Hooks the workbench: each shown document gets the watcher and the plugin extensions, and
 * another document shown resets the version, calls `otherDocument` and tells listeners.
 */
export function trackActiveDocument({ app }: HostScope, otherDocument: () => void): ActiveEvents {
  const textChanged = new Listeners<[string]>();
  const transactions = new Listeners<[ActiveChange]>();
  const pathChanged = new Listeners<[string | null]>();
  const saved = new Listeners<[{ path: string; version: number; source: string }]>();
  const scrolled = new Listeners<[]>();
  const viewChanged = new Listeners<[]>();
  let version = 0;
  let lastDocId: string | null | undefined;
  let textTimer: ReturnType<typeof setTimeout> | undefined;
  // What plugins registered, and their highlights: each list is replaced or changed on its own.
  let registered: Extension[] = [];
  let highlights: Extension[] = [];
  const sdkExtensions = () => [watcher, ...registered, ...highlights];

  const watcher = ViewPlugin.define((view) => {
    const onScroll = () => scrolled.emit();
    view.scrollDOM.addEventListener('scroll', onScroll, { passive: true });
    return {
      update(update) {
        if (update.view !== app.view) return;
        for (const tr of update.transactions) {
          if (!tr.docChanged) continue;
          version++;
          if (!transactions.size) continue;
          const changes: { from: number; to: number; insert: string }[] = [];
          tr.changes.iterChanges((from, to, _fromB, _toB, inserted) => changes.push({ from, to, insert: inserted.toString() }));
          const userEvent = tr.annotation(Transaction.userEvent) ?? null;
          transactions.emit({ text: update.state.doc.toString(), changes, userEvent });
        }
        if (update.docChanged && textChanged.size) {
          clearTimeout(textTimer);
          textTimer = setTimeout(() => textChanged.emit(app.view?.state.doc.toString() ?? ''), TEXT_PAUSE_MS);
        }
      },
      destroy() {
        view.scrollDOM.removeEventListener('scroll', onScroll);
      },
    };
  });
  const editors = () => [app.workbench.pane?.editor, app.workbench.split?.pane?.editor].filter((e): e is NonNullable<typeof e> => !!e);
  const applyExtensions = () => {
    for (const editor of editors()) editor.setSdkExtensions(sdkExtensions());
  };
  // Every document shown: the SDK extensions reach its editor and plugins hear of the path.
  const shown = app.workbench.host.documentShown;
  app.workbench.host.documentShown = (editor) => {
    shown?.(editor);
    editor.setSdkExtensions(sdkExtensions());
    const id = app.doc?.id ?? null;
    if (id !== lastDocId) {
      lastDocId = id;
      version = 0;
      otherDocument();
      pathChanged.emit(workspacePathOf(app.doc));
      viewChanged.emit();
    }
  };
  applyExtensions();
  const saveHost = app.workbench.saving.host;
  const onSaved = saveHost.onSaved;
  saveHost.onSaved = (document, source, savedVersion) => {
    onSaved?.(document, source, savedVersion);
    const path = workspacePathOf(document);
    if (path) saved.emit({ path, version: savedVersion, source });
  };
  return {
    textChanged, transactions, pathChanged, saved, scrolled, viewChanged,
    version: () => version,
    setRegistered: (extensions) => {
      registered = [...extensions];
      applyExtensions();
    },
    addHighlight: (extension) => {
      highlights = [...highlights, extension];
      applyExtensions();
      return () => {
        highlights = highlights.filter((e) => e !== extension);
        applyExtensions();
      };
    },
  };
}
