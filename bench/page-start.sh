#!/usr/bin/env bash
# The page's own start: from the page's navigation start to its first paint and to the first
# note (the welcome note of a first start) loaded in an editor that takes input, with a fresh
# profile per run, builds side by side in interleaved rounds; medians and the load average.
# Usage (needs a display): xvfb-run -a bench/page-start.sh [rounds=7]
#   VELK_BINS=before=PATH,after=PATH puts builds side by side (default: build/velk-test alone).
#   PAGE_START_NOTE=1 opens a generated 3.5 KB note handed over at launch instead (as
#   bench/startup-peers.sh does); the time counts until that note is editable.
# Also reported: when the page's modules had loaded and run (the mark `velk:modules-loaded`);
# when the first note was put into an editor (`velk:first-note-shown`; "note editable" is when
# the probe, which starts once the page's start-up has finished, saw it); and the CPU time of
# the program's process tree (WebKit's processes included) from exec until then.
#   PAGE_START_WARM=1 keeps one profile per build across the rounds (warm starts after the
#   first: WebKit's caches, the session, the stored index).
#   PAGE_START_TRACE=1 also prints, per run, the timeline from exec: the native steps
#   (VELK_START_TRACE: main, GTK, web context, web process spawn, first asset request, load
#   events, reveal, map, draws) and the page's (navigation, response, HTML parsed, marks,
#   paints), in ms after exec; and the medians of each step over the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
rounds=${1:-7}
IFS=, read -r -a bins <<<"${VELK_BINS:-velk=$velk_test}"
work=$(mktemp -d /tmp/velk-page-start.XXXXXX)
trap 'rm -rf "$work"' EXIT
args=()
want=''
if [[ -n ${PAGE_START_NOTE:-} ]]; then
  { echo '# A note'; for ((i = 0; i < 40; i++)); do echo; echo "Paragraph $i with *emphasis*, a [link](https://example.com/$i) and \`code\`, long enough to wrap."; done; } > "$work/note.md"
  args=("$work/note.md")
  want='note.md'
fi
cat > "$work/probe.js" <<JS
const WANT = '$want';
const READY_FILE = '$work/ready';
JS
cat >> "$work/probe.js" <<'JS'
test('page start', async () => {
  const app = window.velkApp;
  const editable = () => {
    const doc = app.doc;
    const view = app.view;
    return !!doc && (!WANT || doc.name === WANT) && doc.loaded && !!view && view.state.doc.toString() === doc.text && view.contentDOM.isContentEditable;
  };
  await until(editable, 20000);
  const ready = performance.now();
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint' || e.name === 'first-paint');
  const modules = performance.getEntriesByName('velk:modules-loaded')[0];
  const shown = performance.getEntriesByName('velk:first-note-shown')[0];
  const origin = performance.timeOrigin;
  const nav = performance.getEntriesByType('navigation')[0];
  const steps = [['page-navigation', 0]];
  if (nav) for (const key of ['requestStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventEnd', 'loadEventEnd']) steps.push(['page-' + key, nav[key]]);
  for (const e of performance.getEntriesByType('paint')) steps.push(['page-' + e.name, e.startTime]);
  for (const e of performance.getEntriesByType('mark')) if (e.name.startsWith('velk:')) steps.push(['page-' + e.name.slice(5).replace(/\s+/g, '-'), e.startTime]);
  steps.push(['page-note-editable', ready]);
  const trace = steps.map(([name, at]) => 'TRACE ' + name + ' ' + (origin + at).toFixed(1)).join('\n');
  const line = trace + '\nPAGE_PAINT_MS ' + Math.round(paint ? paint.startTime : ready) + ' PAGE_EDITABLE_MS ' + Math.round(ready) + ' PAGE_MODULES_MS ' + Math.round(modules ? modules.startTime : 0)
    + ' PAGE_SHOWN_MS ' + Math.round(shown ? shown.startTime : 0);
  // A file, not the console (its lines may reach the script only at exit): the script reads the tree's CPU meanwhile.
  await window.__VELK_IPC__.invoke('write_text_file', { path: READY_FILE, text: line });
  await new Promise((resolve) => setTimeout(resolve, 1500));
});
JS
export NO_AT_BRIDGE=1 LANG=en_US.UTF-8 LANGUAGE=en_US
[[ -n ${PAGE_START_TRACE:-} ]] && export VELK_START_TRACE=1
# User + system CPU seconds of a process and its descendants (WebKit's processes), read from /proc.
tree_cpu() {
  local tick
  tick=$(getconf CLK_TCK)
  for stat in /proc/[0-9]*/stat; do cat "$stat" 2>/dev/null; echo; done | awk -v root="$1" -v tick="$tick" '
    NF == 0 { next }
    { line = $0; p = $1; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " "); parent[p] = f[2]; cpu[p] = f[12] + f[13] }
    END {
      for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root) sum += cpu[p] }
      printf "%.2f", sum / tick
    }'
}
for ((r = 0; r < rounds; r++)); do
  for entry in "${bins[@]}"; do
    name=${entry%%=*} bin=${entry#*=}
    if [[ -n ${PAGE_START_WARM:-} ]]; then dir=$work/warm-$name; mkdir -p "$dir"; else dir=$(mktemp -d "$work/profile.XXXXXX"); fi
    export XDG_DATA_HOME=$dir/d XDG_CONFIG_HOME=$dir/c XDG_CACHE_HOME=$dir/k HOME=$dir/h
    mkdir -p "$HOME"
    load=$(cut -d' ' -f1 /proc/loadavg)
    rm -f "$work/ready"
    exec_ms=$(date +%s%3N)
    "$bin" --run-tests="$work/probe.js" "${args[@]}" > "$work/out" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null && [[ ! -s $work/ready ]]; do sleep 0.02; done
    cpu=$(tree_cpu "$pid")
    wait "$pid" || true
    out=$(cat "$work/ready" 2>/dev/null || true)
    paint=$(grep -o 'PAGE_PAINT_MS [0-9]*' <<<"$out" | awk '{print $2}' || true)
    ready=$(grep -o 'PAGE_EDITABLE_MS [0-9]*' <<<"$out" | awk '{print $2}' || true)
    modules=$(grep -o 'PAGE_MODULES_MS [0-9]*' <<<"$out" | awk '{print $2}' || true)
    shown=$(grep -o 'PAGE_SHOWN_MS [0-9]*' <<<"$out" | awk '{print $2}' || true)
    echo "round $r $name: load $load, modules loaded ${modules:-?} ms, first paint ${paint:-?} ms, first note shown ${shown:-?} ms, note editable ${ready:-?} ms, tree CPU ${cpu:-?} s"
    if [[ -n ${PAGE_START_TRACE:-} ]]; then
      { grep -o 'start-trace .*' "$work/out" | sed 's/^start-trace //' || true; grep '^TRACE ' <<<"$out" | sed 's/^TRACE //' || true; } |
        sort -k2 -n | awk -v t0="$exec_ms" -v n="$name" '{ printf "  %-34s %7.1f\n", $1, $2 - t0; print n, $1, $2 - t0 > "/dev/stderr" }' 2>>"$work/steps"
    fi
    [[ -n $paint && -n $ready ]] && echo "$name $paint $ready $load ${modules:-0} ${cpu:-0} ${shown:-0}" >> "$work/results"
    [[ -n ${PAGE_START_WARM:-} ]] || rm -rf "$dir"
  done
done
[[ -s $work/results ]] || { echo "no run measured"; exit 1; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for entry in "${bins[@]}"; do
  name=${entry%%=*}
  rows=$(awk -v n="$name" '$1 == n' "$work/results")
  [[ -n $rows ]] || continue
  echo "$name: median modules loaded $(awk '{print $5}' <<<"$rows" | median) ms, first paint $(awk '{print $2}' <<<"$rows" | median) ms, first note shown $(awk '{print $7}' <<<"$rows" | median) ms, note editable $(awk '{print $3}' <<<"$rows" | median) ms, tree CPU until editable $(awk '{print $6}' <<<"$rows" | median) s" \
    "over $(wc -l <<<"$rows") runs; load median $(awk '{print $4}' <<<"$rows" | median)"
  if [[ -s $work/steps ]]; then
    echo "$name: median ms after exec per step"
    for step in $(awk -v n="$name" '$1 == n { if (!(($2) in seen)) { seen[$2] = 1; print $2 } }' "$work/steps"); do
      printf '  %-34s %7.1f\n' "$step" "$(awk -v n="$name" -v s="$step" '$1 == n && $2 == s {print $3}' "$work/steps" | median)"
    done | sort -k2 -n
  fi
done
