// The saving flow's view of the workbench: the active document and its editor, the dialogs
// and notices of the shell, and the system's save dialog.
import type { OpenDocument, SaveHost, TextChange } from '../documents';
import type { WorkbenchHost } from './host';
import type { Workbench } from './workbench';

const applyChange = (text: string, change: TextChange) => text.slice(0, change.from) + change.insert + text.slice(change.to);

export function workbenchSaveHost(bench: Workbench, host: WorkbenchHost): SaveHost {
  return {
    docs: host.docs,
    document: host.document,
    prefs: () => host.prefs(),
    notice: (message, options) => host.notice(message, options),
    error: (error) => host.error(error),
    choice: (title, message, buttons, options) => host.choice(title, message, buttons, options),
    confirm: (title, message, label, danger, options) => host.confirm(title, message, label, danger, options),
    prompt: (title, label, initial, options) => host.prompt?.(title, label, initial, options) ?? Promise.resolve(null),
    isDirty: (doc) => bench.isDirty(doc),
    stash: () => bench.stash(),
    isProtected: (doc) => bench.isProtected(doc),
    isUserLocked: (doc) => bench.isUserLocked(doc),
    editDocument: (doc: OpenDocument, change, userEvent) => {
      const pane = bench.pane;
      if (pane && bench.shownId === doc.id) {
        pane.view.dispatch({ changes: change, userEvent });
        bench.stash();
        return;
      }
      doc.text = applyChange(doc.text, change);
      delete doc.state;
      delete doc.states;
    },
    composing: () => bench.pane?.view.composing === true,
    busy: () => bench.switching,
    showReloaded: (doc) => bench.showReloaded(doc),
    updateTitle: () => bench.update(),
    currentWorkspace: () => bench.workspace,
    // Read when asked: the system's save dialog exists in the desktop program only.
    get pickSavePath() {
      return host.pickSavePath;
    },
  };
}
