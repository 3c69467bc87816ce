// Connects the theme market to the application: indexes and downloads through the plugin
// market's services, files through the native theme folder, records in the key-value store.
import { appPluginMarket } from '../../plugins';
import { repoImageAddresses } from '../../plugins';
import { networkSetting } from '../../plugins';
import type { VelkApp } from '../../shell/app';
import { kv } from '../../workspace';
import { nativeThemeFs } from '../app-library';
import { fetchThemePackage, findThemeUpdates, installThemePackage, readInstalledThemes } from './theme-market';
import { ThemeDownloadError, ThemeMarketDialog } from './theme-market-dialog';
import { downloadFailureToast } from '../../plugins';
import { installThemeToStorage } from './theme-storage-install';

const store = { get: (key: string) => kv.get(key), set: (key: string, value: unknown) => kv.set(key, value), delete: (key: string) => kv.delete(key) };

export async function openThemeMarket(app: VelkApp, doc: Document): Promise<void> {
  const market = await appPluginMarket(app);
  const { sources, loader, stats } = market.deps;
  const dialog = new ThemeMarketDialog({
    document: doc,
    codeHost: sources.hosts.codeHost,
    previewAddresses: (entry) => repoImageAddresses(entry.preview, entry.repo, entry.commit || entry.tag, sources, networkSetting(app.prefs)),
    toast: (message, options) => void app.toast(message, options),
    downloadFailed: (message) => downloadFailureToast(app, message),
    loadIndexes: async (force) => {
      const offline = sources.isOffline();
      const { indexes } = await loader.loadIndexes({ network: networkSetting(app.prefs), force });
      return { indexes, offline };
    },
    installedIds: async () => new Set(Object.keys(await readInstalledThemes(store))),
    updates: async (indexes) => findThemeUpdates(await readInstalledThemes(store), app.themes.themes, indexes),
    install: async (entry, onProgress) => {
      const pkg = await fetchThemePackage(sources, entry, networkSetting(app.prefs), onProgress).catch((error: unknown) => {
        throw new ThemeDownloadError(error instanceof Error ? error.message : String(error));
      });
      const reload = async () => {
        await app.themeLibrary.reload();
        return app.themes.themes;
      };
      // Without a theme folder (the browser edition) the theme is kept in storage.
      const result = app.invoke
        ? await installThemePackage({ fs: nativeThemeFs(app.invoke), kv: store, folder: () => app.themeLibrary.resolveThemeFolder(true), reload }, entry, pkg)
        : await installThemeToStorage({ kv: store, reload }, entry, pkg);
      onProgress(1);
      if (!result.updated) {
        await app.themes.selectTheme(result.id);
        stats.recordInstall('theme', entry.id, entry.version);
      }
      return result;
    },
  });
  await dialog.open();
}
