#!/usr/bin/env bash
# Open documents and unsaved drafts survive a restart: one run opens a note and leaves an
# unsaved edit, the next run (same profile) finds the note listed with its draft.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-session.XXXXXX)
trap 'rm -rf "$dir" 2>/dev/null || true' EXIT
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache
mkdir -p "$dir/notes"
printf '# kept\n' > "$dir/notes/kept.md"

cat > "$dir/first.js" <<JS
test('open a note and leave a draft', async () => {
  const docs = window.velkApp.docs;
  const doc = await docs.openLocation({ kind: 'desktop', path: '$dir/notes/kept.md' });
  doc.text = '# kept\n\nunsaved draft\n';
  await window.velkApp.flushSession();
  ok(docs.isDirty(doc), 'the edit is unsaved');
});
JS
cat > "$dir/second.js" <<JS
test('the note and its draft are back after the restart', async () => {
  const docs = window.velkApp.docs;
  await until(() => docs.docs.some((d) => d.location.path === '$dir/notes/kept.md'), 5000);
  const doc = docs.docs.find((d) => d.location.path === '$dir/notes/kept.md');
  await docs.ensureLoaded(doc);
  equal(doc.text, '# kept\n\nunsaved draft\n', 'draft');
});
JS
cat > "$dir/third.js" <<JS
test('a note named on the command line that the session also holds opens once, active', async () => {
  const app = window.velkApp;
  await until(() => app.doc && app.doc.loaded && app.view, 10000);
  await new Promise((r) => setTimeout(r, 500));
  const tabs = app.docs.docs.filter((d) => d.location.path === '$dir/notes/kept.md');
  equal(tabs.length, 1, 'tabs for the note');
  ok(app.doc === tabs[0] && app.workbench.shownId === app.doc.id, 'the note is the active, shown document');
});
JS
status=0
"$velk_test" --run-tests="$dir/first.js" | grep -E '^FAIL|passed, ' || status=1
"$velk_test" --run-tests="$dir/second.js" | grep -E '^FAIL|passed, ' || status=1
"$velk_test" --run-tests="$dir/third.js" "$dir/notes/kept.md" | grep -E '^FAIL|passed, ' || status=1
grep -q '^# kept$' "$dir/notes/kept.md" && [[ $(wc -l < "$dir/notes/kept.md") -eq 1 ]] || { echo "FAIL the file on disk changed"; status=1; }
exit $status
