// The application object's whole surface: every member the subsystems publish on
// `window.velkApp` under its documented name, of the documented kind, and a few of
// them used end to end (open a note, read it, export it, list plugins).
const ipc = window.__VELK_IPC__;
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const app = window.velkApp;
// The restored session and the first-run guides settle before the tests open notes.
await until(() => app.isShellRevealed && !app.isStartupDocLoading(), 10000);

// name → kind: 'field' (any value, null included), 'fn' (a function whose parameters are not
// fixed), the number of parameters a function takes, or [fewest, most] where the last ones
// are optional.
const SURFACE = {
  // The shell's documents, panels, preferences and plugin hosts.
  docs: 'field', workspace: 'field', doc: 'field', view: 'field', editor: 'field', sidebar: 'field', tabBar: 'field',
  rightPanel: 'field', recentList: 'field', favorites: 'field', closedTabs: 'field', history: 'field', prefs: 'field',
  savePrefs: 0, applyPreferences: 0, metadata: 'field', metadataCache: 'field', pluginManager: 'field', builtinHost: 'field',
  imageUploaders: 'field', registerPluginView: 'fn', openPluginView: 'fn', activateViewTab: 'fn', closeViewTab: 'fn',
  viewTabs: 'field', activePluginView: 'field', viewKind: 'field', commands: 'field', lock: 'field', sdkHost: 'field',
  // The shell's services.
  add: [3, 4], run: 1, runFromToolbar: 1, effectiveKey: 2, effectiveKeys: 2, pluginCommands: 0, menuItems: 'fn', runUri: 1,
  toast: 1, error: 1, modal: 1, choice: 3, confirm: 2, prompt: 2, menu: 2, sheet: 1, chooseFiles: [0, 1], saveFile: 2, icon: 1,
  openPreferences: [0, 1], openExternalUrl: 1, openDocPath: [1, 2], pluginGuidePath: 1, downloadFailureToast: 1, runBackgroundTask: 2,
  dailyNotePath: 'fn', openDailyNote: 'fn', recordDiagnosticAction: 1, recordDiagnosticEvent: 2, resetUsageBaseline: 0,
  publishCaptureTags: 0, chooseInboxWorkspace: 0, createDefaultCaptureWorkspace: 0, resolveInboxWorkspace: 0,
  hasInboxTarget: 0, setInboxWorkspace: 1, adoptDefaultCaptureWorkspace: 0, appendCaptureToTarget: 3, appendImageToTarget: 2,
  isCrashLoop: 0, resetCrashLoop: 0, consumeLaunchFiles: 0, openDocPage: [1, 2], isProtectedPath: 1, installGuideAssets: 1,
  installGuides: 'fn', refreshSeededDocs: 1, openDroppedPaths: 2, dropTreeItemAt: 2, flushSession: 0,
  openDesktopWorkspace: 1, openDesktopFile: 1, start: 1,
  // Opening, activating and closing documents.
  openLocation: [1, 2], openWorkspaceFile: [2, 3], openSourceNote: 2, openVaultPath: [1, 2], openPathAtLine: [2, 3], activate: [1, 3],
  closeDocument: [1, 2], closeDocList: [1, 2], closeOtherTabs: [1, 2], closeTabsToRight: [1, 2], rememberClosedTab: 1, undoCloseDocument: 0,
  reopenClosedTab: 'fn', lastClosedTab: 'field', setPinned: 2, togglePinnedTab: 1, isPinnedDoc: 1, pinnedPaths: 1,
  recordVisit: 1, recordViewVisit: 1, goHistory: 1, jumpTo: 1, recordInnerJump: 1, openHistoryMenu: [1, 2], stash: 0,
  capturePosition: 1, schedulePositionSave: 0, restoreViewPosition: 1, newDocument: 0, newFromTemplate: 1, updateTitle: 0,
  renderSaveState: 0, isReadonlyDoc: 1, isProtectedDoc: 1, isUserLockedDoc: 1, blockProtected: 'fn', blockUserLocked: 'fn',
  shownId: 'field', switching: 'field', activationSeq: 'field', historyIndex: 'field', innerHistory: 'field',
  innerIndex: 'field', innerPath: 'field', navigatingHistory: 'field', remoteEditPath: 'field', remoteLockedPath: 'field',
  // Panes and tabs.
  splitWithDoc: 2, splitFromToolbar: 1, mergePanes: 0, moveDocToPane: 2, reorderTab: 2, reorderTabInPane: 3, focusPane: 1,
  activateFromTab: 2, newTabInPane: 1, setSplitOrientation: 1, saveSplitLayout: 0, restoreSplitLayout: 1,
  openWorkspaceFileInSplit: [2, 3], openInEditorPane: 2, editorLayout: 0, showBlankPage: 0, showEmptyState: 0,
  // The folder browser.
  openFolderCards: 2, backFolderCards: 0, activateFolderCardsTarget: 0, renderFolderCards: [1, 2], mountSidebarCollection: 'fn',
  folderBrowserEnabled: 0, setFolderBrowserEnabled: 1, syncFolderCardsWorkspace: 1, remapFolderCardsPaths: 3,
  refreshFolderCardsAfterMutation: 2, openFolderEntry: 2,
  // Search, statistics.
  setSearchReplaceBridge: 2, updateStats: 0, showStats: 0,
  // Themes and the theme folder.
  preferredMode: 0, currentTheme: 'fn', applyThemePreference: 0, setTheme: 1, selectTheme: 1, setAppearance: 1,
  toggleThemeMode: 0, setSystemDark: 1, loadThemes: 0, refreshThemeFolder: 'fn', resolveThemeFolder: 'fn',
  pickThemeFolder: 0, clearThemeFolder: 0, openThemeFolder: 0, importThemeDialog: 0, importThemeFiles: 1,
  exportThemeToFolder: 1, createThemeFromBuiltin: 'fn', editBuiltinTheme: 1, resetBuiltinTheme: 1, themeCopyOf: 1,
  manageThemes: 0, deleteTheme: 1, styleSettingBlocks: 1, setStyleSettingValue: 2, resetStyleSettings: [0, 1],
  // Exports.
  exportContext: 'fn', exportStyleSettings: 'fn', themeColorOverrideCss: 'fn', exportMode: 'fn', canExportDocument: 'fn',
  buildHtml: 'fn', exportHtml: 'fn', exportMarkdown: 'fn', copyHtml: 'fn', copyMarkdown: 'fn', exportWorkspaceBackup: 'fn',
  openPrintDialog: 1, pagedSpec: 'fn', pdfChrome: 'fn', pdfYaml: 'fn', templateVars: 'fn', print: 1, exportPdf: 1,
  exportPdfTo: 2, openPdfAfterExport: 1, openDocxExportDialog: 'fn', exportDocx: 'fn', buildDocxBlob: 'fn',
  importDocxPick: 0, importDocxBlob: 3, convertDocxAttachment: 1, renderDocxPreview: 'fn', blockExternalDocxImages: 'fn',
  officeActionButton: 'fn', openAttachmentInSystemApp: 'fn', openPathInSystemApp: 'fn',
  buildLongImage: 1, saveLongImageResult: [1, 2], exportLongImage: 1, openLongImageDialog: 0, copySelectionImage: 'fn',
  selectionImageRange: 'fn', publishSite: 0, publishSiteFiles: 0,
};

test('every documented member is on the application object, of its kind and arity', async () => {
  const wrong = [];
  for (const [name, kind] of Object.entries(SURFACE)) {
    if (!(name in app)) {
      wrong.push(`${name}: missing`);
      continue;
    }
    const value = app[name];
    if (kind === 'field') {
      if (value === undefined) wrong.push(`${name}: undefined`);
    } else if (typeof value !== 'function') {
      wrong.push(`${name}: ${typeof value}, not a function`);
    } else if (kind !== 'fn') {
      const [fewest, most] = typeof kind === 'number' ? [kind, kind] : kind;
      if (value.length < fewest || value.length > most) wrong.push(`${name}: takes ${value.length} parameters, not ${fewest}–${most}`);
    }
  }
  equal(wrong, []);
});

const base = (await ipc.invoke('temp_file_dir')) + '/surface-' + Date.now();
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const textOf = async (path) => new TextDecoder().decode(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const NOTE = '# Surface\n\nOne [[other]] link.\n';
await ipc.invoke('make_dir', { path: `${base}/notes` });
await ipc.invoke('write_file_bytes', { path: `${base}/notes/surface.md`, bytes: utf8(NOTE) });
await ipc.invoke('write_file_bytes', { path: `${base}/other.md`, bytes: utf8('other\n') });
await ipc.invoke('write_file_bytes', { path: `${base}/inbox.md`, bytes: utf8('# Inbox\n') });

test('open a note, read the active document, pin it and close it through the members', async () => {
  const workspace = await app.openDesktopWorkspace(base);
  equal(app.workspace.id, workspace.id, 'current workspace');
  const doc = await app.openWorkspaceFile(workspace.id, 'notes/surface.md', { newTab: true });
  await until(() => app.doc === doc && app.view, 5000);
  equal([app.viewKind, app.view.state.doc.toString(), app.shownId], ['editor', NOTE, doc.id], 'active document');
  ok(!app.isReadonlyDoc(doc) && !app.isProtectedDoc(doc), 'a user note reads as read-only');
  // A pinned tab is never reused: the next note opens beside it.
  app.setPinned(doc, true);
  ok(app.isPinnedDoc(doc) && app.pinnedPaths(workspace.id).includes('notes/surface.md'), 'pinned');
  const other = await app.openSourceNote('other.md', workspace.id);
  await until(() => app.doc === other, 5000);
  equal(app.docs.docs.map((d) => d.name), ['surface.md', 'other.md'], 'tabs');
  await app.closeDocument(other);
  equal(app.lastClosedTab?.name, 'other.md', 'closed-tab record');
  const back = await app.undoCloseDocument();
  equal(back?.name, 'other.md', 'reopened');
  app.setPinned(doc, false);
  ok(!app.isPinnedDoc(doc), 'unpinned');
  await app.activate(doc);
  await until(() => app.doc === doc, 5000);
});

test('appendCaptureToTarget takes a heading and lines and writes them to the note on disk', async () => {
  const target = { workspace: app.workspace, path: 'inbox.md', outline: false, noteMode: 'fixed' };
  await app.appendCaptureToTarget(target, '## Captured', ['first line', 'second line']);
  const text = await until(async () => {
    const now = await textOf(`${base}/inbox.md`);
    return now.includes('second line') ? now : null;
  }, 5000);
  ok(/^# Inbox\n[\s\S]*## Captured\n[\s\S]*first line\n[\s\S]*second line\n?$/.test(text), `inbox.md: ${JSON.stringify(text)}`);
});

test('the export members write the active note to disk', async () => {
  const path = await app.exportMarkdown();
  ok(typeof path === 'string' && path.endsWith('/surface.md'), `saved at ${path}`);
  equal(await textOf(path), NOTE, 'exported bytes');
  const { html, context } = await app.buildHtml(true);
  ok(html.includes('<h1') && html.includes('Surface') && context.title === 'surface', `built HTML titled ${context.title}`);
  const site = await app.publishSiteFiles();
  ok(site.has('index.html') && site.has('notes/surface.html') && site.has('other.html'), `site files ${[...site.keys()]}`);
});

test('themes, statistics and plugins answer through their members', async () => {
  const mode = app.preferredMode();
  ok(mode === 'light' || mode === 'dark', `preferred mode ${mode}`);
  equal(typeof app.currentTheme().id, 'string', 'current theme');
  ok(Array.isArray(app.styleSettingBlocks(app.currentTheme())), 'style setting blocks');
  await until(() => app.pluginManager !== null, 10000);
  ok(Array.isArray(app.pluginCommands()), 'plugin commands');
  ok(Array.isArray(await app.pluginManager.list()), 'installed plugins');
  ok(app.folderBrowserEnabled() === true || app.folderBrowserEnabled() === false, 'folder browser switch');
  equal(app.editorLayout().split, false, 'editor layout');
});

test('the panes answer through their members: split, layout, merge', async () => {
  const doc = app.doc;
  ok(await app.splitWithDoc(doc, 'vertical', { duplicate: true }), 'split refused');
  equal(app.editorLayout(), { split: true, orientation: 'vertical', ratio: 0.5, activePane: 1 }, 'split layout');
  app.focusPane(0);
  equal(app.editorLayout().activePane, 0, 'focused pane');
  app.mergePanes();
  equal(app.editorLayout().split, false, 'merged');
  equal(app.viewKind, 'editor', 'view kind after the merge');
});
