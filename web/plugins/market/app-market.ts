// Connects the market to the application: downloads through the guarded fetch, the index
// cache and readmes in the key-value store, the statistics queue in local storage, and the
// Plugins page and market dialog hosts for the Preferences dialog.
import { asPlainObject } from '../../platform/decode';
import { pairText } from '../../i18n/texts';
import { callNative } from '../../platform/commands';
import { desktopFetch } from '../../platform/http';
import type { PrefsDialogHost } from '../../prefs';
import { kv } from '../../workspace';
import type { VelkApp } from '../../shell/app';
import { DEFAULT_HOSTS, testHosts } from './hosts';
import { IndexLoader, INDEX_REFRESHED_EVENT } from './index-loader';
import { MarketDialog, openReadmeDialog, type MarketDialogHost } from './market-dialog';
import { PluginMarket } from './market-state';
import { PluginsPage } from './plugins-page';
import { fetchReadme } from './readme';
import { fetchPluginRepo } from './repo-fetch';
import { DownloadSources, networkSetting, type FetchLike } from './sources';
import { MarketStats } from './stats';
import { uiLanguage } from '../../i18n/texts';
import { autoDisabledKey } from '../manager/manager';
import { pluginDisplayName } from '../manager/manifest';
import type { DirHandle } from '../manager/linked';
import { sharedFolderWatcher } from '../../workspace';
import { dialog } from '../../platform/facilities';
import type { PluginCommandItem } from './plugin-entries';
import { repoImageAddresses } from './plugin-icon';
import { ownSettingsBodies } from './own-settings';
import { builtinHostOf } from './builtin-entries';
import { builtinSettingsBodies } from './builtin-settings';
import { pluginGrants, settingsChannel, toolGrantRevoker } from './context-bridges';
import { installFromLocalFolder, storageTreeFs, useAnotherPluginFolder, type FolderActionsHost } from './plugin-folder-actions';
import { pickSafFolder, type SafBridge } from '../../workspace';
import './market.css';

/** A loopback port nothing listens on, outside the test build's allow list too. */
const NO_SOURCES_ORIGIN = 'http://127.0.0.1:9';

const markets = new WeakMap<VelkApp, Promise<PluginMarket>>();

function storageOf(win: Window): Storage | null {
  try {
    return win.localStorage;
  } catch {
    return null;
  }
}

async function build(app: VelkApp, win: Window): Promise<PluginMarket> {
  let hosts = DEFAULT_HOSTS;
  if (app.invoke) {
    const flags = await callNative(app.invoke, 'startup_flags', {}).catch(() => null);
    if (flags?.sourcesOrigin) hosts = testHosts(flags.sourcesOrigin);
    // A test build without a stand-in reaches no outside host: downloads and the route test fail.
    else if (flags?.testBuild) hosts = testHosts(NO_SOURCES_ORIGIN);
  }
  const fetch: FetchLike = (input, init) => desktopFetch(input, init ?? {});
  const storage = storageOf(win);
  const sources = new DownloadSources({ fetch, hosts, storage, log: console });
  const store = { get: (key: string) => kv.get(key), set: (key: string, value: unknown) => kv.set(key, value), delete: (key: string) => kv.delete(key) };
  const loader = new IndexLoader({
    sources, kv: store, log: console,
    readBundled: async () => {
      const response = await win.fetch(new URL('registry/index.json', win.location.href).href, { cache: 'no-store' });
      return response.ok ? response.json() : null;
    },
    announce: (index) => win.dispatchEvent(new CustomEvent(INDEX_REFRESHED_EVENT, { detail: index })),
  });
  const stats = new MarketStats({ fetch, origin: hosts.stats, storage });
  win.addEventListener('online', () => void stats.flush());
  const market = new PluginMarket({
    manager: () => app.pluginManager,
    sources, loader, stats,
    network: () => networkSetting(app.prefs),
    confirmPermissions: (name, added) => app.confirm(pairText('插件申请新权限', 'Plugin requests new permissions'),
      pairText(`“${name}” 需要新增：${added.join('、')}`, `“${name}” requires: ${added.join(', ')}`), pairText('继续更新', 'Update')),
    confirmTools: (name, added) => app.confirm(pairText('插件申请运行外部工具', 'Plugin requests external tools'),
      pairText(`“${name}” 需要运行：${added.join('、')}。该工具可执行任意命令并读写你的文件，权限等同于你的账户。`,
        `“${name}” needs to run: ${added.join(', ')}. It can execute arbitrary commands and read/write your files with your account privileges.`),
      pairText('继续更新', 'Update'), true),
  });
  win.addEventListener(INDEX_REFRESHED_EVENT, (event) => {
    const detail = (event as CustomEvent).detail;
    if (detail && typeof detail === 'object') void market.officialRefreshed(detail);
  });
  return market;
}

/** The application's market, built on first use. */
export function appPluginMarket(app: VelkApp, win: Window = window): Promise<PluginMarket> {
  let market = markets.get(app);
  if (!market) {
    market = build(app, win);
    markets.set(app, market);
  }
  return market;
}

function readmeLoader(market: PluginMarket) {
  const store = { get: (key: string) => kv.get(key), set: (key: string, value: unknown) => kv.set(key, value), delete: (key: string) => kv.delete(key) };
  return (repo: string, ref?: string) => fetchReadme({
    sources: market.deps.sources, fetch: (input, init) => desktopFetch(input, init ?? {}), kv: store, language: () => uiLanguage(),
  }, repo, ref);
}

/** A failed download: an error toast with the way to choose another download source. */
export function downloadFailureToast(app: VelkApp, message: string): void {
  void app.toast(message, {
    kind: 'error', timeout: 8_000,
    action: { label: pairText('换下载源', 'Change source'), run: () => void app.run('app.downloadSource') },
  });
}

/** Installs a plugin from a repository the user names. */
async function installFromRepo(app: VelkApp, market: PluginMarket): Promise<void> {
  const answer = await app.prompt(pairText('从 GitHub 仓库安装', 'Install from GitHub repo'), pairText('仓库（owner/repo）', 'Repository (owner/repo)'), '', { placeholder: 'owner/repo' });
  const repo = answer?.trim();
  const manager = app.pluginManager;
  if (!repo || !manager) return;
  try {
    const pkg = await fetchPluginRepo(market.deps.sources, repo, '', { network: networkSetting(app.prefs) });
    await manager.install({ manifest: pkg.manifest, mainJs: pkg.mainJs, styles: pkg.styles }, { origin: { type: 'repo', repo } });
    void app.toast(`${pairText('已安装：', 'Installed: ')}${pluginDisplayName(pkg.manifest, uiLanguage()) || repo}`, { kind: 'success' });
    await market.recomputeCandidates();
    market.changed();
  } catch (error) {
    downloadFailureToast(app, error instanceof Error ? error.message : String(error));
  }
}

export function openMarketDialog(app: VelkApp, market: PluginMarket, doc: Document): void {
  const folders = folderActionsHost(app);
  const host: MarketDialogHost = {
    document: doc,
    market,
    codeHost: market.deps.sources.hosts.codeHost,
    toast: (message, options) => void app.toast(message, options),
    downloadFailed: (message) => downloadFailureToast(app, message),
    fetchReadme: readmeLoader(market),
    installFromRepo: () => void installFromRepo(app, market),
    changed: () => market.changed(),
  };
  if (folders.pickFolder || folders.pickDirectory || folders.storageTree) host.installFromFolder = () => void afterFolderAction(market, installFromLocalFolder(folders));
  if (folders.desktop) host.useAnotherFolder = () => void afterFolderAction(market, useAnotherPluginFolder(folders));
  void new MarketDialog(host).open();
}

/** The Plugins tab's content for the Preferences dialog. */
export async function buildPluginsPage(app: VelkApp, host: PrefsDialogHost): Promise<PluginsPage> {
  const market = await appPluginMarket(app);
  const page = new PluginsPage({
    document: host.document,
    market,
    manager: () => app.pluginManager,
    prefs: app.prefs,
    savePrefs: () => host.savePrefs(),
    toast: host.toast,
    confirm: host.confirm,
    consent: () => consentDialog(host.document),
    openMarket: () => openMarketDialog(app, market, host.document),
    openReadme: (name, repo, ref) => openReadmeDialog(host.document, name, () => readmeLoader(market)(repo, ref)),
    installFromRepo: () => void installFromRepo(app, market),
    deleteSettings: async (id) => {
      await kv.delete(`sdk-settings:${id}`);
      for (const key of await kv.keys(`plugin-state:${id}:`)) await kv.delete(key);
    },
    commands: () => pluginCommandItems(app),
    runCommand: (id) => {
      host.closePreferences?.();
      // The command registry runs plugin commands once it lists them; until then, the callback itself.
      if (!app.run(id)) runPluginCommand(app, id);
    },
    menu: (items, anchor) => void app.menu(items, anchor),
    settings: () => settingsChannel(window),
    ownSettings: {
      ...ownSettingsBodies(app, () => host.savePrefs()),
      ...builtinSettingsBodies({ dialog: host, storage: storageOf(window), announce: (name) => window.dispatchEvent(new CustomEvent(name)) }),
    },
    builtinHost: () => builtinHostOf(app),
    rescanBuiltinOverrides: async () => {
      const rescan = (app as object as { rescanBuiltinOverrides?: () => Promise<unknown> }).rescanBuiltinOverrides;
      if (typeof rescan === 'function') await rescan.call(app);
    },
    guidePath: (id) => app.pluginGuidePath(id),
    openGuide: (path) => {
      host.closePreferences?.();
      void app.openDocPath(path);
    },
    statusItemHidden: (id) => app.pluginPlatform?.statusItems.hiddenFor(id, app.prefs.pluginStatusItems) ?? false,
    grants: () => pluginGrants(window),
    revokeGrants: async (id) => {
      await (await toolGrantRevoker())?.(id);
    },
    autoDisabled: async (id) => (await kv.get(autoDisabledKey(id)).catch(() => undefined)) != null,
    iconAddresses: (entry) => repoImageAddresses(entry.icon, entry.repo, entry.ref, market.deps.sources, networkSetting(app.prefs)),
    viewImage: (src, alt) => void import('../../editor/images/lightbox').then((m) => m.openImageViewer([{ src, alt }], 0)),
    folders: pluginFolders(app),
    desktop: app.invoke !== undefined && !app.platform.isAndroid,
    ...(app.invoke ? { readFolderManifest: (path: string) => readJsonObject(app, path) } : {}),
  });
  await page.countInstalled();
  void page.start();
  return page;
}

async function consentDialog(doc: Document): Promise<boolean> {
  const { modal } = await import('../../ui/modal');
  const body = doc.createElement('div');
  const lead = doc.createElement('p');
  lead.textContent = pairText('第三方插件由社区作者开发，不是 Velk 官方代码。', 'Community plugins are built by their authors, not by Velk.');
  const points = doc.createElement('ul');
  for (const [zh, en] of [
    ['插件代码在 Velk 里运行，拥有与 Velk 相同的权限；插件声明的权限只决定插件接口向它开放什么。', 'Their code runs inside Velk with the program\'s own rights; the permissions a plugin lists only govern what the plugin interface offers it.'],
    ['可以读取、修改、删除你的文档。', 'They can read, modify and delete your documents.'],
    ['可以访问网络，上传你主动发送的内容。', 'They can access the network and upload content you send.'],
    ['只开启你信任来源的插件，随时可以关闭。', 'Only enable plugins you trust. You can turn them off anytime.'],
  ] as const) {
    const li = doc.createElement('li');
    li.textContent = pairText(zh, en);
    points.append(li);
  }
  const note = doc.createElement('p');
  note.className = 'pref-note';
  note.textContent = pairText('关闭开关会立即停用全部第三方插件。', 'Turning the switch off unloads every community plugin immediately.');
  body.append(lead, points, note);
  const answer = await modal<boolean>({
    title: pairText('开启第三方插件？', 'Turn on community plugins?'), body, className: 'plugin-consent-modal', dismissValue: false,
    buttons: [{ label: pairText('取消', 'Cancel'), value: false }, { label: pairText('开启第三方插件', 'Turn on community plugins'), value: true, primary: true }],
  }, doc);
  return answer === true;
}

function runPluginCommand(app: VelkApp, id: string): void {
  const command = app.pluginCommands().find((c) => c.id === id);
  if (!command) return;
  try {
    const result = command.callback();
    if (result instanceof Promise) result.catch((error: unknown) => app.error(error));
  } catch (error) {
    app.error(error);
  }
}

/** The plugin commands that have a callback, with their hotkeys as text. */
function pluginCommandItems(app: VelkApp): PluginCommandItem[] {
  return app.pluginCommands().filter((c) => typeof c.callback === 'function').map((c) => ({
    id: c.id, name: c.name, ...(typeof c.hotkey === 'string' && c.hotkey ? { hotkey: c.hotkey } : {}),
  }));
}

/** The folder actions for the market dialog. */
function folderActionsHost(app: VelkApp): FolderActionsHost {
  return {
    ...pluginFolders(app),
    manager: () => app.pluginManager,
    savePrefs: () => app.savePrefs(),
    toast: (message, options) => void app.toast(message, options),
  };
}

async function afterFolderAction(market: PluginMarket, work: Promise<unknown>): Promise<void> {
  await work;
  await market.recomputeCandidates().catch(() => undefined);
  market.changed();
}

/**
 * Folder dialogs and the plugin folder in the desktop app; the storage bridge on Android; the
 * directory picker in browsers.
 */
function pluginFolders(app: VelkApp) {
  const android = app.platform.isAndroid;
  const desktop = app.invoke !== undefined && !android;
  const invoke = app.invoke;
  const picker = (window as unknown as { showDirectoryPicker?: (options?: object) => Promise<DirHandle> }).showDirectoryPicker;
  const bridge = (window as unknown as { VelkSaf?: SafBridge }).VelkSaf;
  return {
    desktop,
    android,
    prefs: app.prefs,
    ...(android && bridge ? {
      storageTree: {
        pick: () => pickSafFolder(),
        fs: (uri: string) => storageTreeFs(bridge, uri),
      },
    } : {}),
    ...(desktop ? {
      pickFolder: async (title: string) => {
        const chosen = await dialog.open({ directory: true, title });
        return typeof chosen === 'string' ? chosen : null;
      },
      openFolder: async (path: string) => {
        await callNative(invoke!, 'open_folder', { path });
      },
      watchPlugins: (path: string) => void sharedFolderWatcher().watchAuxFolder('plugins', path),
    } : {}),
    ...(!desktop && !android && typeof picker === 'function' ? { pickDirectory: () => picker.call(window, { mode: 'read' }) } : {}),
  };
}

async function readJsonObject(app: VelkApp, path: string): Promise<Record<string, unknown> | null> {
  const text = await callNative(app.invoke!, 'read_text_file', { path });
  const value: unknown = JSON.parse(typeof text === 'string' ? text : '');
  return asPlainObject(value);
}
