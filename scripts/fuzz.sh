#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each for a
# fixed number of runs from a generated seed corpus. Exits non-zero when a
# target finds a crash, a leak or a sanitizer error. Skipped without clang.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi

# libFuzzer comes with clang's runtime; install it when it is missing.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe_dir/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe_dir/p.cpp" -o "$probe_dir/p" >/dev/null 2>&1; then
  source scripts/deps.sh
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1)
  quv_ensure_packages "libclang-rt-${version}-dev"
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUV_TESTS=OFF -DQUV_BENCH=OFF -DQUV_SANITIZE=OFF -DQUV_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
targets=(fuzz_zlib fuzz_bzip2 fuzz_ppm fuzz_blob_stream fuzz_metadata fuzz_sql fuzz_dbfile fuzz_cds fuzz_rtf)
cmake --build build/fuzz -j4 --target "${targets[@]}" fuzz_seeds

corpus=build/fuzz/corpus
rm -rf "$corpus"
build/fuzz/fuzz/fuzz_seeds "$corpus"

# Runs per target: about a minute and a half for all of them together. A single input
# that runs longer than its target's timeout (seconds) counts as a failure:
# for the damaged database files that is a walk without end.
declare -A timeouts=([fuzz_sql]=1 [fuzz_dbfile]=10)
declare -A runs=([fuzz_zlib]=8000 [fuzz_bzip2]=1500 [fuzz_ppm]=2500 [fuzz_blob_stream]=2000 [fuzz_metadata]=20000 [fuzz_sql]=30000 [fuzz_dbfile]=600 [fuzz_cds]=20000 [fuzz_rtf]=20000)
status=0
for t in "${targets[@]}"; do
  echo "== $t: ${runs[$t]} runs"
  if ! (cd build/fuzz && ./fuzz/"$t" -runs="${runs[$t]}" -max_len=8192 -seed=1 -timeout="${timeouts[$t]:-1200}" \
        -rss_limit_mb=2048 -print_final_stats=1 "corpus/$t" 2>"$t.log"); then
    echo "fuzz: $t found a problem (build/fuzz/$t.log):"
    tail -n 40 "build/fuzz/$t.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "build/fuzz/$t.log" || true
  fi
done
exit $status
