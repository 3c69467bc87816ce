#!/usr/bin/env bash
# Big inputs through the running program (bench/large-inputs.js) against their peers: a
# dropped file of SIZE_MB copied by `copy_file` against `cp` of the same file; a note of
# WRITE_MB written through `write_text_file` against `dd` writing the same number of bytes;
# a folder of 50,000 files removed by `remove_path` against `rm -r`. For the program: time,
# the page's longest stall, the longest main-thread ping and the native memory growth; for
# the peers: time and peak memory (`/usr/bin/time`).
# Usage: bench/large-inputs.sh [SIZE_MB=2048] [WRITE_MB=199]   (needs build/velk-test; about
#   2 × SIZE_MB free under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-2048}
write_mb=${2:-199}
work=$(mktemp -d /tmp/velk-large-inputs.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/peer"
head -c "$((size_mb * 1024 * 1024))" /dev/zero > "$work/source.bin"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work/home"
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1 VELK_TEST_TIMEOUT=900
mkdir -p "$HOME"
json() { python3 -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }
script="$work/probe.js"
{ printf 'const SOURCE = %s;\nconst TARGET_DIR = %s;\nconst WRITE_MB = %d;\n' \
    "$(json "$work/source.bin")" "$(json "$work/out")" "$write_mb"
  cat bench/large-inputs.js; } > "$script"
echo "velk (copy of ${size_mb} MB, write of ${write_mb} MB, remove of 50,000 files):"
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "${VELK_TEST_BIN:-$PWD/build/velk-test}" --run-tests="$script" 2>&1 \
  | grep -E 'BENCH ' | sed 's/^.*BENCH /  /'
peer() {
  local name=$1; shift
  /usr/bin/time -f "  $name seconds=%e peak_rss_kb=%M" "$@" 2>&1 >/dev/null | tail -1
}
echo "peers:"
sync
peer "cp" cp "$work/source.bin" "$work/peer/copied.bin"
peer "dd" dd if=/dev/zero of="$work/peer/big.md" bs=1M count="$write_mb" conv=fsync status=none
mkdir -p "$work/peer/trash"
(cd "$work/peer/trash" && seq 0 49999 | sed 's/^/f/; s/$/.md/' | xargs touch)
peer "rm -r" rm -r "$work/peer/trash"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
