// args: tests/app/fixtures/palette-note.md
// The command palette, quick open, the slash menu and the emoji picker on a real
// note opened from the command line; the note's bytes are put back afterwards.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const settle = (ms = 60) => new Promise((r) => setTimeout(r, ms));

function press(target, key, mods = {}) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, code: mods.code ?? '', ctrlKey: !!mods.ctrl, bubbles: true, cancelable: true }));
}

async function typeInPalette(text) {
  const input = document.querySelector('.palette-input');
  input.value = text;
  input.dispatchEvent(new Event('input'));
  await settle();
  return [...document.querySelectorAll('.palette-item .palette-label')].map((el) => el.textContent);
}

async function withNote(fn) {
  await until(() => app.doc && app.doc.loaded && app.view, 10000);
  const path = app.doc.location.path;
  const original = await ipc.invoke('read_text_file', { path });
  try {
    await fn(path);
  } finally {
    await ipc.invoke('write_file_bytes', { path, bytes: Array.from(new TextEncoder().encode(original)) });
  }
}

test('Mod-p finds commands by pinyin initials and by title, and runs one on the note', () => withNote(async (path) => {
  localStorage.removeItem('velk.recentCommands');
  app.view.focus();
  press(app.view.contentDOM, 'p', { ctrl: true, code: 'KeyP' });
  await until(() => document.querySelector('.palette-item'), 3000);
  ok(document.activeElement === document.querySelector('.palette-input'), 'the field has the focus');
  ok(document.querySelector('.palette-footer').textContent.includes('Ctrl+O'), 'footer names the quick open key');
  equal((await typeInPalette('xjdg'))[0], 'File: New Outline Note', 'pinyin initials');
  equal((await typeInPalette('Strong'))[0], 'Format: Strong', 'English title');
  const text = app.view.state.doc.toString();
  const from = text.indexOf('word');
  app.view.dispatch({ selection: { anchor: from, head: from + 4 } });
  press(document.querySelector('.palette-input'), 'Enter');
  ok(!document.querySelector('.palette'), 'closed after running');
  equal(app.view.state.doc.toString(), '# Palette note\n\n**word**\n', 'bold applied to the selection');
  equal(localStorage.getItem('velk.recentCommands'), '["fmt.strong"]', 'recorded as recent');
  app.run('file.save');
  await until(async () => (await ipc.invoke('read_text_file', { path })) === '# Palette note\n\n**word**\n', 5000);
}));

test('Mod-o lists the open note as current; Escape closes and gives the focus back', async () => {
  await until(() => app.doc && app.view, 10000);
  app.view.focus();
  await settle();
  press(app.view.contentDOM, 'o', { ctrl: true, code: 'KeyO' });
  await until(() => document.querySelector('.palette-item'), 3000);
  const rows = [...document.querySelectorAll('.palette-item')].map((row) => row.textContent);
  ok(rows.some((row) => row.includes('palette-note.md') && row.includes('current')), `rows: ${rows.join(' | ')}`);
  press(document.querySelector('.palette-input'), 'Escape');
  ok(!document.querySelector('.palette'), 'closed');
  ok(document.activeElement === app.view.contentDOM, 'focus back in the editor');
});

test('the slash menu answers only while switched on, and a chosen entry runs on the note', () => withNote(async () => {
  const typeSlash = async (text) => {
    const end = app.view.state.doc.length;
    app.view.focus();
    app.view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: 'input.type' });
    await settle(300);
  };
  await until(() => app.builtinHost, 10000);
  await app.builtinHost.setEnabled('velk.slash-commands', false);
  await typeSlash('\n/h');
  ok(!document.querySelector('.cm-tooltip-autocomplete'), 'no menu while the plugin is off');
  await app.builtinHost.setEnabled('velk.slash-commands', true);
  ok(app.builtinHost.runningIds().includes('velk.slash-commands'), 'the plugin runs');
  await typeSlash('\n/h2');
  await until(() => document.querySelector('.cm-tooltip-autocomplete li'), 3000);
  const first = document.querySelector('.cm-tooltip-autocomplete li[aria-selected]');
  ok(first && first.textContent.includes('h2'), `selected: ${first && first.textContent}`);
  press(app.view.contentDOM, 'Enter');
  await settle();
  ok(app.view.state.doc.toString().endsWith('/h\n## '), `text: ${JSON.stringify(app.view.state.doc.toString())}`);
  await app.builtinHost.setEnabled('velk.slash-commands', false);
}));

test('the emoji picker writes the chosen shortcode into the note', () => withNote(async () => {
  const end = app.view.state.doc.length;
  app.view.dispatch({ selection: { anchor: end } });
  app.run('edit.emoji');
  await until(() => document.querySelector('.emoji-picker-search'), 3000);
  equal(document.querySelectorAll('.emoji-picker-grid button').length, 261, 'frequent list');
  const search = document.querySelector('.emoji-picker-search');
  search.value = ':赞';
  search.dispatchEvent(new Event('input'));
  const codes = [...document.querySelectorAll('.emoji-picker-grid button')].map((b) => b.dataset.code);
  ok(codes.includes('thumbsup') && codes.includes('+1'), `codes: ${codes.join(' ')}`);
  document.querySelector('.emoji-picker-grid button[data-code="thumbsup"]').click();
  await until(() => app.view.state.doc.toString().endsWith(':thumbsup:'), 3000);
}));
