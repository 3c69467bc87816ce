// The document layer's public surface: the document manager and its session record, the
// version history with its dialog, and the wiring the application object calls.
export { DocumentManager, DOC_ERRORS, REFRESH_INDEXES_EVENT, EDITOR_MAX_BYTES, NoteTooLargeError, cleanUntitledName } from './manager';
export type { OpenDocument, RememberedPosition, DocumentManagerOptions } from './manager';
export { DocumentSession, SESSION_KEY } from './session';
export type { SessionRecord, SessionEntry, SceneRecord, CollectedScene } from './session';
export { locationKey, locationName, sameLocation, parseLocation, type DocLocation, type LocationKind, type PathRules } from './location';
export { splitLineEndings, restoreLineEndings } from './line-endings';
export * from './history';
export { lineDiff, DIFF_CELL_LIMIT, DIFF_LINE_LIMIT, type DiffLine } from './diff';
export { openFileHistory, saveMilestone, restoreBatch, installHistoryCommands, plainDialogs, RESTORE_USER_EVENT, type HistoryContext, type HistoryDialog } from './history-dialog';
export { flushSession, wireDocuments, setHistoryLimits, encodingNotice, type WireOptions } from './wiring';
export type * from './host';
export { SaveFlow, installSavingCommands, autoSaveOn, savingTexts, AUTOSAVE_DELAY_MS, TIMESTAMP_USER_EVENT } from './saving';
export type { SaveHost, SaveSource, SaveButton } from './saving-host';
export { suggestedName, saveAsFileName, updatedFieldChange, localStamp, type TextChange } from './save-rules';
export { relativeLabel } from './history-dialog';
