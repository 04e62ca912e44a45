#!/usr/bin/env bash
# Runs the encode benchmark: our writer and the ffmpeg command on the same 1080p frames
# in one run. Usage: bench/encode_vs_ffmpeg.sh [build directory]
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target bench_encode -j8 >/dev/null
"$build/bench/bench_encode" --benchmark_counters_tabular=true
