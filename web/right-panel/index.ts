// The right-panel folder's public surface: what other folders use of it.
export { installRightPanel, type RightPanelHost } from './app-host';
export { RightPanel } from './panel';
