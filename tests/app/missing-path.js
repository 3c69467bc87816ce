// args: /tmp/velk-test-no-such-folder/missing-note.md
// A note named on the command line that does not exist is reported, not dropped.
test('a missing note from the command line says it could not be found', async () => {
  const toast = await until(() => [...document.querySelectorAll('.toast')].find((t) => t.textContent.includes('could not be found')), 10000);
  ok(toast.textContent.includes('“/tmp/velk-test-no-such-folder/missing-note.md” could not be found.'), toast.textContent);
  ok(toast.classList.contains('toast-error'), toast.className);
});
