// The plugins folder's public surface: what other folders use of it.
export { folderCardMembers, pluginViewMembers } from './app-members';
export { BuiltinPluginHost } from './builtin/host';
export { IMPORT_PATHS } from './builtin/image-host/import-settings';
export { enabledFrom } from './builtin/image-host/settings';
export { SurfaceRegistry } from './builtin/surfaces';
export { type AppPluginPlatform } from './manager/app-plugins';
export { PluginManager } from './manager/manager';
export { messageOf } from './manager/manifest';
export { appPluginMarket, downloadFailureToast } from './market/app-market';
export { defaultMarketView, el, type MarketView, releaseNotes, viewToggle } from './market/dom';
export { firstLoading, repoImageAddresses } from './market/plugin-icon';
export {
  compareVersions,
  installCount,
  type MarketSort,
  mergedThemes,
  normaliseRepoText,
  type PluginIndex,
  sortEntries,
  type ThemeIndexEntry,
  TRUST_RANK,
  validVersion,
} from './market/registry-index';
export { checkDigest, expectedDigest, normaliseRepo } from './market/repo-fetch';
export { DownloadSources, networkSetting, type NetworkSetting } from './market/sources';
export { APP_COMPAT_VERSION } from './market/updates';
export { pluginSecrets, type SecretListing } from './secrets/index';
export { type BuiltinStart } from './builtin/app-builtin';
