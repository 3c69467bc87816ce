// The daily folder's public surface: what other folders use of it.
export { type DailyApp, type DailyOperations, installDailyNotes } from './install';
export { appendSharedChange, type DailyPrefs, ensureInboxNote, type InboxTarget } from './notes';
