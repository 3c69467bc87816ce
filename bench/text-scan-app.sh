#!/usr/bin/env bash
# The text scan through the command channel, as the page calls it (bench/text-scan-app.js),
# against ripgrep as a user runs it (`rg --count-matches` walking the folder, its output to
# /dev/null), in interleaved rounds: per round and pattern both tools find the notes evicted
# from the page cache once (cold), then run warm. Prints medians, ratios and the load average.
# Usage: bench/text-scan-app.sh [rounds=5] [warm runs per round=5]   (needs build/velk-test and
#   build/bench/text_scan_bench; the display and session bus are its own)
#   TEXT_SCAN_APP_LARGE=1 takes 50,000 notes of about 21 KB (1 GB; needs 1.1 GB under /tmp).
#   VELK_BINS=before=PATH,after=PATH puts builds side by side (default: build/velk-test alone).
#   TEXT_SCAN_APP_PATTERNS='a|b;(?i)c' replaces the three patterns (separated by ";").
#   TEXT_SCAN_APP_CORPUS=DIR reuses notes written before by `text_scan_bench --write-corpus`.
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
rounds=${1:-5}
reps=${2:-5}
if [[ -n ${TEXT_SCAN_APP_LARGE:-} ]]; then notes=50000 size=21000; else notes=20000 size=5200; fi
patterns=('deadline' '(?i)meeting' 'review|release|budget|sprint')
[[ -n ${TEXT_SCAN_APP_PATTERNS:-} ]] && IFS=';' read -r -a patterns <<<"$TEXT_SCAN_APP_PATTERNS"
IFS=, read -r -a bins <<<"${VELK_BINS:-velk=$velk_test}"
work=$(mktemp -d /tmp/velk-text-scan-app.XXXXXX)
trap 'rm -rf "$work"' EXIT
corpus=${TEXT_SCAN_APP_CORPUS:-$work/corpus}
[[ -n ${TEXT_SCAN_APP_CORPUS:-} ]] || build/bench/text_scan_bench --write-corpus="$corpus" "$notes" "$size"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work/home"
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1 VELK_TEST_TIMEOUT=600
mkdir -p "$HOME"

# Drops the corpus's pages from the page cache (only these files).
evict() {
  python3 - "$corpus" <<'PY'
import os, sys
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        fd = os.open(os.path.join(folder, name), os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
PY
}
json() { python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }
results="$work/results"
for ((round = 1; round <= rounds; round++)); do
  for pattern in "${patterns[@]}"; do
    script="$work/probe.js"
    { printf 'const ROOT = %s;\nconst NOTES = %d;\nconst PATTERN = %s;\nconst REPS = %d;\n' \
        "$(json "$corpus")" "$notes" "$(json "$pattern")" "$reps"
      cat bench/text-scan-app.js; } > "$script"
    for bin in "${bins[@]}"; do
      evict
      dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "${bin#*=}" --run-tests="$script" 2>&1 \
        | grep -E 'BENCH velk' | sed 's/^.*BENCH velk //' | while read -r cache ms cpu count; do
          printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$pattern" "${bin%%=*}" "$cache" "$ms" "$cpu" "$count"; done >> "$results"
    done
    evict
    python3 - "$corpus" "$pattern" "$reps" >> "$results" <<'PY'
import resource, subprocess, sys, time
corpus, pattern, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
for rep in range(reps + 1):
    before, start = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic()
    subprocess.run(['rg', '--no-config', '--count-matches', '-e', pattern, '.'], cwd=corpus,
                   stdout=subprocess.DEVNULL, check=False)
    wall, after = (time.monotonic() - start) * 1000, resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000
    print(f"{pattern}\trg\t{'cold' if rep == 0 else 'warm'}\t{wall:.1f}\t{cpu:.0f}\t-")
PY
  done
  echo "round $round done, load $(cut -d' ' -f1-3 /proc/loadavg)"
done
python3 - "$results" "$notes" "${bins[@]%%=*}" <<'PY'
import statistics, sys
rows = [line.rstrip('\n').split('\t') for line in open(sys.argv[1])]
labels = sys.argv[3:]
print(f"\n{sys.argv[2]} notes, medians: wall ms / CPU ms (velk: through the command channel, "
      "the program's process; rg: to /dev/null, the whole process)")
for pattern in dict.fromkeys(r[0] for r in rows):
    for cache in ('warm', 'cold'):
        def median(tool, column):
            xs = [float(r[column]) for r in rows if r[0] == pattern and r[1] == tool and r[2] == cache]
            return statistics.median(xs) if xs else float('nan')
        rg_wall, rg_cpu = median('rg', 3), median('rg', 4)
        line = f"  {pattern:30s} {cache}: rg {rg_wall:6.1f} / {rg_cpu:5.0f}"
        for label in labels:
            wall, cpu = median(label, 3), median(label, 4)
            counts = sorted({r[5] for r in rows if r[0] == pattern and r[1] == label})
            line += (f" | {label} {wall:6.1f} / {cpu:5.0f}, ratio {wall / rg_wall:.2f} / "
                     f"{cpu / rg_cpu:.2f}, matches {','.join(counts)}")
        print(line)
PY
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
