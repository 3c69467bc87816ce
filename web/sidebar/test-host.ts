// The least a file tree needs from its host, for tests: default preferences, one workspace,
// no active document, and the page's local storage.
import { buildDefaultPreferences } from '../prefs';
import type { Workspace } from '../workspace';
import type { SidebarHost } from './sidebar';

export function sidebarTestHost(workspace: Workspace, document: Document): SidebarHost {
  const prefs = buildDefaultPreferences('en');
  return {
    document,
    prefs: () => prefs,
    workspace: () => workspace,
    activePath: () => null,
    openFile: async () => {},
    storage: document.defaultView?.localStorage ?? null,
  };
}
