// The search folder's public surface: what other folders use of it.
export { editHost, findHost, isBulkEditing } from './app-edits';
export { installSearchPanel, type SearchPanel } from './app-host';
export { SearchIndex, termSinkFor } from './full-text';
export { parseQuery, type QueryAlternative } from './query';
export { compileUserRegExp, isTooComplex } from './regex';
export {
  applyWorkspaceEdits,
  type FileScanHit,
  findInFiles,
  type Prefilter,
  ReplaceBridgeSlot,
  type ScanOptions,
  SEARCH_REPLACE_CHANGED_EVENT,
  type SearchReplaceBridge,
  type WorkspaceEditRequest,
  type WorkspaceEditResult,
} from './workspace-edits';
