// The word count in the status bar and the "Document properties" dialog, on the application.
import type { EditorView } from '@codemirror/view';
import type { OpenDocument } from '../documents';
import { pairText } from '../i18n/texts';
import type { ModalOptions } from '../ui/modal';
import type { Workspace } from '../workspace';
import { closeLabel, propertiesTable, propertySections } from './document-properties';
import { DEFAULT_READING_SPEED } from './statistics';
import { WordCount, attachmentLabel, createWordWorker, type CountState } from './word-count';

export interface StatsApp {
  readonly doc: OpenDocument | null;
  readonly view: EditorView | null;
  readonly workspace: Workspace | null;
  readonly prefs: { readingSpeed: number };
}

export interface StatsOptions {
  lightMode(): boolean;
  modal(options: ModalOptions<boolean>): Promise<unknown>;
}

export interface StatsOperations {
  updateStats(): void;
  showStats(): Promise<void>;
  readonly wordCount: WordCount;
}

function selectionText(view: EditorView | null): string {
  if (!view) return '';
  return view.state.selection.ranges.filter((r) => !r.empty).map((r) => view.state.sliceDoc(r.from, r.to)).join('\n');
}

function countState(app: StatsApp): CountState {
  const doc = app.doc;
  if (!doc) return { kind: 'none' };
  if (doc.location.kind === 'attachment') return { kind: 'attachment', label: attachmentLabel(doc.location.path) };
  const view = app.view;
  const text = view ? view.state.doc.toString() : doc.text;
  return { kind: 'note', subject: { id: doc.id, text, selection: selectionText(view) } };
}

function locationText(app: StatsApp, doc: OpenDocument): string {
  const location = doc.location;
  switch (location.kind) {
    case 'workspace':
    case 'attachment': {
      const name = app.workspace?.id === location.workspaceId ? app.workspace.name : location.workspaceId;
      return `${name} › ${location.path}`;
    }
    case 'desktop':
      return location.path;
    case 'handle':
      return pairText('磁盘文件', 'File on disk');
    case 'untitled':
      return pairText('未保存', 'Not saved');
  }
}

/** Puts the word count into the status bar and follows edits, selections and activation. */
export function installStats(app: StatsApp, statusRight: HTMLElement, options: StatsOptions): StatsOperations {
  const doc = statusRight.ownerDocument;
  const wordCount = new WordCount(doc, {
    state: () => countState(app),
    lightMode: options.lightMode,
    worker: () => (typeof Worker === 'undefined' ? null : createWordWorker()),
  });
  statusRight.append(wordCount.element);
  let lastText: unknown = null;
  let lastSelection: unknown = null;
  const follow = () => {
    const view = app.view;
    const text = view?.state.doc;
    const selection = view?.state.selection;
    if (text === lastText && selection === lastSelection) return;
    const kind = text !== lastText ? 'text' : 'selection';
    lastText = text;
    lastSelection = selection;
    wordCount.schedule(kind);
  };
  for (const type of ['input', 'keyup', 'pointerup', 'selectionchange']) doc.addEventListener(type, follow, true);
  const speed = () => {
    const value = app.prefs.readingSpeed;
    return typeof value === 'number' && Number.isFinite(value) ? value : DEFAULT_READING_SPEED;
  };
  return {
    wordCount,
    updateStats: () => {
      lastText = app.view?.state.doc ?? null;
      lastSelection = app.view?.state.selection ?? null;
      wordCount.update();
    },
    showStats: async () => {
      const current = app.doc;
      if (!current) return;
      const view = app.view;
      const sections = propertySections({
        name: current.name,
        location: locationText(app, current),
        mtime: current.diskMtime,
        text: view ? view.state.doc.toString() : current.text,
        selection: selectionText(view),
        speed: speed(),
      });
      await options.modal({
        title: pairText('文档属性', 'Document properties'),
        body: propertiesTable(doc, sections),
        className: 'doc-properties-dialog',
        buttons: [{ label: closeLabel(), value: true, primary: true }],
      });
    },
  };
}
