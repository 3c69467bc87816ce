// The workbench: the document flow of the window, its editor pane and the chrome around it.
export { Workbench, OPEN_VIEW_NOTE_EVENT, type OpenOptions, type ActivateOptions } from './workbench';
export { installWorkbenchCommands, installWindowHooks, workbenchState } from './commands';
export type { WorkbenchHost, WorkbenchSlots } from './host';
export { CLOSED_TABS_STORAGE_KEY, HISTORY_STORAGE_KEY } from './lists';
export { OPENING_KEY, OPENING_STRIKES_KEY } from './opening-guard';
export { appWorkbenchHost, commandAccess, documentFlowMembers, paneMembers } from './app-host';
export { styleClasses } from './css-classes';
export { type RecentEntry } from './host';
export { EditorPane } from './pane';
export { isReadonlyMarked, renamedFileName } from './rules';
