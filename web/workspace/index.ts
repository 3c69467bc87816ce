// The workspace subsystem's public surface: the interface and its back ends, the browser
// database, path helpers and vault identity.
export type { TreeNode, Workspace, FileStat, DocumentText, WriteTextOptions } from './types';
export { compareNodes, sortTree } from './types';
export * from './paths';
export {
  DB_NAME,
  DB_VERSION,
  StorageUnavailableError,
  closeDatabase,
  configureStorage,
  isStorageUnavailable,
  kv,
  library,
  openDatabase,
  store,
  storagePhaseNow,
  wrap,
  type LibraryMeta,
  type LibraryRecord,
  type StoragePhase,
} from './idb';
export { KV_KEYS, kvKeyOwner, workspaceTreeKey } from './kv-keys';
export { platformFlags, UNFOLD_MEDIA_QUERY, type PlatformFlags } from '../platform/flags';
export { VAULT_IDENTITY_EVENT, resolveVaultIdentity, type VaultIdentityResult } from './vault-identity';
export { LibraryWorkspace } from './library';
export {
  FolderHandleWorkspace,
  ensureHandlePermission,
  ensureReadPermission,
  forgetFolderHandle,
  loadFolderHandles,
  rememberFolderHandle,
  supportsFilePicker,
  supportsFolderPicker,
} from './folder-handle';
export { DesktopWorkspace, TREE_REFRESHED_EVENT, sharedFolderWatcher, type DesktopWorkspaceOptions } from './desktop';
export { FsWatchBridge, WORKSPACE_FS_CHANGE_EVENT } from './fs-events';
export type { DesktopWorkspaceHost, FolderWatcher, KeyValueStore, VaultIdentityHost } from './host';
