#!/usr/bin/env bash
# Renders every window of the program to a PNG file in build/screens/, so
# that anyone can look at them without starting the program. Builds the
# renderer in the test build (build/test) and runs it on the offscreen
# platform.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
quv_ensure_packages "${QUV_BUILD_PACKAGES[@]}" "${QUV_TEST_PACKAGES[@]}"

build=build/test
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON -DQUV_TESTS=ON
fi
cmake --build "$build" --target quv_screens -j"${QUV_JOBS:-$(nproc)}"

out=build/screens
rm -rf "$out"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/tests/screens/quv_screens" "$out"
