// The shell's own services on the application object beside the ones the class states:
// the active editor and tab bar, the recent list, the diagnostics trail, the crash-loop
// detector, the usage baseline and the files handed over at launch.
import { clearCrashLoop, diagnosticsCrashLoop } from '../diagnostics';
import { noteAction, noteDocEvent } from '../diagnostics';
import type { MetadataCache } from '../index';
import { callNative, type Invoke } from '../platform/commands';
import type { RecentItem } from '../fileops';
import type { Workbench } from '../workbench';
import type { HandlerTable } from './handlers';

export interface ShellServiceParts {
  workbench: Workbench;
  metadata: MetadataCache;
  handlers: HandlerTable;
  /** The native commands, inside the desktop shell only. */
  invoke: Invoke | undefined;
  recent(): readonly RecentItem[];
  downloadFailed(message: string): void;
  resetUsageBaseline(): Promise<void>;
}

export function shellServiceMembers(parts: ShellServiceParts) {
  const bench = parts.workbench;
  return {
    /** The editor of the active pane, once a document was shown. */
    get editor() {
      return bench.activeEditorPane()?.editor ?? null;
    },
    /** The tab bar of the first pane, once the work area is built. */
    get tabBar() {
      return bench.tabBars[0] ?? null;
    },
    get recentList() {
      return parts.recent();
    },
    get metadataCache() {
      return parts.metadata;
    },
    downloadFailureToast: (message: string) => parts.downloadFailed(message),
    recordDiagnosticAction: (text: string) => void noteAction(text),
    recordDiagnosticEvent: (kind: string, message: string) => void noteDocEvent(kind, message),
    resetUsageBaseline: () => parts.resetUsageBaseline(),
    isCrashLoop: () => diagnosticsCrashLoop(),
    resetCrashLoop: () => clearCrashLoop(),
    /** Opens what the system handed over at launch (a folder as the workspace); false when nothing waited. */
    consumeLaunchFiles: async (): Promise<boolean> => {
      const invoke = parts.invoke;
      if (!invoke) return false;
      const path = await callNative(invoke, 'take_pending_path', {}).catch(() => null);
      if (!path) return false;
      const stat = await callNative(invoke, 'stat_file', { path }).catch(() => null);
      if (stat?.is_dir === true) await parts.handlers.call('openDesktopWorkspace', 'a folder from the system', path);
      else await parts.handlers.call('openDesktopFile', 'a file from the system', path);
      return true;
    },
  };
}
