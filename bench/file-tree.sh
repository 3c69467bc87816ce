#!/usr/bin/env bash
# The file tree with a 10,000-note and a 100,000-file folder: first rows from a cold scan and
# from the stored snapshot, and the cost of every frame while scrolling the whole expanded
# tree, against a plain list holding every row in the page (no virtualisation) as the peer.
# Run: bench/file-tree.sh   (needs build/velk-test; prints BENCH lines)
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
root=/tmp/velk-bench-tree   # bench/file-tree.js reads the folders from here
make_tree() { # folder, sub-folders, files per sub-folder, extension
  local dir=$1 folders=$2 files=$3 ext=$4
  [[ -f "$dir/.complete" ]] && return
  rm -rf "$dir"
  python3 - "$dir" "$folders" "$files" "$ext" <<'PY'
import os, sys
base, folders, files, ext = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
for f in range(folders):
    folder = os.path.join(base, f"folder {f:04d}")
    os.makedirs(folder, exist_ok=True)
    for i in range(files):
        with open(os.path.join(folder, f"note {f:04d}-{i:03d}.{ext}"), "w") as out:
            out.write(f"# Note {f}-{i}\n\nSome text.\n")
open(os.path.join(base, ".complete"), "w").close()
PY
}
make_tree "$root/notes-10k" 100 100 md
make_tree "$root/files-100k" 1000 100 md
profile=$(mktemp -d /tmp/velk-bench-profile.XXXXXX)
trap 'rm -rf "$profile"' EXIT
export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" XDG_CACHE_HOME="$profile/cache" HOME="$profile/home"
export LANG=en_US.UTF-8 LANGUAGE=en_US NO_AT_BRIDGE=1
mkdir -p "$HOME"
# One run per folder and part: the test runner gives a run 120 s.
for run in notes-10k:all files-100k:open files-100k:scroll files-100k:peer; do
  folder=${run%%:*} part=${run##*:}
  script="$profile/file-tree-$folder-$part.js"
  { echo "const FOLDER = '$folder';"; [[ $part == all ]] || echo "const PART = '$part';"; cat bench/file-tree.js; } > "$script"
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$velk_test" --run-tests="$script" 2>&1 \
    | grep -E 'BENCH|FAIL|^ok|passed' | sed 's/^.*CONSOLE LOG //' || true
done
