#!/usr/bin/env bash
# Fuzzes the LAN share's path rules and cookie parser with libFuzzer (Debian's clang):
#   bench/fuzz-lan.sh [seconds]   (default 60). Not part of the default test run.
# Any crash, sanitizer report or path outside the shared folder stops it with a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build/fuzz-lan
mkdir -p "$out/corpus"
clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -include bench/fuzz/expected_shim.h -Isrc \
  bench/fuzz/lan_share_fuzz.cpp src/lan_share/share_paths.cpp src/lan_share/request_rules.cpp \
  src/files/file_rules.cpp -o "$out/lan_share_fuzz"
for seed in $'\x01notes\\a.md' $'\x01./notes//a.md' $'\x02out/x.md' $'\x00a=1; velk_lan = abc ; b=2' \
            $'\x01notes/deep/up/out/secret.md' $'\x02chain.md' $'\x01%2e%2e/x' $'\x02dangling-in.md'; do
  printf '%s' "$seed" > "$out/corpus/$(printf '%s' "$seed" | sha1sum | cut -c1-12)"
done
"$out/lan_share_fuzz" -max_total_time="$seconds" -max_len=256 -timeout=5 "$out/corpus"
