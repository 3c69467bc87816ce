// Daily notes and stored images in the real window: today's note created once after the
// question, a declined creation that writes nothing, and a large photo stored scaled beside
// the note through the web view's own canvas.
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/daily-' + Date.now();
await ipc.invoke('make_dir', { path: base });
const stat = (path) => ipc.invoke('stat_file', { path: `${base}/${path}` });
const pressModal = async (primary) => {
  await until(() => document.querySelector('.modal .modal-button'), 3000);
  const buttons = [...document.querySelectorAll('.modal .modal-button')];
  (primary ? buttons.find((b) => b.classList.contains('is-primary')) : buttons.find((b) => !b.classList.contains('is-primary'))).click();
};

test('today\'s note: declined creates nothing, accepted creates it once, and it is never rewritten', async () => {
  await app.openDesktopWorkspace(base);
  await until(() => app.workspace?.root === base, 5000);
  Object.assign(app.prefs, { dailyFolder: 'Journal/{{date:YYYY}}', dailyFormat: 'YYYY-MM-DD', dailyMode: 'document', dailyTemplate: '', inboxWorkspaceId: '', inboxWorkspaceKind: '' });
  const day = new Date(2026, 11, 16);
  const path = app.dailyNotePath(day);
  equal(path, 'Journal/2026/2026-12-16.md', 'path');

  const declined = app.openDailyNote(day, { confirmCreate: true });
  await pressModal(false);
  equal(await declined, false, 'declined answer');
  equal(await stat(path), null, 'a declined note was written');

  const accepted = app.openDailyNote(day, { confirmCreate: true });
  await pressModal(true);
  equal(await accepted, true, 'opened');
  equal(await ipc.invoke('read_text_file', { path: `${base}/${path}` }), '# 2026-12-16\n\n', 'starting text');
  equal(app.doc?.location.path, path, 'active document');
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(`Created ${path} in`)), 'no success toast');

  await ipc.invoke('write_text_file', { path: `${base}/${path}`, text: '# mine\n' });
  equal(await app.openDailyNote(day, { confirmCreate: true }), true, 'opened again');
  ok(!document.querySelector('.modal'), 'asked again for an existing note');
  equal(await ipc.invoke('read_text_file', { path: `${base}/${path}` }), '# mine\n', 'rewritten');
});

test('shared text is appended to today\'s document-mode note after a blank line', async () => {
  const today = app.dailyNotePath();
  await app.addSharedContent('a\r\n\r\nb');
  await until(async () => (await ipc.invoke('read_text_file', { path: `${base}/${today}` }).catch(() => '')).includes('- a'), 5000);
  equal(await ipc.invoke('read_text_file', { path: `${base}/${today}` }), `# ${today.slice(-13, -3)}\n\n- a\n\n  b\n`, 'note text');
});

test('a 3000 × 2000 photo is stored scaled to 2560 px beside the note and inserted', async () => {
  await ipc.invoke('make_dir', { path: `${base}/notes` });
  await ipc.invoke('write_text_file', { path: `${base}/notes/Plan.md`, text: 'Plan\n' });
  await app.workbench.openWorkspaceFile(app.workspace.id, 'notes/Plan.md');
  await until(() => app.doc?.name === 'Plan.md' && app.view, 5000);
  Object.assign(app.prefs, { imageInsert: 'assets', imageOptimize: 'auto', imageMaxEdge: 2560, imageRename: 'keep', linkFormat: 'markdown' });
  const canvas = document.createElement('canvas');
  canvas.width = 3000;
  canvas.height = 2000;
  const context = canvas.getContext('2d');
  for (let i = 0; i < 400; i++) {
    context.fillStyle = `hsl(${i * 37 % 360} 70% 50%)`;
    context.fillRect((i * 97) % 3000, (i * 53) % 2000, 200, 150);
  }
  const jpeg = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.95));
  const photo = new File([jpeg], 'photo.jpg', { type: 'image/jpeg' });
  const reference = await app.storeImage(photo, 'photo.jpg');
  // WebKitGTK may lack a WebP encoder: then a JPEG stays JPEG.
  const probe = await new Promise((resolve) => document.createElement('canvas').toBlob(resolve, 'image/webp'));
  equal(reference, probe?.type === 'image/webp' ? 'assets/photo.webp' : 'assets/photo.jpg', 'reference');
  const bytes = await ipc.invoke('read_file_bytes', { path: `${base}/notes/${reference}` });
  const stored = await createImageBitmap(new Blob([bytes]));
  equal([stored.width, stored.height], [2560, 1707], 'stored size');
  app.insertImageAtCursor(reference, 'photo');
  ok(app.view.state.doc.toString().includes(`![photo](${reference})`), 'inserted');

  const again = await app.storeImage(photo, 'photo.jpg');
  equal(again, reference.replace('photo.', 'photo-1.'), 'second name');
});

test('shared text goes to a new unsaved note for "newNote" and when the default workspace is unreachable', async () => {
  Object.assign(app.prefs, { shareTarget: 'newNote', inboxWorkspaceId: app.workspace.id, inboxWorkspaceKind: 'folder' });
  await app.addSharedContent('first\nsecond');
  await until(() => app.doc?.location.kind === 'untitled', 3000);
  equal(app.view.state.doc.toString(), 'first\nsecond', 'new note text');

  Object.assign(app.prefs, { shareTarget: 'daily', inboxWorkspaceId: 'gone-workspace', inboxWorkspaceKind: 'folder' });
  await app.addSharedContent('kept text');
  await until(() => app.view?.state.doc.toString() === 'kept text', 3000);
  equal(app.doc.location.kind, 'untitled', 'unsaved note');
  ok([...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('The default workspace is unavailable; the content is in an unsaved note.')), 'no error toast');
  Object.assign(app.prefs, { inboxWorkspaceId: '', inboxWorkspaceKind: '' });
});
