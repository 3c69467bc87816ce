// The system back button on phones: what one press closes, in order, and the double press that
// leaves the app.

export type BackStep =
  | 'sidebar'
  | 'right-panel'
  | 'overlay'
  | 'toolbar-panel'
  | 'plugin-view'
  | 'selection'
  | 'editor'
  | 'exit-hint'
  | 'exit'
  | 'browser-back';

export interface BackState {
  phone: boolean;
  unfolded: boolean;
  sidebarOpen: boolean;
  rightPanelOpen: boolean;
  windowWidth: number;
  overlayOpen: boolean;
  toolbarPanelOpen: boolean;
  pluginViewOpen: boolean;
  selecting: boolean;
  /** The editor is shown instead of the notes list. */
  editorShown: boolean;
  /** Milliseconds since the last exit hint, or null. */
  sinceExitHint: number | null;
}

export const EXIT_HINT_MS = 1800;
export const EXIT_WINDOW_MS = 2000;
export const REPEAT_IGNORE_MS = 350;

export function backStep(state: BackState): BackStep {
  if (state.sidebarOpen && !state.unfolded) return 'sidebar';
  if (state.rightPanelOpen && state.windowWidth <= 900) return 'right-panel';
  if (state.overlayOpen) return 'overlay';
  if (state.toolbarPanelOpen) return 'toolbar-panel';
  if (state.pluginViewOpen) return 'plugin-view';
  if (state.selecting) return 'selection';
  if (!state.phone) return 'browser-back';
  if (state.editorShown && !state.unfolded) return 'editor';
  if (state.sinceExitHint !== null && state.sinceExitHint <= EXIT_WINDOW_MS) return 'exit';
  return 'exit-hint';
}
