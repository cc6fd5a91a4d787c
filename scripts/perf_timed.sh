#!/bin/bash
# Runs perf on the timed part of a benchmark only (the part between
# QUV_COUNT_ON and QUV_COUNT_OFF, bench/CallgrindCount.h):
#   scripts/perf_timed.sh stat -e task-clock,page-faults -- build/bench/bench/blob_bench --benchmark_filter=Ours/BlobWrite
#   scripts/perf_timed.sh record -g -o ours.data -- build/bench/bench/blob_bench --benchmark_filter=Ours/BlobWrite
# Everything before "--" goes to perf; perf starts with its events off and
# the benchmark switches them on and off through two pipes.
set -euo pipefail
if [ $# -lt 3 ]; then
  sed -n '2,8p' "$0"
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/ctl" "$work/ack"
exec {ctl}<>"$work/ctl"
exec {ack}<>"$work/ack"
args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  args+=("$1")
  shift
done
shift
perf "${args[@]}" -D -1 --control "fd:$ctl,$ack" -- env QUV_PERF_CTL_FD=$ctl QUV_PERF_ACK_FD=$ack "$@"
