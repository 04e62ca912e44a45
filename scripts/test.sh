#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: once in an optimised build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer. Preview tests run on a virtual
# X display. Exits non-zero when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && xvfb-run -a -s "-screen 0 1600x1200x24" \
      ctest --output-on-failure -j"$jobs" --timeout 600)
}

echo "=== optimised build ==="
run_suite build
echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build ==="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-asan -DVEXA_SANITIZE=ON -DVEXA_BUILD_BENCH=OFF
echo "=== fuzzing, ${VEXA_FUZZ_SECONDS:-20} s per target ==="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVEXA_FUZZ=ON -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_movie fuzz_firstFrame
[ -d build-fuzz/seeds ] || bash fuzz/make_corpus.sh build-fuzz/seeds >/dev/null
# fuzz/regressions holds inputs that once made a fuzzer fail; both read them every run.
# A failing input is written into build-fuzz/ (crash-*, leak-*, oom-*, timeout-*).
for target in fuzz_movie fuzz_firstFrame; do
  mkdir -p "build-fuzz/corpus_$target"
  log="build-fuzz/$target.log"
  if ! build-fuzz/fuzz/$target -max_total_time="${VEXA_FUZZ_SECONDS:-20}" -rss_limit_mb=3000 -timeout=20 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/ "build-fuzz/corpus_$target" build-fuzz/seeds \
    fuzz/regressions >"$log" 2>&1; then
    tail -40 "$log"
    echo "*** $target failed (its log: $log)"
    exit 1
  fi
  tail -3 "$log"
done
echo "=== all tests passed ==="
