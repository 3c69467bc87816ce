// args: tests/app/fixtures/find-menus-note.md
// The editing surfaces on a real note: the top toolbar runs commands, the find
// panel counts matches and refuses a dangerous pattern, and Copy Block Link from
// the context menu writes the block id that Mod-s saves to disk.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const textOf = async (path) => new TextDecoder().decode(new Uint8Array(await bytesOf(path)));
const original = 'First line with word and word.\n\nsecond paragraph word\n';
const opened = () => until(() => app.doc && app.doc.loaded && app.view, 10000);

test('the top toolbar shows the profile and its Bold button formats the selection', async () => {
  await opened();
  const row = await until(() => document.querySelector('.editor-pane .toolbar-top-host:not([hidden]) .toolbar-row'), 5000);
  const bold = row.querySelector('[data-command="fmt.strong"]');
  ok(bold && bold.querySelector('.velk-icon'), 'a Bold button with its icon');
  ok(bold.title.startsWith(app.commands.get('fmt.strong').label + ' ('), `tooltip with the key: ${bold.title}`);
  app.view.focus();
  app.view.dispatch({ selection: { anchor: 0, head: 5 } });
  bold.click();
  equal(app.view.state.doc.line(1).text, '**First** line with word and word.', 'bold applied');
  await until(() => bold.classList.contains('active'), 2000);
  app.run('edit.undo');
  equal(app.view.state.doc.toString(), original, 'undone');
});

test('the floating toolbar follows a selection and sits above it', async () => {
  await opened();
  ok(app.run('view.toolbarFollowing'), 'switched on');
  ok(app.commands.get('view.toolbarFollowing').checked(), 'checked in the View menu');
  const topHost = document.querySelector('.editor-pane .toolbar-top-host');
  ok(topHost.hidden, 'the top row gave way');
  try {
    app.view.focus();
    const line = app.view.state.doc.line(3);
    app.view.dispatch({ selection: { anchor: line.from, head: line.from + 6 } });
    app.view.contentDOM.dispatchEvent(new KeyboardEvent('keyup', { key: 'Shift', bubbles: true }));
    const host = await until(() => {
      const el = document.querySelector('.toolbar-following-host');
      return el && !el.hidden && el.style.top && el;
    }, 3000);
    const start = app.view.coordsAtPos(line.from);
    const box = host.getBoundingClientRect();
    ok(box.bottom <= start.top, `above the selection (${box.bottom} <= ${start.top})`);
    ok(host.querySelector('[data-command="fmt.strong"]'), 'with the formatting buttons');
    app.view.dispatch({ selection: { anchor: line.from } });
    app.view.contentDOM.dispatchEvent(new KeyboardEvent('keyup', { key: 'ArrowLeft', bubbles: true }));
    await until(() => host.hidden, 3000);
  } finally {
    app.run('view.toolbarTop');
  }
  await until(() => !topHost.hidden, 2000);
});

test('the find panel counts matches and keeps the previous query when a pattern is refused', async () => {
  await opened();
  app.view.dispatch({ selection: { anchor: 0 } });
  ok(app.run('edit.find'), 'find ran');
  const panel = await until(() => document.querySelector('.velk-search-panel'), 3000);
  const field = panel.querySelector('.velk-search-field');
  const count = panel.querySelector('.velk-search-count');
  equal(count.textContent, '0/0', 'empty query');
  field.value = 'word';
  field.dispatchEvent(new Event('input'));
  equal(count.textContent, '1/3', 'three matches');
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  equal(count.textContent, '2/3', 'Enter moves to the next match');
  const regex = [...panel.querySelectorAll('.velk-search-options button')].find((b) => b.textContent === '.*');
  regex.click();
  equal(regex.getAttribute('aria-pressed'), 'true', 'regular expressions on');
  field.value = '(w+)+$';
  field.dispatchEvent(new Event('input'));
  equal(count.textContent, 'Regular expression too complex', 'refused');
  ok(count.classList.contains('is-empty'), 'shown as empty');
  equal(app.view.dom.querySelectorAll('.cm-searchMatch').length > 0, true, 'the previous matches stay marked');
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await until(() => !document.querySelector('.velk-search-panel'), 2000);
});

test('Copy Block Link from the context menu appends a block id that is saved to disk', async () => {
  await opened();
  const path = app.doc.location.path;
  try {
    const line = app.view.contentDOM.querySelectorAll('.cm-line')[2];
    const box = line.getBoundingClientRect();
    line.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: box.left + 5, clientY: box.top + box.height / 2 }));
    const item = await until(() => [...document.querySelectorAll('.menu [role="menuitem"], .menu .menu-item')].find((el) => el.textContent.includes('Copy Block Link')), 3000);
    item.click();
    const text = await until(() => {
      const third = app.view.state.doc.line(3).text;
      return /^second paragraph word \^[0-9a-z]{6}$/.test(third) && third;
    }, 3000);
    const id = text.slice(-6);
    await until(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(`[[find-menus-note#^${id}]]`)), 3000);
    app.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true }));
    await until(async () => (await textOf(path)) === `First line with word and word.\n\nsecond paragraph word ^${id}\n`, 5000);
  } finally {
    await ipc.invoke('write_file_bytes', { path, bytes: Array.from(new TextEncoder().encode(original)) });
  }
});
