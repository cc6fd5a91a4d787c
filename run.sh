#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quv_ensure_packages "${QUV_BUILD_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUV_TESTS=OFF
cmake --build build/release

if [ -x build/release/quv2 ]; then
  exec build/release/quv2 "$@"
fi
echo "The program itself is not built yet. Built so far:"
find build/release -maxdepth 4 -name '*.a' -printf '  %f\n' | sort
