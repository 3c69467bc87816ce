// A workspace item's place outside the program: its path or link copied, or the item shown
// in the system file manager.
import { pairText, uiText } from '../i18n/texts';
import { revealItemInDir } from '../platform/facilities';
import { copyText } from '../platform/copy-text';
import { copyLink, type CopyLinkHost } from '../uri';
import { documentUri, openLinkFor } from '../uri';
import { DesktopWorkspace } from '../workspace';
import type { FileOpsContext, MethodTable } from './install-context';

export function installPathActions(ctx: FileOpsContext) {
  const { app, bench } = ctx;
  const linkHost: CopyLinkHost = {
    copy: (text) => copyText(text),
    notice: (message, kind) => void app.toast(message, { kind }),
    log: (message, error) => console.warn(message, error),
  };
  const absoluteOf = (workspaceId: string, path: string): string | null => {
    const workspace = app.docs.workspaces.get(workspaceId);
    return workspace instanceof DesktopWorkspace ? workspace.absolutePath(path) : null;
  };
  const revealAbsolutePath = async (path: string) => {
    if (!app.platform.isDesktopApp) {
      app.toast(pairText('此功能只在桌面版可用。', 'This is only available in the desktop app.'), { kind: 'info' });
      return;
    }
    try {
      await revealItemInDir(path);
    } catch (error) {
      app.error(error);
    }
  };
  return {
    revealPath: (workspaceId: string, path: string) => {
      const absolute = absoluteOf(workspaceId, path);
      if (!absolute) {
        app.toast(uiText('file.revealUnavailable', 'This is only available in the desktop app with a folder on disk.'), { kind: 'info' });
        return;
      }
      return revealAbsolutePath(absolute);
    },
    revealAbsolutePath: (path: string) => revealAbsolutePath(path),
    copyPath: async (workspaceId: string, path: string) => {
      try {
        await copyText(absoluteOf(workspaceId, path) ?? path);
        app.toast(uiText('sidebar.pathCopied', 'Path copied'), { kind: 'success' });
      } catch {
        app.toast(uiText('sidebar.copyPathFailed', 'Could not copy the path'), { kind: 'error' });
      }
    },
    copyPathUri: (path: string) => copyLink(openLinkFor(path), linkHost, '[uri] copy path'),
    copyDocumentUri: () => copyLink(documentUri(bench.doc?.location), linkHost),
  } satisfies MethodTable;
}
