// The editor's context menus and Copy Block Link.

export { bindEditorContextMenus, menuForEvent, type ContextMenuHost } from './bind';
export { copyBlockLink, planBlockLink } from './block-link';
export { calloutContextItems, contextMenuItems, lineWidthMenuItems, paneContextMenuItems, propertiesDisplayMenuItems, type EditorMenuHost } from './menus';
