// The Preferences dialog and the theme folder in the real page, over the real file commands.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/prefs-' + Date.now();
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));

async function until(check, what, ms = 4000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await wait(50);
  }
  throw new Error('timed out: ' + what);
}

test('a real theme folder is read with nothing outside it pulled in, and changes reload it', async () => {
  const root = base + '/themes';
  await ipc.invoke('make_dir', { path: root + '/ocean/img' });
  await ipc.invoke('write_text_file', { path: base + '/outside.css', text: 'body{--leaked:1}' });
  await ipc.invoke('write_text_file', {
    path: root + '/ocean/theme.css',
    text: '@import "../../outside.css";\n@import "parts.css";\n:root{--bg-color:#e8f4f8}\nbody{background:url(img/dot.png)}',
  });
  await ipc.invoke('write_text_file', { path: root + '/ocean/parts.css', text: 'h1{color:#087e8b}' });
  await ipc.invoke('write_file_bytes', { path: root + '/ocean/img/dot.png', bytes: [137, 80, 78, 71] });
  await ipc.invoke('write_text_file', { path: root + '/ocean/manifest.json', text: JSON.stringify({ id: 'ocean', name: 'Ocean', dark: '../../outside.css' }) });
  app.prefs.themeFolder = root;
  const result = await app.themeLibrary.refreshThemeFolder();
  equal(result, { count: 1, error: undefined }, 'refresh');
  const ocean = app.themes.themes.find((t) => t.id === 'theme:ocean');
  ok(ocean, 'folder theme listed');
  ok(ocean.css.includes('h1{color:#087e8b}'), 'relative import inlined');
  ok(ocean.css.includes('data:image/png;base64,iVBORw=='), 'asset inlined');
  ok(ocean.css.includes('@import "../../outside.css";') && !ocean.css.includes('--leaked'), 'outside import kept as written');
  equal(ocean.darkCss, undefined, 'manifest dark sheet outside the folder ignored');

  let changed = 0;
  const count = () => (changed += 1);
  window.addEventListener('velk:themes-changed', count);
  await ipc.invoke('write_text_file', { path: root + '/paper.css', text: ':root{--bg-color:#fdfdfd}' });
  await until(() => app.themes.themes.some((t) => t.name === 'Paper'), 'the watcher reload');
  window.removeEventListener('velk:themes-changed', count);
  ok(changed >= 1, 'velk:themes-changed sent');
  app.prefs.themeFolder = '';
});

test('the dialog opens on the stored tab, searches and follows the Escape rules', async () => {
  localStorage.setItem('velk.prefsTab', 'Secrets');
  await app.openPreferences();
  const dialog = document.querySelector('.modal.modal-wide.modal-prefs');
  ok(dialog, 'modal shown');
  equal(dialog.querySelector('.prefs-tab.is-active').dataset.tab, 'Privacy & Secrets', 'stored tab mapped');
  const search = dialog.querySelector('.prefs-search');
  search.focus();
  search.value = 'history snapshots';
  search.dispatchEvent(new Event('input'));
  equal([...dialog.querySelectorAll('.prefs-search-hit')].map((b) => b.textContent), ['General › SavingHistory snapshots per document'], 'hits');
  search.value = 'no such setting anywhere';
  search.dispatchEvent(new Event('input'));
  equal(dialog.querySelector('.prefs-search-empty').textContent, 'No matching settings.', 'empty');
  escape();
  equal([search.value, document.contains(dialog)], ['', true], 'first Escape clears the search');
  await app.openPreferences('Appearance');
  equal(dialog.querySelector('.prefs-tab.is-active').dataset.tab, 'Appearance', 'requested tab');
  equal(localStorage.getItem('velk.prefsTab'), 'Appearance', 'tab stored');
  search.blur();
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  await until(() => !document.querySelector('.modal-prefs'), 'the dialog to close');
});

test('Mod-, runs app.preferences', async () => {
  ok(app.run('app.preferences'), 'command ran');
  await until(() => document.querySelector('.modal-prefs'), 'the dialog to open');
  document.querySelector('.modal-prefs .modal-close').click();
  await until(() => !document.querySelector('.modal-prefs'), 'the dialog to close');
});

test('with no capture destination, the Capture tab makes the notes folder in Documents and sends captures there', async () => {
  const saved = { kind: app.prefs.inboxWorkspaceKind, id: app.prefs.inboxWorkspaceId, ref: app.prefs.inboxWorkspaceRef, name: app.prefs.inboxWorkspaceName };
  Object.assign(app.prefs, { inboxWorkspaceKind: '', inboxWorkspaceId: '', inboxWorkspaceRef: '', inboxWorkspaceName: '' });
  await app.openPreferences('Capture & Daily notes');
  await until(() => document.querySelector('.modal-prefs .pref-capture-create'), 'the create button');
  const create = document.querySelector('.modal-prefs .pref-capture-create');
  equal(create.textContent, 'Create Velk in the system Documents folder');
  equal(document.querySelector('.modal-prefs .pref-capture-choose').textContent, 'Choose');
  create.click();
  await until(() => app.prefs.inboxWorkspaceRef, 'the destination stored', 8000);
  ok(/\/Velk$/.test(app.prefs.inboxWorkspaceRef), `a Velk folder: ${app.prefs.inboxWorkspaceRef}`);
  const made = await ipc.invoke('stat_file', { path: app.prefs.inboxWorkspaceRef });
  ok(made && made.is_dir, 'the folder exists on disk');
  await until(() => document.querySelector('.modal-prefs .pref-capture-choose')?.textContent === 'Change', 'the row redrawn');
  ok(!document.querySelector('.modal-prefs .pref-capture-create'), 'no create button once set');
  const shown = document.querySelector('.modal-prefs .pref-capture-choose').closest('.pref-row').querySelector('.pref-status').textContent;
  equal(shown, `${app.prefs.inboxWorkspaceRef} (current default workspace)`, 'the destination shown');
  document.querySelector('.modal-prefs .modal-close').click();
  await until(() => !document.querySelector('.modal-prefs'), 'the dialog to close');
  Object.assign(app.prefs, { inboxWorkspaceKind: saved.kind, inboxWorkspaceId: saved.id, inboxWorkspaceRef: saved.ref, inboxWorkspaceName: saved.name });
});

test('a shortcut row shows its note on a line below the label and the buttons', async () => {
  await app.openPreferences('Capture & Daily notes');
  await until(() => document.querySelector('.modal-prefs .pref-shortcut-note'), 'the shortcut rows');
  const row = document.querySelector('.modal-prefs .pref-shortcut-note').closest('.pref-row');
  const label = row.querySelector('.pref-label-text');
  const oneLine = label.getBoundingClientRect().height;
  row.querySelector('.pref-hotkey-button').click();
  // A bare letter is refused and recording goes on, with the note saying why.
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', bubbles: true, cancelable: true }));
  const note = row.querySelector('.pref-shortcut-note');
  await until(() => !note.hidden && note.textContent.startsWith('Use a letter'), 'the note');
  const buttons = row.querySelector('.pref-control').getBoundingClientRect();
  ok(note.getBoundingClientRect().top >= buttons.bottom - 1, 'the note below the buttons');
  equal(label.getBoundingClientRect().height, oneLine, 'the label keeps one line');
  ok(note.getBoundingClientRect().width > row.getBoundingClientRect().width * 0.9, 'the note spans the row');
  escape();
  await until(() => !row.querySelector('.pref-hotkey-button.is-recording'), 'recording to stop');
  document.querySelector('.modal-prefs .modal-close').click();
  await until(() => !document.querySelector('.modal-prefs'), 'the dialog to close');
});

test('the daily-note template is picked from the capture destination', async () => {
  const saved = { kind: app.prefs.inboxWorkspaceKind, id: app.prefs.inboxWorkspaceId, mode: app.prefs.dailyMode, template: app.prefs.dailyTemplate };
  Object.assign(app.prefs, { inboxWorkspaceKind: 'library', inboxWorkspaceId: '', dailyMode: 'document', dailyTemplate: '' });
  await app.openPreferences('Capture & Daily notes');
  await until(() => document.querySelector('.modal-prefs .pref-template-choose'), 'the template row');
  document.querySelector('.modal-prefs .pref-template-choose').click();
  await until(() => document.querySelector('.pref-template-dialog .pref-template-item'), 'the template list');
  const items = [...document.querySelectorAll('.pref-template-dialog .pref-template-item')];
  ok(items.length > 3 && items.every((b) => /\.md$/i.test(b.dataset.path)), 'the library notes listed');
  const chosen = items[items.length - 1].dataset.path;
  items[items.length - 1].click();
  await until(() => app.prefs.dailyTemplate === chosen, 'the chosen path stored');
  equal(document.querySelector('.modal-prefs [data-key="dailyTemplate"]').value, chosen, 'field shows it');
  document.querySelector('.modal-prefs .modal-close').click();
  await until(() => !document.querySelector('.modal-prefs'), 'the dialog to close');
  Object.assign(app.prefs, { inboxWorkspaceKind: saved.kind, inboxWorkspaceId: saved.id, dailyMode: saved.mode, dailyTemplate: saved.template });
});
