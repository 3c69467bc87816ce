// The layer over the running application: its workspace, the open note, the editor, the
// metadata cache, the renderer, themes, the right panel, the trash, the keyring and the
// guarded plugin request path.
import moment from 'moment';
import type { VelkApp } from '../../shell/app';
import { sidenoteRenderFacet } from '../../editor';
import { renderMarkdownToHtml } from '../../editor';
import type { RightPanel } from '../../right-panel';
import { kv } from '../../workspace';
import { pluginSecrets } from '../secrets';
import { httpHost } from '../sdk/network';
import type { PluginRegistry } from '../manager/registry';
import type { CompatApp, CompatHost } from './app';
import { installCompat } from './install';

const SECRET_OWNER = 'compat';
const ANY_WEB_ADDRESS = ['http://*', 'https://*'];

export function compatHostFor(app: VelkApp, win: Window & typeof globalThis = window): CompatHost {
  const flags = app.platform;
  const rightPanel = (app as unknown as { rightPanel?: RightPanel }).rightPanel;
  const secrets = pluginSecrets();
  return {
    document: win.document,
    workspace: () => app.workspace,
    activePath: () => {
      const location = app.doc?.location;
      return location?.kind === 'workspace' && location.workspaceId === app.workspace?.id ? location.path : null;
    },
    editorView: () => app.view,
    openFile: async (path) => {
      const workspace = app.workspace;
      if (workspace) await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path });
    },
    metadata: app.metadata,
    renderHtml: (markdown) => renderMarkdownToHtml(markdown, { sidenotes: app.view?.state.facet(sidenoteRenderFacet) ?? 'margin' }),
    themes: {
      list: () => app.themes.themes.map((t) => ({ id: t.id, name: t.name })),
      current: () => app.prefs.theme,
      set: (id) => void app.selectTheme(id),
    },
    rightPanel: rightPanel
      ? { mount: (key, name, el) => { rightPanel.mountPanel(key, { name, container: el }); rightPanel.show(key); }, remove: (key) => rightPanel.removePanel(key) }
      : null,
    trash: async (path) => {
      const workspace = app.workspace;
      if (!workspace) throw new Error('vault not ready');
      await app.fileOps.trash(workspace).moveToTrash(path);
    },
    persist: (key, text) => kv.set(key, text),
    secrets: {
      get: (name) => secrets.get(SECRET_OWNER, name),
      set: (name, value) => secrets.set(SECRET_OWNER, name, value),
      delete: (name) => secrets.delete(SECRET_OWNER, name),
    },
    request: (pluginId, url, init) => httpHost.request(pluginId, ANY_WEB_ADDRESS, url, init),
    flags: { desktop: !flags.isMobileUA, phone: flags.isPhone, tablet: flags.isTablet, ios: flags.isIOS, android: flags.isAndroid },
  };
}

/** How long the first such plugin waits for the file table before its code runs anyway. */
export const FILE_TABLE_WAIT_MS = 5000;

/**
 * Installs the layer for the application's plugin registry, when the first such plugin
 * loads: the file table then follows the workspace. Settles once the table holds the first
 * listing (or after the wait), so the plugin's code sees the workspace's files.
 */
export async function startCompat(app: VelkApp, registry: PluginRegistry, win: Window & typeof globalThis = window): Promise<CompatApp> {
  // The date library is a global before the first such plugin starts.
  (win as unknown as { moment?: unknown }).moment ??= moment;
  const compat = installCompat(registry, compatHostFor(app, win));
  compat.workspace.onLayoutReady(() => compat.workspace.announceLayout());
  await followWorkspace(compat, app, win);
  return compat;
}

/** Keeps the file table current; settles once the first listing is in (or after the wait). */
function followWorkspace(compat: CompatApp, app: VelkApp, win: Window & typeof globalThis): Promise<void> {
  const refresh = () => compat.vault.refresh().catch((error: unknown) => {
    if ((error as { name?: string })?.name !== 'AbortError') console.warn('[obsidian] refresh', error);
  });
  win.addEventListener('velk:workspace-tree-refreshed', () => void refresh());
  app.metadata.on('resolved', () => void refresh());
  return new Promise<void>((resolve) => {
    const timer = win.setTimeout(resolve, FILE_TABLE_WAIT_MS);
    void refresh().then(() => {
      win.clearTimeout(timer);
      resolve();
    });
  });
}
