// The names the editor's own key bindings use for application-level keys, and
// the command each one runs.

export const EDITOR_SHORTCUTS: Readonly<Record<string, string>> = {
  save: 'file.save',
  saveAs: 'file.saveAs',
  open: 'file.open',
  new: 'file.new',
  quickOpen: 'file.quickOpen',
  undo: 'edit.undo',
  copyLine: 'edit.copyLine',
  historyBack: 'nav.back',
  historyForward: 'nav.forward',
  focusFiles: 'view.focusFiles',
  commandPalette: 'view.commandPalette',
  helpCenter: 'help.manual',
  toggleSidebar: 'view.sidebar',
  outline: 'view.outline',
  articles: 'view.files',
  // Mod-Shift-3 is the search panel's default key.
  fileTree: 'view.search',
  searchFiles: 'edit.searchFiles',
  toggleSource: 'view.source',
  readingMode: 'view.readingMode',
  focusMode: 'view.focus',
  typewriterMode: 'view.typewriter',
  activeLine: 'view.activeLine',
  fullscreen: 'view.fullscreen',
  preferences: 'app.preferences',
  insertTable: 'para.table',
  insertImage: 'fmt.imageLocal',
  copyMarkdown: 'edit.copyMarkdown',
  pastePlain: 'edit.pastePlain',
  cycleList: 'para.cycleList',
  moveListUp: 'list.moveUp',
  moveListDown: 'list.moveDown',
  nextFile: 'file.nextFile',
  prevFile: 'file.prevFile',
  reopenClosed: 'file.reopenClosed',
  jumpToSelection: 'view.jumpToSelection',
  zoomIn: 'view.zoomIn',
  zoomOut: 'view.zoomOut',
  zoomReset: 'view.zoomReset',
  devtools: 'app.devtools',
  footnote: 'para.footnote',
};

/**
 * Editor bindings that step aside when the user moved their command off the
 * editor's built-in key: `first` needs that key first, else it must be among the keys.
 */
export const BUILT_IN_BINDINGS: Readonly<Record<string, { key: string; first: boolean }>> = {
  cycleList: { key: 'Mod-Enter', first: true },
  toggleSidebar: { key: 'Mod-Shift-l', first: false },
  moveListUp: { key: 'Mod-Shift-ArrowUp', first: true },
  moveListDown: { key: 'Mod-Shift-ArrowDown', first: true },
  copyLine: { key: 'Mod-Alt-l', first: false },
};
