// The application commands the shell registers at start-up, in registration
// order: id, English title and every key the command answers to. The Chinese
// titles live in the text table under the command id, like every other
// interface text.
//
// Keys: `key` is the default key (the user's keymap may replace it), `apple`
// the default key on Apple platforms when it differs, `alt` fixed extra keys
// that always trigger the command, each with the platforms it holds on.
// Where the keys reach beyond the page outside the editor: `priority` keys
// also work inside editors, ahead of the editor's own bindings; `window` keys
// work in the desktop app from anywhere outside dialogs and form fields, ahead
// of the editor (`document`: only while a document is open).

import { UI_STRINGS } from '../i18n/strings';

/** Where a fixed extra key holds. */
export type KeyPlatform = 'all' | 'notApple' | 'desktopApp' | 'linuxDesktop';

export type WindowReach = 'anywhere' | 'document';

export interface AltKey {
  key: string;
  on: KeyPlatform;
}

export interface KeyRule {
  key?: string;
  apple?: string;
  alt?: readonly AltKey[];
  priority?: true;
  window?: WindowReach;
}

export interface CatalogEntry extends KeyRule {
  id: string;
  en: string;
  /** The Chinese title: the text table's entry under the id. */
  zh: string;
}

/** A default key alone, or the full key rule. */
type Row = readonly [id: string, en: string, keys?: string | KeyRule];

const everywhere = (key: string): AltKey => ({ key, on: 'all' });

const ROWS: readonly Row[] = [
  // file
  ['file.new', 'New', { key: 'Mod-n', priority: true }],
  ['file.newOutline', 'New Outline Note'],
  ['file.open', 'Open…', { key: 'Mod-Shift-o', priority: true }],
  ['file.openFolder', 'Open Folder…'],
  ['file.quickOpen', 'Quick Open…', { key: 'Mod-o', priority: true }],
  ['file.save', 'Save', { key: 'Mod-s', window: 'anywhere' }],
  ['file.saveAs', 'Save As…', 'Mod-Shift-s'],
  ['file.copyUri', 'Copy Link (velk://)'],
  ['file.reload', 'Reload from Disk'],
  ['file.rename', 'Rename…'],
  ['file.moveTo', 'Move To…'],
  ['file.revealInSidebar', 'Reveal in Sidebar'],
  ['file.favorite', 'Toggle Favorite'],
  ['file.delete', 'Delete…'],
  ['file.import', 'Import a Copy…'],
  ['file.importExternal', 'Import into Current Workspace'],
  ['file.importDocx', 'Import Word (.docx)…'],
  ['file.backup', 'Export All Documents (Backup)…'],
  ['file.history', 'File History…'],
  ['file.milestone', 'Save Milestone…'],
  ['file.trash', 'Trash…'],
  ['file.print', 'Print…', 'Mod-Alt-p'],
  ['file.properties', 'Document Properties…'],
  ['file.addProperty', 'Add Property…', { key: 'Mod-;', priority: true }],
  ['file.propertiesOverview', 'Properties Overview…'],
  ['file.close', 'Close Document', { key: 'Mod-Alt-w', alt: [{ key: 'Mod-w', on: 'linuxDesktop' }], window: 'anywhere' }],
  ['file.reopenClosed', 'Reopen Closed Tab', 'Mod-Shift-t'],
  ['file.publish', 'Publish as Static Site'],
  ['file.insertAttachment', 'Insert Attachment…'],
  ['file.convertOutline', 'Convert to Outline Note…'],
  ['file.exitOutline', 'Exit Outline Note'],
  ['file.nextFile', 'Next File', { key: 'Mod-Alt-PageDown', alt: [everywhere('Mod-Alt-ArrowDown')] }],
  ['file.prevFile', 'Previous File', { key: 'Mod-Alt-PageUp', alt: [everywhere('Mod-Alt-ArrowUp')] }],
  ['file.recent', 'Recent'],
  // doc
  ['doc.copyEditable', 'Copy as Editable Copy…'],
  ['doc.unlockReadonly', 'Remove Read-only Lock…'],
  // export
  ['export.pdf', 'Export as PDF'],
  ['export.image', 'Export as image'],
  ['export.html', 'Export as HTML'],
  ['export.htmlPlain', 'Export as HTML (without styles)'],
  ['export.docx', 'Export as Word (.docx)'],
  ['export.markdown', 'Export as Markdown file'],
  ['export.epub', 'Export as EPUB'],
  ['export.copyHtml', 'Copy as HTML Code'],
  // edit
  ['edit.undo', 'Undo', 'Mod-z'],
  ['edit.redo', 'Redo', { key: 'Mod-y', apple: 'Mod-Shift-z' }],
  ['edit.cut', 'Cut', 'Mod-x'],
  ['edit.copy', 'Copy', 'Mod-c'],
  ['edit.copyLine', 'Copy Current Line', 'Mod-Alt-l'],
  ['edit.paste', 'Paste', 'Mod-v'],
  ['edit.copyMarkdown', 'Copy as Markdown', 'Mod-Shift-c'],
  ['edit.pastePlain', 'Paste as Plain Text', 'Mod-Shift-v'],
  ['edit.selectAll', 'Select All', 'Mod-a'],
  ['edit.selectScope', 'Select Styled Scope', 'Mod-Alt-e'],
  ['edit.selectLine', 'Select Line / Sentence', 'Mod-l'],
  ['edit.selectWord', 'Select Word', 'Mod-d'],
  ['edit.deleteWord', 'Delete Word', 'Mod-Shift-d'],
  ['edit.moveLineUp', 'Move Line Up', 'Alt-ArrowUp'],
  ['edit.moveLineDown', 'Move Line Down', 'Alt-ArrowDown'],
  ['edit.softBreak', 'Soft Line Break', 'Shift-Enter'],
  ['edit.insertDate', 'Insert Current Date'],
  ['edit.insertTime', 'Insert Current Time'],
  ['edit.find', 'Find…', { key: 'Mod-f', window: 'document' }],
  ['edit.replace', 'Replace…', { key: 'Mod-h', window: 'document' }],
  ['edit.findNext', 'Find Next', { key: 'Mod-g', alt: [{ key: 'F3', on: 'desktopApp' }], window: 'document' }],
  ['edit.findPrevious', 'Find Previous', { key: 'Mod-Shift-g', alt: [{ key: 'Shift-F3', on: 'desktopApp' }], window: 'document' }],
  ['edit.searchFiles', 'Search in Files…', { key: 'Mod-Shift-f', priority: true }],
  ['edit.emoji', 'Insert Emoji…'],
  // para
  ['para.h1', 'Heading 1', 'Mod-1'],
  ['para.h2', 'Heading 2', 'Mod-2'],
  ['para.h3', 'Heading 3', 'Mod-3'],
  ['para.h4', 'Heading 4', 'Mod-4'],
  ['para.h5', 'Heading 5', 'Mod-5'],
  ['para.h6', 'Heading 6', 'Mod-6'],
  ['para.paragraph', 'Paragraph', 'Mod-0'],
  ['para.headingUp', 'Increase Heading Level', 'Mod-='],
  ['para.headingDown', 'Decrease Heading Level', 'Mod--'],
  ['para.table', 'Table…', 'Mod-t'],
  ['para.code', 'Code Fences', 'Mod-Shift-k'],
  ['para.math', 'Math Block', 'Mod-Alt-m'],
  ['para.callout', 'Insert Callout'],
  ['para.callout.pick', 'Insert Callout (choose type)…'],
  ['para.quote', 'Quote', 'Mod-Shift-q'],
  ['para.orderedList', 'Ordered List', 'Mod-Shift-['],
  ['para.bulletList', 'Unordered List', 'Mod-Shift-]'],
  ['para.taskList', 'Task List', 'Mod-Alt-x'],
  ['para.toggleTask', 'Toggle Task Status', 'Mod-Shift-x'],
  ['para.cycleList', 'Cycle List / Task', 'Mod-Enter'],
  ['para.taskDone', 'Mark as Complete'],
  ['para.taskUndone', 'Mark as Incomplete'],
  ['para.taskProperties', 'Task Properties…'],
  ['para.indent', 'Indent', 'Mod-['],
  ['para.outdent', 'Outdent', 'Mod-]'],
  ['para.insertBefore', 'Insert Paragraph Before'],
  ['para.insertAfter', 'Insert Paragraph After'],
  ['para.linkReference', 'Link Reference'],
  ['para.footnote', 'Footnotes', 'Mod-Alt-r'],
  ['para.hr', 'Horizontal Line', 'Mod-Alt--'],
  ['para.sectionFront', 'Front Matter Section'],
  ['para.sectionBody', 'Body Section'],
  ['para.sectionAppendix', 'Appendix Section'],
  ['para.toc', 'Table of Contents'],
  ['para.yaml', 'YAML Front Matter'],
  // table
  ['table.preview', 'Preview table…'],
  ['table.overflow.scroll', 'All tables: scroll by content'],
  ['table.overflow.wrap', 'All tables: wrap to fit'],
  // task
  ['task.dueToday', 'Task deadline: today'],
  ['task.dueTomorrow', 'Task deadline: tomorrow'],
  ['task.setReminder', 'Task reminder…'],
  ['task.dueNextWeek', 'Task deadline: next week'],
  // fmt
  ['fmt.strong', 'Strong', 'Mod-b'],
  ['fmt.emphasis', 'Emphasis', 'Mod-i'],
  ['fmt.underline', 'Underline', 'Mod-u'],
  ['fmt.code', 'Code', 'Mod-Shift-`'],
  ['fmt.strike', 'Strike', { key: 'Alt-Shift-5', apple: 'Ctrl-Shift-`' }],
  ['fmt.highlight', 'Highlight', 'Mod-Shift-h'],
  ['fmt.superscript', 'Superscript'],
  ['fmt.subscript', 'Subscript'],
  ['fmt.comment', 'Comment', 'Mod-Shift-/'],
  ['fmt.inlineMath', 'Inline Math'],
  ['fmt.kbd', 'Keyboard Key'],
  ['fmt.link', 'Hyperlink', 'Mod-k'],
  ['fmt.imageLocal', 'Insert Local Image…'],
  ['fmt.imageRef', 'Reference Image…'],
  ['fmt.image', 'Insert Image from URL…'],
  ['fmt.imageSettings', 'Image Settings…'],
  ['fmt.clear', 'Clear Format', 'Mod-\\'],
  ['fmt.plain', 'Plain text'],
  // image
  ['image.downloadRemote', 'Download images in this document…'],
  ['image.captionNumbering', 'Automatic figure numbering…'],
  // gallery
  ['gallery.combine', 'Group into gallery'],
  ['gallery.insert', 'Insert Gallery'],
  // format
  ['format.typography', 'Tidy Chinese typography'],
  ['format.trimLineEnds', 'Trim line ends'],
  ['format.collapseBlankLines', 'Collapse blank lines'],
  ['format.removeBlankLines', 'Remove blank lines'],
  ['format.padTables', 'Pad tables with blank lines'],
  ['format.imageSize', 'Normalize image sizes…'],
  ['format.autoGallery', 'Arrange consecutive images'],
  // list
  ['list.moveUp', 'Move List Item Up', 'Mod-Shift-ArrowUp'],
  ['list.moveDown', 'Move List Item Down', 'Mod-Shift-ArrowDown'],
  ['list.fold', 'Fold List Item', 'Mod-Alt-['],
  ['list.unfold', 'Unfold List Item', 'Mod-Alt-]'],
  ['list.restartNumbering', 'Restart Numbering'],
  ['list.continueNumbering', 'Continue Numbering'],
  ['list.newSibling', 'New Sibling'],
  ['list.newChild', 'New Child'],
  // outline
  ['outline.convert', 'Convert to Outline'],
  ['outline.zoomIn', 'Zoom In'],
  ['outline.zoomOut', 'Zoom Out'],
  // view
  ['view.source', 'Source Code Mode', 'Mod-/'],
  ['view.readingMode', 'Reading Mode', 'Mod-e'],
  ['view.mindmap', 'Mind Map'],
  ['view.splitRight', 'Split Right', { key: 'Mod-Alt-\\', window: 'document' }],
  ['view.splitDown', 'Split Down'],
  ['view.mergeSplits', 'Close Split'],
  ['view.mode', 'Switch Editing Mode'],
  ['view.sidebar', 'Left sidebar', { key: 'Mod-Shift-l', priority: true }],
  ['view.outline', 'Outline', { key: 'Mod-Shift-1', priority: true }],
  ['view.files', 'Files', { key: 'Mod-Shift-2', priority: true }],
  ['view.search', 'Search', 'Mod-Shift-3'],
  ['view.tags', 'Tags'],
  ['view.recentSidebar', 'Recent files (left sidebar)'],
  ['view.focus', 'Focus Mode', 'F8'],
  ['view.typewriter', 'Typewriter Mode', 'F9'],
  ['view.activeLine', 'Highlight Current Line', 'F10'],
  ['view.statusBar', 'Status Bar'],
  ['view.toolbarTop', 'Top Toolbar'],
  ['view.toolbarFixed', 'Bottom Toolbar'],
  ['view.toolbarFollowing', 'Floating Toolbar'],
  ['view.fullscreen', 'Toggle Full Screen', 'F11'],
  ['view.zoomIn', 'Zoom In', 'Mod-Shift-='],
  ['view.zoomOut', 'Zoom Out', 'Mod-Shift--'],
  ['view.zoomReset', 'Actual Size', 'Mod-Shift-0'],
  ['view.focusFiles', 'Focus File List', { key: 'Mod-Shift-e', priority: true }],
  ['view.nextTab', 'Next Tab', { key: 'Mod-Tab', apple: 'Ctrl-Tab' }],
  ['view.prevTab', 'Previous Tab', { key: 'Mod-Shift-Tab', apple: 'Ctrl-Shift-Tab' }],
  ['view.closeOtherTabs', 'Close Other Tabs'],
  ['view.closeTabsRight', 'Close Tabs to the Right'],
  ['view.rightPanel', 'Right sidebar'],
  ['view.backlinks', 'Backlinks'],
  ['view.links', 'Outgoing Links'],
  ['view.recent', 'Recent Files'],
  ['view.outlinePanel', 'Document Outline'],
  ['view.commandPalette', 'Command Palette…', { key: 'Mod-p', priority: true, window: 'anywhere' }],
  ['view.jumpToSelection', 'Jump to Selection', { key: 'Mod-j', apple: 'Ctrl-j' }],
  // nav
  ['nav.back', 'Navigate Back', { key: 'Alt-ArrowLeft', apple: 'Mod-Alt-ArrowLeft', alt: [{ key: 'Mod-Alt-ArrowLeft', on: 'notApple' }] }],
  ['nav.forward', 'Navigate Forward', { key: 'Alt-ArrowRight', apple: 'Mod-Alt-ArrowRight', alt: [{ key: 'Mod-Alt-ArrowRight', on: 'notApple' }] }],
  // theme
  ['theme.list', 'Themes'],
  ['theme.folder', 'Choose Theme Folder…'],
  ['theme.openFolder', 'Open Theme Folder'],
  ['theme.refreshFolder', 'Refresh Theme Folder'],
  ['theme.duplicate', 'Create from Built-in Theme…'],
  ['theme.import', 'Import Theme…'],
  ['theme.manage', 'Manage Imported Themes…'],
  ['theme.appearanceAuto', 'Appearance: Follow System'],
  ['theme.appearanceLight', 'Appearance: Light'],
  ['theme.appearanceDark', 'Appearance: Dark'],
  // app
  ['app.diagnostics.capture', 'Save Diagnostics Snapshot'],
  ['app.diagnostics.record', 'Record Diagnostics (60 s)'],
  ['app.startupStats', 'Startup Statistics'],
  ['app.mobileLite', 'Mobile Lite Mode'],
  ['app.diagnostics.folder', 'Open Diagnostics Folder'],
  ['app.lockNow', 'Lock Now'],
  ['app.devtools', 'Open Developer Tools', { key: 'Shift-F12', alt: [{ key: 'F12', on: 'desktopApp' }], window: 'anywhere' }],
  ['app.preferences', 'Preferences…', { key: 'Mod-,', priority: true }],
  ['app.reload', 'Reload', { key: 'Mod-r', window: 'anywhere' }],
  ['app.quit', 'Quit', 'Mod-q'],
  ['app.install', 'Install Velk as an App…'],
  ['app.checkUpdate', 'Check for Updates…'],
  ['app.whatsNew', "What's New"],
  ['app.downloadSource', 'Download Source…'],
  ['app.plugins', 'Plugins…'],
  ['app.checkPluginUpdates', 'Check Plugin Updates'],
  // help
  ['help.manual', 'Help Center', { alt: [everywhere('F1')] }],
  ['help.devDocs', 'Developer Docs'],
  ['help.onlineDocs', 'Online Docs'],
  ['help.resetDocs', 'Reset Built-in Docs…'],
  ['help.welcome', 'Welcome Guide'],
  ['help.syntaxDemo', 'Syntax Showcase'],
  ['help.dataView', 'Data View Guide'],
  ['help.markdownReference', 'Markdown Reference'],
  ['help.shortcuts', 'Keyboard Shortcuts'],
  ['help.about', 'About Velk'],
  ['help.feedback', 'Send Feedback…'],
  // workspace, inbox, dilmo
  ['workspace.manage', 'Manage Workspaces…'],
  ['inbox.open', 'Open Default Workspace Note'],
  ['dilmo.signIn', 'Sign in to Dilmo'],
];

export const COMMAND_CATALOG: readonly CatalogEntry[] = ROWS.map(([id, en, keys]) => ({
  id,
  en,
  zh: Object.hasOwn(UI_STRINGS, id) ? UI_STRINGS[id]! : '',
  ...(typeof keys === 'string' ? { key: keys } : keys),
}));

const BY_ID = new Map(COMMAND_CATALOG.map((entry) => [entry.id, entry]));

export function catalogEntry(id: string): CatalogEntry | undefined {
  return BY_ID.get(id);
}

/** Where the page runs, as far as the key rules ask. */
export interface KeyPlatformFlags {
  apple: boolean;
  desktopApp: boolean;
  linux: boolean;
}

/** The default key of a catalogue entry on this platform, or empty. */
export function platformDefaultKey(entry: KeyRule, apple: boolean): string {
  return (apple && entry.apple) || entry.key || '';
}

function holds(on: KeyPlatform, platform: KeyPlatformFlags): boolean {
  switch (on) {
    case 'all':
      return true;
    case 'notApple':
      return !platform.apple;
    case 'desktopApp':
      return platform.desktopApp;
    case 'linuxDesktop':
      return platform.desktopApp && platform.linux;
  }
}

/** The fixed extra keys of a catalogue entry on this platform. */
export function platformAltKeys(entry: KeyRule, platform: KeyPlatformFlags): string[] {
  return (entry.alt ?? []).filter((alt) => holds(alt.on, platform)).map((alt) => alt.key);
}
