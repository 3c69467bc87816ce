#!/bin/sh
# Runs the tests that connect to the cloud-metadata address and resolve names through the
# system, inside network and mount namespaces of their own: only the loopback interface
# exists (with 169.254.169.254 added to it) and /etc/hosts names "public.example" as
# 127.0.0.1, so no traffic can leave the machine.
# Usage: tests/native/netns-test.sh path/to/velk_native_tests. Exits 77 (skipped) where user
# namespaces are not allowed.
set -eu
runner=$1
unshare -rnm true 2>/dev/null || { echo "network namespaces unavailable: skipped"; exit 77; }
exec unshare -rnm sh -c '
  ip link set lo up && ip addr add 169.254.169.254/32 dev lo || exit 1
  hosts=$(mktemp) && printf "127.0.0.1 localhost\n127.0.0.1 public.example\n" > "$hosts" &&
    mount --bind "$hosts" /etc/hosts || exit 1
  VELK_IN_TEST_NETNS=1 exec "$0" --gtest_filter="PluginHttpNamespace*"' "$runner"
