#!/bin/sh
# Runs the keyring tests against a private session bus with an unlocked gnome-keyring.
# Usage: tests/native/keyring-test.sh [path/to/velk_native_tests]   (from the source root)
set -eu
runner=${1:-build/tests/native/velk_native_tests}
exec dbus-run-session -- sh -c \
  'export XDG_DATA_HOME=$(mktemp -d /tmp/velk-keyring.XXXXXX); export $(printf pw | gnome-keyring-daemon --replace --unlock --components=secrets | xargs); exec "$@"' \
  -- "$runner" --gtest_filter="Secrets*"
