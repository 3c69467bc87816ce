#!/usr/bin/env bash
# Start-up of Velk against Debian's desktop Markdown and note editors (gnome-text-editor,
# ghostwriter, apostrophe, zim) on a private Xvfb; see bench/startup-peers.mjs for what is
# measured. Installs the peers and the screen-grab tools from Debian when they are missing.
# Usage: bench/startup-peers.sh [rounds=7] [rounds with the 5 MB note=3]
#   BENCH_ONLY=velk,velk-workspace,zim  runs only those rows (velk-workspace: the restored
#   10,000-note workspace); VELK_BIN=path times another build of velk.
set -euo pipefail
cd "$(dirname "$0")/.."
# The test program (test hooks compiled in); VELK_TEST_BIN names another.
velk_test=${VELK_TEST_BIN:-$PWD/build/velk-test}
need=()
for pair in gnome-text-editor:gnome-text-editor ghostwriter:ghostwriter apostrophe:apostrophe zim:zim \
            xwd:x11-apps xwininfo:x11-utils Xvfb:xvfb dbus-daemon:dbus xvfb-run:xvfb; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
# apostrophe imports chardet, which its package only recommends.
python3 -c 'import chardet' 2>/dev/null || need+=(python3-chardet)
if ((${#need[@]})); then
  sudo=""; [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi
[[ -x $velk_test ]] || scripts/build
exec node bench/startup-peers.mjs "$@"
