#!/usr/bin/env bash
# Writes chromakey's composite and the true composite the way the library writes its own
# movies (its conversion with each pixel's own luma and with the fitted luma, then x264 at
# the writer's settings) and scores them, so that a keyer's movie can be set against
# theirs with the writer's share taken out. One line per composite:
#   PLATE BG chromakey_own ROW chromakey_fitted ROW ceiling_own ROW ceiling_fitted ROW
# where ROW is the scorer's line. Usage (after score_all.sh has chosen the peers):
#   bench/quality/like_for_like.sh PLATES_DIR PLATE moving|still
set -euo pipefail
set -f
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$here/peers.sh"
plates=$1 plate=$2 bg=$3
dir=$plates/$plate
screen=green
case $plate in *_blue_*) screen=blue ;; esac
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$dir/plate.mov")
w=${size%x*} h=${size#*x}
setting=$(grep "^chromakey $screen " "$plates/peer_choice.txt" | cut -f1)
graph=$(peer_graph "$setting" "$(cat "$dir/eyedropper.txt")")
graph="${graph%,scale=out_color_matrix*},format=rgb24[v]"
bgInput=(-i "$dir/bg_moving.mkv")
[ "$bg" = still ] && bgInput=(-loop 1 -framerate 25 -i "$dir/bg_still.png")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# write NAME LUMA ffmpeg-input...: rgb24 frames through the library's conversion into x264
write() {
  local name=$1 luma=$2
  shift 2
  ffmpeg -nostdin -loglevel error "$@" -frames:v 100 -f rawvideo -pix_fmt rgb24 - |
    "$build/bench/quality/write_like_library" "$luma" "$w" "$h" |
    ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt yuv420p -s "${w}x$h" -r 25 -i - "${x264[@]}" \
      "$work/$name.mov"
  "$build/bench/quality/score" "$work/$name.mov" "$dir/truth_$bg.mkv" "$dir/alpha.mkv"
}
line="$plate $bg"
for luma in own fitted; do
  line+=" chromakey_$luma $(write ck_$luma $luma -i "$dir/plate.mov" "${bgInput[@]}" -filter_complex "$graph" -map "[v]")"
done
for luma in own fitted; do
  line+=" ceiling_$luma $(write ce_$luma $luma -i "$dir/truth_$bg.mkv")"
done
echo "$line"
