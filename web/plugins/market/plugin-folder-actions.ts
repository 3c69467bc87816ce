// Plugin folder actions of the Plugins page: install from a local folder (a desktop folder, an
// Android storage tree or a browser directory), open the plugin folder, use another one, and
// return to the default one.
import { pairText } from '../../i18n/texts';
import { messageOf } from '../manager/manifest';
import type { PluginManager } from '../manager/manager';
import type { PluginFs } from '../manager/folder';
import type { DirHandle } from '../manager/linked';
import type { SafBridge } from '../../workspace';

type ManagerPart = Pick<PluginManager, 'installFromDesktopFolder' | 'installFromFolderTree' | 'installFromDirectory' | 'syncAppFolder'>;

/** A storage tree the user picks on Android, and reading it. */
export interface StorageTreePicker {
  pick(): Promise<{ uri: string; name: string }>;
  fs(uri: string): Pick<PluginFs, 'list' | 'readText'>;
}

export interface FolderActionsHost {
  manager(): ManagerPart & { deps: { folder: { path(): Promise<string>; invalidate(): void } } } | null;
  /** The desktop app: native folder dialogs and the plugin folder on disk. */
  desktop: boolean;
  /** Android: folders come from the storage bridge, `storageTree` when the shell has one. */
  android?: boolean;
  storageTree?: StorageTreePicker;
  prefs: { pluginFolder: string };
  savePrefs(): void;
  /** A native folder dialog; null when cancelled. */
  pickFolder?(title: string): Promise<string | null>;
  /** The browser's directory picker for reading; absent where there is none. */
  pickDirectory?(): Promise<DirHandle>;
  openFolder?(path: string): Promise<void>;
  watchPlugins?(path: string): void;
  toast(message: string, options?: { kind?: 'info' | 'success' | 'error'; timeout?: number }): void;
}

/** A picker that was dismissed reports an abort; that is no failure to tell about. */
const aborted = (error: unknown) => /abort/i.test(messageOf(error));

function reportInstalled(host: FolderActionsHost, ids: string[]): void {
  if (ids.length) host.toast(`${pairText('已安装：', 'Installed: ')}${ids.join(', ')}`, { kind: 'success' });
  else host.toast(pairText('这个文件夹里没有找到插件（每个插件都需要 manifest.json）。', 'No plugins found in this folder (each plugin needs a manifest.json).'), { kind: 'info' });
}

/** Installs the chosen folder as a plugin, else the plugin folders up to two levels below it. */
export async function installFromLocalFolder(host: FolderActionsHost): Promise<string[] | null> {
  const manager = host.manager();
  if (!manager) return null;
  try {
    let ids: string[];
    if (host.android) {
      if (!host.storageTree) {
        host.toast(pairText('当前系统不支持选择文件夹。', 'This system cannot pick folders.'), { kind: 'error' });
        return null;
      }
      const tree = await host.storageTree.pick();
      ids = (await manager.installFromFolderTree(host.storageTree.fs(tree.uri), '')).installed;
    } else if (host.desktop && host.pickFolder) {
      const path = await host.pickFolder(pairText('选择插件目录（含 manifest.json）', 'Choose a plugin folder (with manifest.json)'));
      if (!path) return null;
      ids = (await manager.installFromDesktopFolder(path)).installed;
    } else if (host.pickDirectory) {
      ids = (await manager.installFromDirectory(await host.pickDirectory())).installed;
    } else {
      host.toast(pairText('当前环境不支持选择文件夹。', 'This environment cannot pick folders.'), { kind: 'error' });
      return null;
    }
    reportInstalled(host, ids);
    return ids;
  } catch (error) {
    if (!aborted(error)) host.toast(messageOf(error), { kind: 'error' });
    return null;
  }
}

async function switchFolder(host: FolderActionsHost, folder: string): Promise<string> {
  const manager = host.manager();
  host.prefs.pluginFolder = folder;
  host.savePrefs();
  if (!manager) return folder;
  manager.deps.folder.invalidate();
  const path = await manager.deps.folder.path();
  await manager.syncAppFolder();
  if (path) host.watchPlugins?.(path);
  return path;
}

/** Asks for another plugin folder, stores it, synchronises and watches it. */
export async function useAnotherPluginFolder(host: FolderActionsHost): Promise<boolean> {
  if (!host.pickFolder) return false;
  try {
    const chosen = await host.pickFolder(pairText('选择插件目录', 'Choose plugin folder'));
    if (!chosen) return false;
    const path = await switchFolder(host, chosen);
    host.toast(`${pairText('插件目录已切换：', 'Plugin folder: ')}${path}`, { kind: 'success' });
    return true;
  } catch (error) {
    if (!aborted(error)) host.toast(messageOf(error), { kind: 'error' });
    return false;
  }
}

export async function useDefaultPluginFolder(host: FolderActionsHost): Promise<void> {
  try {
    await switchFolder(host, '');
  } catch (error) {
    host.toast(messageOf(error), { kind: 'error' });
  }
}

export async function openPluginFolder(host: FolderActionsHost): Promise<void> {
  const manager = host.manager();
  if (!manager || !host.openFolder) return;
  try {
    const path = await manager.deps.folder.path();
    if (path) await host.openFolder(path);
  } catch (error) {
    host.toast(messageOf(error), { kind: 'error' });
  }
}

/** A storage tree read through the Android shell's bridge, with paths relative to the tree. */
export function storageTreeFs(bridge: Pick<SafBridge, 'list' | 'readText'>, uri: string): Pick<PluginFs, 'list' | 'readText'> {
  const relative = (path: string) => path.replace(/^\/+/, '');
  return {
    list: async (path) => {
      const rows: unknown = JSON.parse(bridge.list(uri, relative(path)));
      if (!Array.isArray(rows)) throw new Error(`cannot list “${path}”`);
      return rows.filter((row): row is { name: string; is_dir?: unknown } => !!row && typeof row.name === 'string')
        .map((row) => ({ name: row.name, isDir: row.is_dir === true }));
    },
    readText: async (path) => {
      const text = bridge.readText(uri, relative(path));
      if (typeof text !== 'string') throw new Error(`Could not read “${path}”`);
      return text;
    },
  };
}
