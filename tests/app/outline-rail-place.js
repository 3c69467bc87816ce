// args: tests/app/fixtures/plain-note.md
// The floating outline of a note opened at start without headings: once a heading is typed the
// rail shows beside the text, not at the window's edge. The edit is never saved.
const app = window.velkApp;

test('the floating outline sits beside the text once the first note gets a heading', async () => {
  await until(() => app.doc && app.doc.loaded && app.view, 10000);
  await until(() => app.builtinHost && app.builtinHost.runningIds().includes('velk.outline') && document.querySelector('.work-area .outline-rail'), 15000);
  await new Promise((resolve) => setTimeout(resolve, 300));
  app.view.dispatch({ changes: { from: 0, insert: '# One\n\n## Two\n\n' }, userEvent: 'input.type' });
  const rail = () => document.querySelector('.work-area .outline-rail:not(.empty)');
  await until(() => rail() && rail().getBoundingClientRect().width > 0, 5000);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const text = app.view.scrollDOM.getBoundingClientRect();
  const box = rail().getBoundingClientRect();
  ok(box.left >= text.left && box.left <= text.left + 60, `the rail is beside the text: rail at ${box.left}, text from ${text.left}`);
  app.view.dispatch({ changes: { from: 0, to: '# One\n\n## Two\n\n'.length } });
});
