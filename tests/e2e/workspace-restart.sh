#!/usr/bin/env bash
# Restarts on one profile: a first start makes the default notes folder and opens its welcome
# note; a restart comes back to that folder and note; a start in safe mode uses the library
# and leaves the session for the next normal start; two short crashes in a row make the
# next start skip the session. Needs a display.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-workspace.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache HOME=$dir/home
# English without asking: the first start would otherwise ask for a language.
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME"
vault=$HOME/Velk

cat > "$dir/first.js" <<JS
test('a first start makes the default folder current and opens its welcome note', async () => {
  const app = window.velkApp;
  await until(() => app.workspace && app.workspace.root === '$vault', 10000);
  ok(app.workspace.id.startsWith('desktop:'), 'a desktop workspace');
  await until(() => app.docs.active && app.docs.active.name === 'Welcome to Velk.md', 10000);
  await until(() => app.doc && app.doc.loaded, 10000);
  equal(app.prefs.inboxWorkspaceId, app.workspace.id, 'the capture workspace');
  await app.flushSession();
});
JS
cat > "$dir/restored.js" <<JS
test('a restart comes back to the folder and its note', async () => {
  const app = window.velkApp;
  await until(() => app.workspace && app.workspace.root === '$vault', 10000);
  await until(() => app.doc && app.doc.loaded && app.docs.active.name === 'Welcome to Velk.md', 10000);
  // Shown in the editor, ready for typing.
  await until(() => app.view && app.view.state.doc.toString() === app.doc.text && app.view.contentDOM.isContentEditable, 10000);
  ok(app.doc.text.startsWith('# Welcome to Velk'), 'the note text');
});
JS
skipped_test() {
  cat <<JS
test('$1 starts in the library and restores nothing', async () => {
  const app = window.velkApp;
  await until(() => document.body.textContent.includes('$2'), 10000);
  equal(app.workspace.id, 'library', 'the library');
  equal(app.docs.docs.length, 0, 'no tabs');
});
JS
}
skipped_test 'safe mode' 'Safe mode: the last workspace and session were skipped' > "$dir/safe.js"
skipped_test 'a crash loop' 'Last launch kept crashing' > "$dir/crashed.js"
cat > "$dir/hang.js" <<JS
test('stays up until killed', async () => {
  // Up, with the note opened to the end (a crash while it opens would count against the note).
  await until(() => window.velkApp.view && !localStorage.getItem('velk.opening'), 10000);
  await window.__VELK_IPC__.invoke('write_text_file', { path: '$dir/started', text: 'up' });
  await new Promise((resolve) => setTimeout(resolve, 100000));
});
JS

status=0
run() { "$velk_test" --run-tests="$1" "${@:2}" 2>/dev/null | grep -E '^FAIL|passed, ' || status=1; }
# A short run that ends without closing: killed 2 s after its page started (a run under 15 s
# counts as short). The pause before it lets the storage of
# the run before finish its last writes.
crash() {
  sleep 2
  rm -f "$dir/started"
  "$velk_test" --run-tests="$dir/hang.js" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 100); do [[ -f "$dir/started" ]] && break; sleep 0.1; done
  sleep 2
  # The page's own processes go at the same moment: left alone for a while, they would see the
  # page hidden and closed and record a normal end.
  kill -9 $(pgrep -P "$pid") "$pid"
  wait "$pid" 2>/dev/null || true
}

run "$dir/first.js"
[[ -f "$vault/Welcome to Velk.md" ]] || { echo "FAIL no welcome note in $vault"; status=1; }
grep -q '"vaults": \[\]' "$XDG_DATA_HOME/com.velk.editor/velk.json" || { echo "FAIL velk.json names folders while the manifest is off"; status=1; }
run "$dir/restored.js"
run "$dir/safe.js" --safe-mode
run "$dir/restored.js"
crash
crash
sleep 2
run "$dir/crashed.js"
run "$dir/restored.js"
exit $status
