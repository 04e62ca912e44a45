#!/usr/bin/env bash
# Makes the keying-quality plates (bench/quality/README.md) into OUTDIR, one folder per
# plate, each remade only when the generator's source or the plate's settings changed:
#   OUTDIR/<size>_<screen>_tune   seed 1, for tuning
#   OUTDIR/<size>_<screen>_held   seed 2, the HELD-OUT set: never look at it or score it
#                                 while tuning; made only with --held-out
#   OUTDIR/<size>_<screen>_tune2  seed 3, a second tuning set (made with --tune2), so that
#                                 a choice is checked on two layouts before the held-out set
#   OUTDIR/<size>_<screen>_tune3  seed 4, a third tuning set (made with --tune3), made
#                                 after the held-out set had been scored once, to study
#                                 the plates that set showed weakest without it
#   OUTDIR/<size>_<screen>_s<N>   seed N, further layouts (made with --layouts "N ..."),
#                                 to see how a choice carries to layouts it was not
#                                 made on; once looked at, they are tuning plates too
# Each folder holds plate.mov, alpha.mkv, bg_moving.mkv, bg_still.png, truth_moving.mkv,
# truth_still.mkv and the ceiling (the truth through the library's encoder settings):
# ceiling_moving.mov, ceiling_still.mov.
# Usage: bench/quality/make_plates.sh [--held-out] [--tune2] [--tune3] [--layouts "N ..."] [--frames N] OUTDIR [WxH ...]
#        (sizes default to 1280x720 1920x1080; BUILD_DIR defaults to build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
generator=$build/bench/quality/make_plate
sets=(tune)
frames=100
while [ $# -gt 0 ]; do
  case "$1" in
    --held-out) sets+=(held); shift ;;
    --tune2) sets+=(tune2); shift ;;
    --tune3) sets+=(tune3); shift ;;
    --layouts)
      for n in $2; do
        [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -ge 5 ] || { echo "$0: --layouts takes seeds of 5 and up (1 to 4 are the named sets)" >&2; exit 2; }
        sets+=("s$n")
      done
      shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--held-out] [--tune2] [--tune3] [--layouts \"N ...\"] [--frames N] OUTDIR [WxH ...]" >&2; exit 2; }
out=$1; shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1280x720 1920x1080)
[ -x "$generator" ] || { echo "$0: $generator is not built (cmake --build build --target make_plate)" >&2; exit 1; }

# The library writer's settings at its normal quality, from RGB through BT.709 video range.
x264=(-vf scale=out_color_matrix=bt709:out_range=tv -c:v libx264 -preset veryfast -crf 18 -g 30 -bf 3
  -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv)
# A plate is remade when what draws it or what encodes its ceiling changes.
source_sum=$( (cat "$root/bench/quality/make_plate.cpp"; echo "${x264[*]}") | md5sum | cut -d' ' -f1)

seed_of() { case "$1" in tune) echo 1 ;; held) echo 2 ;; tune2) echo 3 ;; tune3) echo 4 ;; s*) echo "${1#s}" ;; esac; }
tag_of() {
  case "$1" in 1280x720) echo 720p ;; 1920x1080) echo 1080p ;; 3840x2160) echo 2160p ;; *) echo "$1" ;; esac
}

mkdir -p "$out"
# One maker at a time per OUTDIR: two would write the same files.
exec 9>"$out/.lock"
flock 9
for size in "${sizes[@]}"; do
  for screen in green blue; do
    for set in "${sets[@]}"; do
      dir=$out/$(tag_of "$size")_${screen}_$set
      [ "$frames" = 100 ] || dir=${dir}_$frames
      stamp="$source_sum $size $screen $(seed_of "$set") $frames"
      if [ -f "$dir/.made" ] && [ "$(cat "$dir/.made")" = "$stamp" ]; then continue; fi
      echo "making $dir ..."
      rm -rf "$dir"
      mkdir -p "$dir"
      "$generator" --size "$size" --screen "$screen" --seed "$(seed_of "$set")" --frames "$frames" "$dir"
      for bg in moving still; do
        ffmpeg -nostdin -y -loglevel error -i "$dir/truth_$bg.mkv" "${x264[@]}" "$dir/ceiling_$bg.mov"
      done
      echo "$stamp" > "$dir/.made"
    done
  done
done
