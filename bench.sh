#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (all, or those matching $1).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quv_ensure_packages "${QUV_BUILD_PACKAGES[@]}" "${QUV_BENCH_PACKAGES[@]}"

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUV_TESTS=OFF -DQUV_BENCH=ON
cmake --build build/bench
for b in build/bench/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  if [ $# -gt 0 ]; then "$b" --benchmark_filter="$1"; else "$b"; fi
done
