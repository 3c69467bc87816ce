#!/usr/bin/env bash
# Workspace-wide edits in the real program: applyWorkspaceEdits over 1,000 notes against the
# peer, a plain write_text_file of the same new texts (time per note); then a batch cancelled
# halfway and a batch whose process is killed halfway. After each, every note must hold
# wholly its old or wholly its new text (0 half-written).
# Usage (needs a display): xvfb-run -a bench/bulk-edit.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
dir=$(mktemp -d /tmp/velk-bulk.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME=$dir/d XDG_CONFIG_HOME=$dir/c XDG_CACHE_HOME=$dir/k HOME=$dir/home
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME" "$dir/vault"
old() { printf '# Note %d\n\n%s\n' "$1" "$(printf '旧的文字 old words %.0s' $(seq 1 150))"; }
for ((n = 0; n < 1000; n++)); do old "$n" > "$dir/vault/note-$n.md"; done

# The page side: `mode` is "time", "cancel" or "kill" (the kill run only starts its batch).
cat > "$dir/run.js" <<JS
const app = window.velkApp;
const ipc = window.__VELK_IPC__;
const mode = '@MODE@';
const vault = '$dir/vault';
const paths = Array.from({ length: 1000 }, (_, i) => 'note-' + i + '.md');
const plan = (path, text) => {
  const hunks = [];
  for (let i = text.indexOf('old'); i >= 0; i = text.indexOf('old', i + 3)) hunks.push({ from: i, to: i + 3, insert: 'NEW' });
  return hunks;
};
test(mode, async () => {
  const workspace = await app.openDesktopWorkspace(vault);
  await until(() => app.workspace === workspace, 20000);
  const edits = paths.map((path) => ({ path, hash: null, hunks: [] }));
  if (mode === 'time') {
    const texts = await workspace.readTextMany(paths);
    let t = performance.now();
    for (const path of paths) await ipc.invoke('write_text_file', { path: vault + '/' + path, text: texts.get(path) });
    const plain = (performance.now() - t) / paths.length;
    t = performance.now();
    const result = await app.applyWorkspaceEdits({ workspaceId: workspace.id, edits, replan: plan });
    const bulk = (performance.now() - t) / paths.length;
    console.log('BENCH write_text_file ' + plain.toFixed(2) + ' ms/note; applyWorkspaceEdits ' + bulk.toFixed(2) + ' ms/note (' + result.applied.length + ' applied); ratio ' + (bulk / plain).toFixed(2));
  } else {
    const abort = new AbortController();
    const result = app.applyWorkspaceEdits({
      workspaceId: workspace.id, edits, replan: plan, signal: abort.signal,
      onProgress: (done) => {
        if (done !== 500) return;
        if (mode === 'cancel') abort.abort();
        else void ipc.invoke('write_text_file', { path: '$dir/halfway', text: 'now' });
      },
    });
    if (mode === 'cancel') console.log('BENCH cancelled after ' + (await result).applied.length + ', cancelled=' + (await result).cancelled);
    // The kill comes long before this timer ends (a promise nothing holds would be collected).
    else await new Promise((resolve) => setTimeout(resolve, 600000));
  }
});
JS

check() {
  local old_count=0 new_count=0 torn=0
  for ((n = 0; n < 1000; n++)); do
    body=$(cat "$dir/vault/note-$n.md")
    if [[ $body == "$(old "$n")" ]]; then old_count=$((old_count + 1))
    elif [[ $body == "$(old "$n" | sed 's/old/NEW/g')" ]]; then new_count=$((new_count + 1))
    else torn=$((torn + 1)); fi
  done
  echo "$1: $old_count old, $new_count new, $torn half-written"
}

run() {
  sed "s/@MODE@/$1/" "$dir/run.js" > "$dir/run-$1.js"
  rm -rf "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  "$velk_test" --run-tests="$dir/run-$1.js" 2>&1 | grep BENCH || true
}

run time
check "after the timed batch"
for ((n = 0; n < 1000; n++)); do old "$n" > "$dir/vault/note-$n.md"; done
run cancel
check "cancelled halfway"
for ((n = 0; n < 1000; n++)); do old "$n" > "$dir/vault/note-$n.md"; done
sed "s/@MODE@/kill/" "$dir/run.js" > "$dir/run-kill.js"
rm -rf "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
"$velk_test" --run-tests="$dir/run-kill.js" > "$dir/kill.log" 2>&1 &
pid=$!
until [[ -e $dir/halfway ]]; do sleep 0.02; done
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
check "killed halfway"
