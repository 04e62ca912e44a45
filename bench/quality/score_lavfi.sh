#!/usr/bin/env bash
# Scores the plates of make_lavfi_plates.sh (every OUTDIR/lavfi_* folder) over their
# moving background and prints a markdown table: the ceiling, ffmpeg's chromakey with
# despill as sweep_peers.sh chose it on make_plate's tuning plates (CHOICE: that
# peer_choice.txt; the plates here are never tuned on, by either side), and
# vexa-composite with the clean-plate keyer and with the advanced key.
# Usage: bench/quality/score_lavfi.sh OUTDIR CHOICE
set -euo pipefail
set -f  # settings such as eye*1 are words, not patterns
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$here/peers.sh"
[ $# -eq 2 ] || { echo "usage: $0 OUTDIR CHOICE" >&2; exit 2; }
out=$1; choice=$2
score() { "$build/bench/quality/score" "$1" "$2/truth_moving.mkv" "$2/alpha.mkv"; }
field() { awk -v k="$1" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }'; }
echo "| plate | keyer | overall | clear | edge | opaque | flicker | of gap |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
set +f
dirs=("$out"/lavfi_*)
set -f
for dir in "${dirs[@]}"; do
  [ -f "$dir/ceiling_moving.mov" ] || continue
  screen=green blue=()
  case "$dir" in *_blue_*) screen=blue blue=(--blue) ;; esac
  setting=$(awk -v s="$screen" '$1 == "chromakey" && $2 == s' "$choice" | cut -f1)
  [ -n "$setting" ] || { echo "no chromakey setting for $screen in $choice" >&2; exit 1; }
  graph=$(peer_graph "$setting" "$(eyedropper "$dir/plate.mov")")
  ffmpeg -nostdin -y -loglevel error -i "$dir/plate.mov" -i "$dir/bg_moving.mkv" -filter_complex "$graph" \
    -map "[v]" "${x264[@]}" "$dir/chromakey.mov"
  for keyer in cleanplate advanced; do
    "$build/vexa-composite" -q -y "${blue[@]}" --keyer $keyer -o "$dir/$keyer.mov" "$dir/plate.mov" "$dir/bg_moving.mkv" >/dev/null
  done
  ceiling=$(score "$dir/ceiling_moving.mov" "$dir")
  peer=$(score "$dir/chromakey.mov" "$dir")
  c=$(field overall <<<"$ceiling"); k=$(field overall <<<"$peer")
  for keyer in ceiling chromakey cleanplate advanced; do
    case $keyer in ceiling) row=$ceiling ;; chromakey) row=$peer ;; *) row=$(score "$dir/$keyer.mov" "$dir") ;; esac
    awk -v p="$(basename "$dir")" -v n="$keyer" -v r="$row" -v c="$c" -v k="$k" 'BEGIN {
      split(r, f, " "); for (i = 1; i < length(f); i += 2) v[f[i]] = f[i + 1]
      printf "| %s | %s | %.2f | %.2f | %.2f | %.2f | %.3f | %.0f %% |\n", p, n, v["overall"], v["clear"], v["edge"],
        v["opaque"], v["flicker"], 100 * (v["overall"] - k) / (c - k) }'
  done
done
