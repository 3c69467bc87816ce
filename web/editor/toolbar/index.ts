// The editing toolbars.

export { applyCustomAction, customActionOf, type CustomAction } from './custom-action';
export { EDITING_TOOLBAR_PLUGIN, editingToolbarEnabled, followingPlacement, ToolbarHost, type ToolbarPane } from './host';
export { ToolbarRowView, type ToolbarCommands } from './row';
export { isReadOnlySafe, overflowCut, passesReadOnly, rowGroups } from './rules';
export { formatActive, toolbarCommands } from './wiring';
