#!/usr/bin/env bash
# The page's side of one scan_tree call on 100,000 files: the call through the command
# channel, the page's decode of its rows, and JSON.parse of the same text alone.
# Run: bench/scan-tree-page.sh [rounds=7]   (needs build/velk-test, or VELK_BIN=path; prints BENCH lines)
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
root=/tmp/velk-bench-scan-tree
if [[ ! -f "$root/.complete" ]]; then
  rm -rf "$root"
  # The layout of build/bench/scan_tree_bench: 10 x 10 folders, 100,000 files.
  python3 - "$root" <<'PY'
import os, sys
base, made = sys.argv[1], 0
for top in range(10):
    for sub in range(10):
        folder = os.path.join(base, f"folder {top}", f"notes-{sub}")
        os.makedirs(folder, exist_ok=True)
        for i in range(1000):
            with open(os.path.join(folder, f"note {i}" + (".md", ".png", ".json", ".md")[i % 4]), "w") as out:
                out.write("x")
open(os.path.join(base, ".complete"), "w").close()
PY
fi
profile=$(mktemp -d /tmp/velk-bench-profile.XXXXXX)
trap 'rm -rf "$profile"' EXIT
export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache" HOME="$profile/home"
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME"
script="$profile/scan-tree-page.js"
{ echo "const ROOT = '$root'; const ROUNDS = ${1:-7};"; cat bench/scan-tree-page.js; } > "$script"
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "${VELK_BIN:-$velk_test}" --run-tests="$script" 2>&1 \
  | grep -E 'BENCH|FAIL|passed' | sed 's/^.*CONSOLE LOG //' || true
