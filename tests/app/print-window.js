// The window after printing: once a print has gone to its file (the test build's stand-in for
// the print dialog's Print to File), the page renders again at once, and what is typed next
// is shown in the editor and saved as shown. Through "Print…" and "Export as PDF" (on this
// platform a print as well), and through a bare window.print() with no paginated tree.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
const base = (await ipc.invoke('temp_file_dir')) + '/print-window-' + Date.now();
const utf8 = (text) => Array.from(new TextEncoder().encode(text));
const bytesOf = async (path) => Array.from(new Uint8Array(await ipc.invoke('read_file_bytes', { path })));
const sameBytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
await ipc.invoke('make_dir', { path: base });
await ipc.invoke('write_text_file', { path: `${base}/live.md`, text: 'Live note\n\nbefore printing\n' });
const workspace = await app.openDesktopWorkspace(base);
const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'live.md' }, { newTab: true });
await until(() => app.doc === doc && app.view, 5000);

// Whether the page runs an animation frame (a rendering update) within `ms`: the page renders
// nothing while the web view is held in printing.
const frame = (ms = 5000) => Promise.race([
  new Promise((resolve) => requestAnimationFrame(() => resolve(true))),
  new Promise((resolve) => setTimeout(() => resolve(false), ms)),
]);
const frames = async (count) => {
  const seen = [];
  for (let i = 0; i < count; i++) seen.push(await frame());
  return seen;
};

/** Prints through `start` and answers once the page has heard `afterprint`. */
async function printed(start) {
  let before = 0, after = 0;
  const onBefore = () => before++, onAfter = () => after++;
  window.addEventListener('beforeprint', onBefore);
  window.addEventListener('afterprint', onAfter);
  try {
    await start();
    await until(() => after > 0, 60000);
    equal(await frames(3), [true, true, true], 'animation frames after printing');
    equal({ before, after }, { before: 1, after: 1 }, 'one beforeprint and one afterprint');
  } finally {
    window.removeEventListener('beforeprint', onBefore);
    window.removeEventListener('afterprint', onAfter);
  }
}

/** Runs a print command through its dialog's confirm button. */
const viaDialog = (command, button) => async () => {
  ok(app.run(command), `${command} ran`);
  const dialog = await until(() => document.querySelector('.print-dialog'));
  [...dialog.querySelectorAll('.modal-button')].find((b) => b.textContent === button).click();
};

/** Types at the end of the note as the keyboard does, and checks the screen and the disk agree. */
async function typeAndSave(words) {
  const view = app.view;
  view.focus();
  await until(() => view.hasFocus, 3000);
  view.dispatch({ selection: { anchor: view.state.doc.length } });
  ok(await frame(), 'a frame before typing');
  ok(document.execCommand('insertText', false, words), 'the editor took the typing');
  const text = await until(() => view.state.doc.toString().endsWith(words) && view.state.doc.toString(), 3000);
  ok(await frame(), 'a frame after typing');
  const shown = [...view.contentDOM.querySelectorAll('.cm-line')].map((line) => line.textContent).join('\n');
  equal(shown, text, 'the editor shows its whole text');
  await until(async () => sameBytes(await bytesOf(`${base}/live.md`), utf8(text)), 6000);
}

const cases = [
  ['Print…', viaDialog('file.print', 'Print'), ' after Print'],
  ['Export as PDF', viaDialog('export.pdf', 'Export'), ' after Export'],
  ['window.print()', async () => window.print(), ' after window.print'],
];
for (const [name, start, words] of cases) {
  test(`${name}: the window renders again and typing is shown and saved as shown`, async () => {
    ok(await frame(), 'a frame before printing');
    await printed(start);
    ok(!document.getElementById('paged-print-root') && !document.getElementById('print-root'), 'print tree taken down');
    await typeAndSave(words);
  });
}
