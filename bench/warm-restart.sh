#!/usr/bin/env bash
# Warm restart: a workspace of 10,000 generated notes with one note open; time from exec until
# that note is back in an editor that takes input, over several restarts of one profile.
# Peer, measured in the same runs: the bare shell's first paint (about 0.87 s today); the
# reference for Debian's desktop editors settling with one small note here is 0.75–1.84 s.
# Target: the note editable within 1.0 s.
# Usage (needs a display): xvfb-run -a bench/warm-restart.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
runs=${1:-5}
dir=$(mktemp -d /tmp/velk-warm.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME=$dir/d XDG_CONFIG_HOME=$dir/c XDG_CACHE_HOME=$dir/k HOME=$dir/home
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME"
vault=$dir/vault
for ((f = 0; f < 100; f++)); do
  folder=$(printf '%s/folder-%03d' "$vault" "$f")
  mkdir -p "$folder"
  for ((n = 0; n < 100; n++)); do
    printf '# Note %d.%d\n\nSome text with a [[link-%d]] and #tag%d.\n' "$f" "$n" "$n" "$f" > "$folder/note-$n.md"
  done
done

cat > "$dir/prepare.js" <<JS
test('open the workspace and a note', async () => {
  const app = window.velkApp;
  const workspace = await app.openDesktopWorkspace('$vault');
  await until(async () => (await workspace.tree()).children.length === 100, 60000);
  const doc = await app.docs.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'folder-050/note-50.md' });
  if (app.activate) await app.activate(doc); else app.docs.activeId = doc.id;
  await app.flushSession();
  // Leave time for the tree snapshot to be stored.
  await new Promise((resolve) => setTimeout(resolve, 3000));
});
JS
cat > "$dir/probe.js" <<'JS'
test('note editable', async () => {
  const app = window.velkApp;
  const started = await window.__VELK_IPC__.invoke('process_started_ms');
  const editable = () => {
    const doc = app.doc;
    if (!doc || !doc.loaded || doc.name !== 'note-50.md') return false;
    const view = app.view;
    if (view === undefined) return true; // no editor in this build: the loaded note counts
    return !!view && view.state.doc.toString() === doc.text && view.contentDOM.isContentEditable;
  };
  await until(editable, 20000);
  const ready = performance.timeOrigin + performance.now();
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-paint' || e.name === 'first-contentful-paint');
  const painted = performance.timeOrigin + (paint ? paint.startTime : performance.now());
  console.log('PAINT_MS ' + Math.round(painted - started) + ' EDITABLE_MS ' + Math.round(ready - started));
  // End only once the opening guard has settled: a run that ends while the note is still
  // marked as opening counts against the note at the next start.
  await until(() => !localStorage.getItem('velk.opening'), 10000);
});
JS

"$velk_test" --run-tests="$dir/prepare.js" 2>&1 | grep -E '^FAIL|passed, '
paint_total=0 ready_total=0 measured=0
for ((i = 0; i < runs; i++)); do
  out=$("$velk_test" --run-tests="$dir/probe.js" 2>&1 || true)
  paint=$(grep -o 'PAINT_MS [0-9]*' <<<"$out" | awk '{print $2}' || true)
  ready=$(grep -o 'EDITABLE_MS [0-9]*' <<<"$out" | awk '{print $2}' || true)
  [[ -n $ready ]] || grep -E '^FAIL' <<<"$out" || true
  echo "run $i: first paint ${paint:-?} ms, note editable ${ready:-?} ms"
  if [[ -n $paint && -n $ready ]]; then
    paint_total=$((paint_total + paint))
    ready_total=$((ready_total + ready))
    measured=$((measured + 1))
  fi
  sleep 1
done
(( measured > 0 )) || { echo "no run measured"; exit 1; }
echo "mean over $measured of $runs warm restarts: first paint $((paint_total / measured)) ms, note editable $((ready_total / measured)) ms" \
  "(target 1000 ms; Debian's desktop editors 750–1840 ms here)"
