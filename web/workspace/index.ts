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
export { AppWorkspaces } from './app-host';
export { type DirectoryHandleLike, type FileHandleLike } from './folder-handle';
export { type WorkspaceFsChange } from './fs-events';
export { pickSafFolder, type SafBridge } from './saf-workspace';
export { SIDEBAR_DEFAULT, SIDEBAR_MAX, SIDEBAR_MIN, SIDEBAR_WIDTH_KEY } from './scenes';
export { STARTUP_DOC_SETTLED_EVENT } from './session-start';
export { storageWriteNotice } from './storage-check';
export { isBinaryFile } from './types';
export { welcomeFileName, welcomeText } from './welcome';
export { confirmRemoveWorkspace } from './manage-dialog';
