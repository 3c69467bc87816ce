#!/usr/bin/env bash
# The page's own start: from the page's navigation start to its first paint and to the first
# note (the welcome note of a first start) loaded in an editor that takes input, with a fresh
# profile per run, builds side by side in interleaved rounds; medians and the load average.
# Usage (needs a display): xvfb-run -a bench/page-start.sh [rounds=7]
#   VELK_BINS=before=PATH,after=PATH puts builds side by side (default: build/velk alone).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
IFS=, read -r -a bins <<<"${VELK_BINS:-velk=build/velk}"
work=$(mktemp -d /tmp/velk-page-start.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat > "$work/probe.js" <<'JS'
test('page start', async () => {
  const app = window.velkApp;
  const editable = () => {
    const doc = app.doc;
    const view = app.view;
    return !!doc && doc.loaded && !!view && view.state.doc.toString() === doc.text && view.contentDOM.isContentEditable;
  };
  await until(editable, 20000);
  const ready = performance.now();
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint' || e.name === 'first-paint');
  console.log('PAGE_PAINT_MS ' + Math.round(paint ? paint.startTime : ready) + ' PAGE_EDITABLE_MS ' + Math.round(ready));
});
JS
export NO_AT_BRIDGE=1 LANG=en_US.UTF-8 LANGUAGE=en_US
for ((r = 0; r < rounds; r++)); do
  for entry in "${bins[@]}"; do
    name=${entry%%=*} bin=${entry#*=}
    dir=$(mktemp -d "$work/profile.XXXXXX")
    export XDG_DATA_HOME=$dir/d XDG_CONFIG_HOME=$dir/c XDG_CACHE_HOME=$dir/k HOME=$dir/h
    mkdir -p "$HOME"
    load=$(cut -d' ' -f1 /proc/loadavg)
    out=$("$bin" --run-tests="$work/probe.js" 2>&1 || true)
    paint=$(grep -o 'PAGE_PAINT_MS [0-9]*' <<<"$out" | awk '{print $2}' || true)
    ready=$(grep -o 'PAGE_EDITABLE_MS [0-9]*' <<<"$out" | awk '{print $2}' || true)
    echo "round $r $name: load $load, first paint ${paint:-?} ms, note editable ${ready:-?} ms"
    [[ -n $paint && -n $ready ]] && echo "$name $paint $ready $load" >> "$work/results"
    rm -rf "$dir"
  done
done
[[ -s $work/results ]] || { echo "no run measured"; exit 1; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for entry in "${bins[@]}"; do
  name=${entry%%=*}
  rows=$(awk -v n="$name" '$1 == n' "$work/results")
  [[ -n $rows ]] || continue
  echo "$name: median first paint $(awk '{print $2}' <<<"$rows" | median) ms, note editable $(awk '{print $3}' <<<"$rows" | median) ms" \
    "over $(wc -l <<<"$rows") runs; load median $(awk '{print $4}' <<<"$rows" | median)"
done
