// The application's side of the recorder: its snapshot sources, its services and the
// diagnostics commands.
import type { EditorView } from '@codemirror/view';
import type { OpenDocument } from '../documents';
import type { Invoke } from '../platform/commands';
import type { Preferences } from '../prefs';
import type { MenuAnchor, MenuItem } from '../ui/menu';
import type { ToastHandle, ToastOptions } from '../ui/toast';
import type { Workspace } from '../workspace';
import { saveBlobAs } from '../ui/save-file';
import { DiagnosticsUi } from './app-diagnostics';
import { configureDiagnostics, installDiagnostics, openDiagnosticsFolder } from './diagnostics';
import { appSnapshot } from './snapshot';
import { recordIndexLoad, startupStats } from './startup-stats';
import { isPlainObject } from '../platform/decode';

export interface DiagnosticsAppSide {
  document: Document;
  invoke: Invoke | undefined;
  nativeShell: boolean;
  doc(): OpenDocument | null;
  view(): EditorView | null;
  workspace(): Workspace | null;
  prefs(): Preferences;
  theme(): string | null;
  statusBar(): HTMLElement | null;
  toast(content: string | Node, options?: ToastOptions): ToastHandle;
  openMenu(items: MenuItem[], anchor: MenuAnchor): void;
  prompt(title: string, label: string, initial: string, options?: { placeholder?: string }): Promise<string | null>;
  /** Subscribes to index progress {active, done, total}. */
  onIndexProgress(listener: (progress: unknown) => void): void;
  indexedFiles(): number | null;
}

interface CommandSetter {
  setAction(id: string, run: () => unknown): void;
}

function enabledBuiltinPlugins(storage: Storage | null): string[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem('builtin-plugins') ?? 'null');
    if (!isPlainObject(value)) return [];
    return Object.entries(value as Record<string, unknown>).filter(([, on]) => on === true).map(([id]) => id);
  } catch {
    return [];
  }
}

/** Hands the application's snapshot and services to the recorder; answers the interface part. */
export function connectDiagnostics(app: DiagnosticsAppSide): DiagnosticsUi {
  const win = app.document.defaultView;
  let progress: { active: boolean; done: number; total: number; lastAt: number } | null = null;
  app.onIndexProgress((p) => {
    const value = p as { active?: unknown; done?: unknown; total?: unknown } | null;
    if (value && typeof value.done === 'number' && typeof value.total === 'number') {
      progress = { active: value.active === true, done: value.done, total: value.total, lastAt: Date.now() };
      // The first finished index of this run: its time since the page started and its notes.
      const stats = startupStats();
      if (!progress.active && progress.total > 0 && stats.indexMs === null) recordIndexLoad(Date.now() - stats.pageStart, progress.total);
    }
  });
  if (win) {
    installDiagnostics({
      snapshot: () =>
        appSnapshot({
          window: win,
          doc: () => {
            const doc = app.doc();
            if (!doc) return null;
            const view = app.view();
            const location = doc.location;
            return {
              workspacePath: location?.kind === 'workspace' ? location.path : null,
              length: view?.state.doc.length ?? 0,
              cursor: view?.state.selection.main.head ?? null,
            };
          },
          mode: () => app.prefs().viewMode ?? null,
          theme: app.theme,
          plugins: () => enabledBuiltinPlugins(win.localStorage),
          indexing: () => progress,
          workspace: () => {
            const workspace = app.workspace();
            const type = !workspace ? null : app.nativeShell ? (workspace.kind === 'folder' ? 'desktop' : 'library') : 'browser';
            return { type, kind: workspace?.kind ?? null, restore: null, indexedFiles: app.indexedFiles() };
          },
          prefs: () => {
            const p = app.prefs();
            return { marqueeSelection: p.marqueeSelection, blockHandle: p.blockHandle, blockHandleDrag: p.blockHandleDrag, viewMode: p.viewMode, readingMode: p.readingMode };
          },
        }),
    });
  }
  configureDiagnostics({
    ...(app.invoke ? { invoke: app.invoke } : {}),
    prompt: app.prompt,
    saveFile: (blob, name) => saveBlobAs(blob, name),
  });
  return new DiagnosticsUi({
    document: app.document,
    statusBar: app.statusBar,
    toast: app.toast,
    openMenu: app.openMenu,
    nativeShell: app.nativeShell,
    stats: startupStats(),
  });
}

export function installDiagnosticsCommands(registry: CommandSetter, ui: DiagnosticsUi): void {
  registry.setAction('app.diagnostics.capture', () => void ui.capture());
  registry.setAction('app.diagnostics.record', () => ui.toggleRecording());
  registry.setAction('app.diagnostics.folder', () => void openDiagnosticsFolder());
  registry.setAction('app.startupStats', () => ui.showStartupStats());
}
