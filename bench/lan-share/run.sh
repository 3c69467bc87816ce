#!/usr/bin/env bash
# LAN share throughput: wrk -t4 -c16 -d10s on GET /api/session with a device cookie, beside
# a bare cpp-httplib ping server with TCP_NODELAY, in one run. Goal: the share keeps at least
# 40,000 req/s with p99 under 10 ms; the ping server shows what this machine allows. Then both
# again while 100 connections from ten other hosts send their heads one byte every 2 s: the
# share keeps serving, the bare server's workers are all held by the slow peers.
#   bench/lan-share/run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)" >&2; exit 1; }
cmake --build build --target lan_share_bench_servers >/dev/null
coproc SERVERS { ${LAN_BENCH_SERVERS:-build/bench/lan_share_bench_servers} 127.0.0.90 127.0.0.91; }
read -r _ share_port cookie <&"${SERVERS[0]}"
read -r _ ping_port <&"${SERVERS[0]}"
trap 'exec {SERVERS[1]}>&-; wait' EXIT

measure() {  # name url [header]
  local out
  if [[ $# -gt 2 ]]; then out=$(wrk -t4 -c16 -d"${seconds}s" --latency -H "$3" "$2"); else
    out=$(wrk -t4 -c16 -d"${seconds}s" --latency "$2"); fi
  local rps p99
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  rps=${rps:-0}
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  printf '%-28s %12s req/s   p99 %s\n' "$1" "$rps" "$p99"
  echo "$rps" > "build/lan-share-bench-$1.txt"
}
measure ping "http://127.0.0.91:${ping_port}/ping"
measure share-session "http://127.0.0.90:${share_port}/api/session" "Cookie: velk_lan=${cookie}"
share=$(cat build/lan-share-bench-share-session.txt); peer=$(cat build/lan-share-bench-ping.txt)
awk -v s="$share" -v p="$peer" 'BEGIN {
  printf "share / bare ping: %.2f   goal: >= 40000 req/s -> %s\n", s / p, (s >= 40000 ? "met" : "NOT met") }'
echo attack >&"${SERVERS[1]}"
read -r _ <&"${SERVERS[0]}"
sleep 1
measure ping-attacked "http://127.0.0.91:${ping_port}/ping"
measure share-session-attacked "http://127.0.0.90:${share_port}/api/session" "Cookie: velk_lan=${cookie}"
echo calm >&"${SERVERS[1]}"
read -r _ <&"${SERVERS[0]}"
attacked=$(cat build/lan-share-bench-share-session-attacked.txt)
awk -v a="$attacked" -v s="$share" 'BEGIN {
  printf "share under slow peers / share alone: %.2f\n", (s > 0 ? a / s : 0) }'
