#!/usr/bin/env bash
# Notes survive a crash during automatic saving. The program opens a workspace and types
# into one of its notes through the editor, one line per change, pausing now and then so
# that the automatic save writes; it is killed with SIGKILL at a random moment and started
# again, at least 20 times. After every kill each note on disk must be exactly a text the
# editor held (a complete run of numbered lines, never short or mixed), and it never goes
# back. A last start opens every note and finds no temporary file in the tree.
# Prints a figure (kills, lines written, temporaries left behind), not a benchmark.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
kills=${VELK_AUTOSAVE_KILLS:-20}
dir=$(mktemp -d /tmp/velk-autosave-kill.XXXXXX)
trap 'rm -rf "$dir" 2>/dev/null || true' EXIT
export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache
notes=$dir/notes
mkdir -p "$notes"
names=(alpha beta gamma)
for name in "${names[@]}"; do printf '# %s\n<!-- end -->\n' "$name" > "$notes/$name.md"; done

# One numbered line of a note; its payload follows from the number, so a torn or mixed
# write cannot look like a text the editor held.
line_js='const lineOf = (k) => `line ${k} ${String(k * 7919 % 100003).padStart(6, "0")} ${"abcdefghij".repeat(200 + (k % 17))}\n`;'

cat > "$dir/typer.js" <<JS
$line_js
const app = window.velkApp;
test('type into a note until killed', async () => {
  await until(() => app && app.workbench, 10000);
  const workspace = await app.openDesktopWorkspace('$notes');
  const note = (await window.__VELK_IPC__.invoke('read_text_file', { path: '$notes/NOTE.md' }));
  ok(note.startsWith('# '), 'the note on disk is readable');
  const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: 'NOTE.md' });
  await until(() => app.view && app.doc === doc && app.doc.loaded, 10000);
  const view = app.view;
  const count = () => (view.state.doc.toString().match(/^line /gm) || []).length;
  console.log('[kill-test] typing from line ' + (count() + 1));
  for (;;) {
    const text = view.state.doc.toString();
    const at = text.lastIndexOf('<!-- end -->');
    view.dispatch({ changes: { from: at, insert: lineOf(count() + 1) }, userEvent: 'input.type' });
    const pause = Math.random() < 0.25 ? 1500 + Math.random() * 900 : Math.random() * 120;
    // A long pause lets the automatic save write; the marker tells the script when it began.
    if (pause >= 1500) await window.__VELK_IPC__.invoke('write_text_file', { path: '$dir/pause', text: String(Date.now()) });
    await new Promise((r) => setTimeout(r, pause));
  }
});
JS

cat > "$dir/check.py" <<'PY'
import re, sys
path, name, before = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(path, encoding='utf-8').read()
def line_of(k):
    return 'line %d %06d %s\n' % (k, k * 7919 % 100003, 'abcdefghij' * (200 + k % 17))
head, tail = '# %s\n' % name, '<!-- end -->\n'
if not text.startswith(head) or not text.endswith(tail):
    sys.exit('%s: not a text the editor held (head or end line missing, %d bytes)' % (path, len(text)))
body = text[len(head):len(text) - len(tail)]
k = 0
while body:
    expected = line_of(k + 1)
    if not body.startswith(expected):
        sys.exit('%s: line %d is torn or mixed' % (path, k + 1))
    body = body[len(expected):]
    k += 1
if k < before:
    sys.exit('%s: went back from %d to %d lines' % (path, before, k))
print(k)
PY

declare -A lines
for name in "${names[@]}"; do lines[$name]=0; done
status=0
for round in $(seq 1 "$kills"); do
  name=${names[$(( round % ${#names[@]} ))]}
  sed "s/NOTE/$name/g" "$dir/typer.js" > "$dir/round.js"
  rm -f "$dir/pause"
  setsid "$velk_test" --run-tests="$dir/round.js" > "$dir/round.log" 2>&1 &
  pid=$!
  if (( round % 2 )); then
    # Aimed at the automatic save: 1.5 s after a pause in the typing began, give or take.
    for _ in $(seq 1 500); do [[ -f "$dir/pause" ]] && break; sleep 0.02; done
    sleep "$(awk -v s="$RANDOM" 'BEGIN { srand(s); printf "%.3f", 1.49 + rand() * 0.06 }')"
  else
    # Anywhere between 2 and 7 s after the start (the first second or two is start-up).
    sleep "$(awk -v s="$RANDOM" 'BEGIN { srand(s); printf "%.2f", 2 + rand() * 5 }')"
  fi
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if grep -q '^FAIL' "$dir/round.log"; then
    echo "FAIL round $round: the typing run failed"; grep '^FAIL' "$dir/round.log"; status=1; break
  fi
  for note in "${names[@]}"; do
    if ! k=$(python3 "$dir/check.py" "$notes/$note.md" "$note" "${lines[$note]}"); then status=1; break 2; fi
    lines[$note]=$k
  done
done

temps=$(find "$notes" -name '.*' -type f | wc -l)
cat > "$dir/final.js" <<JS
$line_js
const app = window.velkApp;
test('the next start opens every note as it is on disk, and the tree holds only the notes', async () => {
  await until(() => app && app.workbench, 10000);
  const workspace = await app.openDesktopWorkspace('$notes');
  const tree = await window.__VELK_IPC__.invoke('scan_tree', { root: '$notes' });
  equal(tree.map((e) => e.path).sort(), ['alpha.md', 'beta.md', 'gamma.md'], 'tree');
  for (const name of ['alpha', 'beta', 'gamma']) {
    const doc = await app.openLocation({ kind: 'workspace', workspaceId: workspace.id, path: name + '.md' }, { newTab: true });
    await until(() => app.view && app.doc === doc && doc.loaded, 10000);
    const disk = await window.__VELK_IPC__.invoke('read_text_file', { path: '$notes/' + name + '.md' });
    equal(app.view.state.doc.toString(), disk.replace(/\r\n/g, '\n'), name + ' in the editor');
  }
});
JS
if [[ $status -eq 0 ]]; then
  "$velk_test" --run-tests="$dir/final.js" > "$dir/final.log" 2>&1 || status=1
  grep -E '^FAIL' "$dir/final.log" && status=1
  grep -q '^1 passed, 0 failed' "$dir/final.log" || status=1
fi
echo "[autosave-kill] $kills kills; lines on disk: alpha ${lines[alpha]}, beta ${lines[beta]}, gamma ${lines[gamma]}; temporaries left by kills: $temps"
[[ $status -eq 0 ]] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
