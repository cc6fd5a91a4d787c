#!/usr/bin/env bash
# Installs what is missing, checks that every include points down the
# layers, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them all, then the short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quv_ensure_packages "${QUV_BUILD_PACKAGES[@]}" "${QUV_TEST_PACKAGES[@]}"

scripts/check_includes.sh

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON -DQUV_TESTS=ON
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j"$(nproc)"

# Short fuzzing runs of the decoders, when clang is there to build them.
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi
