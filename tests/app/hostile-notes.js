// Hostile notes opened as a user opens them: thousands of nested list, quote and inline levels.
// Each note opens, shows its deepest text as editable source, takes keystrokes at its deep line
// and after it, and nothing in the editor crashes.
const ipc = window.__VELK_IPC__;
const app = window.velkApp;
await until(() => window.__velkStarted !== undefined, 10000);
await window.__velkStarted;
const dir = await ipc.invoke('temp_file_dir');
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

const crashes = [];
const consoleError = console.error;
console.error = (...args) => {
  const text = args.map((a) => (a && a.stack) || String(a)).join(' ');
  if (/crashed|Maximum call stack/i.test(text)) crashes.push(text.slice(0, 300));
  consoleError.apply(console, args);
};

const notes = [
  ['list', `${'- '.repeat(10000)}deep text`],
  ['quote', `${'>'.repeat(10000)} deep text`],
  ['spaced-quote', `${'> '.repeat(10000)}deep text`],
  ['indented-list', Array.from({ length: 400 }, (_, i) => `${' '.repeat(2 * i)}- deep text ${i}`).join('\n')],
  ['inline', `${'*'.repeat(20000)}deep text${'*'.repeat(20000)} ${'_a '.repeat(5000)}x${' a_'.repeat(5000)}`],
];

for (const [name, nested] of notes) {
  test(`a note of ${name} nesting opens, shows its text and takes keystrokes`, async () => {
    const path = `${dir}/hostile-${name}.md`;
    const text = `${nested}\n\nafter the nest\n`;
    await ipc.invoke('write_text_file', { path, text });
    crashes.length = 0;
    await app.openDesktopFile(path);
    await until(() => app.doc?.location?.path === path && app.view?.state.doc.length === text.length, 20000);
    const view = app.view;
    await nextFrame();
    // The nest can be one wrapped line taller than the window: look at its end, then below it.
    const deepEnd = nested.lastIndexOf('deep text') + 'deep text'.length;
    view.dispatch({ selection: { anchor: deepEnd }, scrollIntoView: true });
    await until(() => view.contentDOM.textContent.includes('deep text'), 10000);
    view.dispatch({ selection: { anchor: text.length }, scrollIntoView: true });
    await until(() => view.contentDOM.textContent.includes('after the nest'), 10000);

    view.dispatch({ changes: { from: deepEnd, insert: '!' }, selection: { anchor: deepEnd + 1 }, userEvent: 'input.type' });
    await nextFrame();
    const end = view.state.doc.length;
    view.dispatch({ changes: { from: end, insert: 'typed' }, selection: { anchor: end + 5 }, userEvent: 'input.type' });
    await nextFrame();
    ok(view.state.doc.toString() === `${nested.slice(0, deepEnd)}!${nested.slice(deepEnd)}\n\nafter the nest\ntyped`, 'both keystrokes in the text');
    await until(() => view.contentDOM.textContent.includes('typed'), 5000);
    equal(crashes, [], 'no editor extension crashed');
  });
}
