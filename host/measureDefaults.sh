#!/usr/bin/env bash
# Measures how well settings of vexa-composite key the bundled samples: composites the
# green and blue plates over the background and compares them with the true composites
# (PSNR in dB, higher is better). Usage:
#   host/measureDefaults.sh BUILD_DIR [extra options...]   one full job per plate
#   STILL=1 host/measureDefaults.sh BUILD_DIR [options...]  first frame only (fast)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd); shift
work=${MEASURE_DIR:-/tmp/vexa-measure}
# Made again when the script that makes them is newer than the ones kept.
if [ ! -f "$work/green_truth.mov" ] || [ "$root/scripts/make_samples.sh" -nt "$work/green_truth.mov" ]; then
  bash "$root/scripts/make_samples.sh" "$work" --truth >/dev/null
fi
psnr() {  # psnr A B -> average PSNR over the frames both have
  ffmpeg -nostdin -loglevel info -i "$1" -i "$2" \
    -lavfi "[0]format=rgb24[a];[1]format=rgb24[b];[a][b]psnr=shortest=1" -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
for screen in green blue; do
  flag=""; [ "$screen" = blue ] && flag="--blue"
  if [ "${STILL:-0}" = 1 ]; then
    "$build/vexa-composite" -y $flag "$@" --still "$work/$screen.png" \
      "$work/${screen}_fg.mov" "$work/background.mov" >/dev/null
    ffmpeg -nostdin -y -loglevel error -i "$work/${screen}_truth.mov" -frames:v 1 "$work/${screen}_truth.png"
    echo "$screen $* : $(psnr "$work/$screen.png" "$work/${screen}_truth.png") dB (first frame)"
  else
    "$build/vexa-composite" -y $flag "$@" -o "$work/$screen.mov" \
      "$work/${screen}_fg.mov" "$work/background.mov" >/dev/null
    echo "$screen $* : $(psnr "$work/$screen.mov" "$work/${screen}_truth.mov") dB"
  fi
done
