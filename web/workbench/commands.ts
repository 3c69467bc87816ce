// The document flow's commands and the window hooks around it: the actions of the opening,
// closing, tab and navigation commands and of the plain save, and what happens when the
// page is left, hidden or shown again.
import type { CommandState } from '../commands';
import type { Workbench } from './workbench';

export interface ActionSink {
  setAction(id: string, run: () => unknown): boolean;
}

/** The command conditions the document flow answers. */
export function workbenchState(bench: Workbench): CommandState {
  return {
    hasDocument: () => bench.doc !== null,
    openDocumentCount: () => bench.docs.docs.length,
    hasClosedTab: () => bench.closedTabs.last !== null,
    canGoBack: () => bench.canGo(-1),
    canGoForward: () => bench.canGo(1),
    isSplit: () => bench.split?.enabled === true,
    canSplit: () => bench.split?.canSplit() === true,
  };
}

/** Gives the registry's document commands their actions. */
export function installWorkbenchCommands(registry: ActionSink, bench: Workbench): void {
  const withDoc = (run: (doc: NonNullable<Workbench['doc']>) => unknown) => () => {
    const doc = bench.doc;
    return doc ? run(doc) : undefined;
  };
  const actions: Record<string, () => unknown> = {
    'file.new': () => bench.newDocument(),
    'file.open': () => bench.openPicked(),
    'file.save': () => bench.save(),
    // The tab in front is closed: a plugin view shown in place of the document goes first.
    'file.close': () => (bench.host.closeActiveView?.() ? undefined : withDoc((doc) => bench.closeDocument(doc))()),
    'file.reopenClosed': () => bench.reopenClosedTab(),
    'nav.back': () => bench.goHistory(-1),
    'nav.forward': () => bench.goHistory(1),
    'view.nextTab': () => bench.cycle(1),
    'view.prevTab': () => bench.cycle(-1),
    'view.closeOtherTabs': withDoc((doc) => bench.closeOtherTabs(doc)),
    'view.closeTabsRight': withDoc((doc) => bench.closeTabsToRight(doc)),
    'view.splitRight': () => bench.split?.splitFromToolbar('horizontal'),
    'view.splitDown': () => bench.split?.splitFromToolbar('vertical'),
    'view.mergeSplits': () => bench.split?.merge(),
  };
  for (const [id, run] of Object.entries(actions)) registry.setAction(id, run);
}

/**
 * Leaving or hiding the page keeps the reader's place and the session, and ends the opening
 * guard in order; leaving with unsaved edits and automatic saving off asks first.
 */
export function installWindowHooks(bench: Workbench, doc: Document): () => void {
  const win = doc.defaultView;
  if (!win) return () => undefined;
  const controller = new AbortController();
  const { signal } = controller;
  const leave = () => {
    bench.stash();
    void bench.docs.persist().catch(() => undefined);
    bench.guard.settle();
  };
  win.addEventListener('beforeunload', (event) => {
    leave();
    if (bench.asksBeforeLeaving()) event.preventDefault();
  }, { signal });
  win.addEventListener('pagehide', leave, { signal });
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState !== 'hidden') return;
    leave();
  }, { signal });
  return () => controller.abort();
}
