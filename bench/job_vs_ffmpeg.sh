#!/usr/bin/env bash
# Times whole jobs (1080p unless VEXA_BENCH_SIZE says otherwise, e.g. 3840x2160, of
# VEXA_BENCH_FRAMES frames, 100 unless set) side by side in one run, alternating, so
# that a shared and noisy machine treats every command alike:
#   FLOOR  ffmpeg decoding the plate and encoding it with libx264 at the job's settings
#   PEER   ffmpeg keying it by hand (chromakey, despill, overlay on the looping background)
#   OURS   vexa-composite with the simple key, the advanced key, the advanced key with
#          fine alpha, and the clean-plate keyer (--keyer cleanplate)
#   FLOOR_comp  ffmpeg decoding the simple key's own composite and encoding it the same
#          way: the floor for a picture as hard to encode as the job's output (a flat
#          screen costs the encoder less than a composite over a moving background)
# and prints medians, frames per second, peak resident memory and the ratios.
# VEXA_BENCH_CPUS (a taskset list such as 0-3) runs every command on those cores only,
# as on a smaller machine: ffmpeg and the library both size their threads from it.
# Usage: bench/job_vs_ffmpeg.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-3}
host=$build/vexa-composite
media=${VEXA_BENCH_MEDIA:-/tmp/vexa_bench_media}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$media"
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }

# The encoder settings that the writer's "normal quality" maps to (preset, crf, key
# frame interval, B-frames).
x264=(-c:v libx264 -preset veryfast -crf 18 -g 30 -bf 3 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709)

size=${VEXA_BENCH_SIZE:-1920x1080}
frames=${VEXA_BENCH_FRAMES:-100}
case "$size" in 1920x1080) tag=1080p ;; *) tag=$size ;; esac
[ "$frames" = 100 ] || tag=${tag}_$frames
plate=$media/plate_$tag.mov
# 4:2:0 like the plate and like most movies (an earlier background, 4:4:4 by ffmpeg's
# default for an RGB source, cost twice as much to decode).
bg=$media/background_${tag}_yuv420p.mov
seconds=$(awk -v f="$frames" 'BEGIN { print f / 25 }')
if [ ! -f "$plate" ]; then
  echo "making the $size plate ($frames frames)..."
  # The subject's disc, its path and its soft edge scale with the width (s = W / 1920).
  ff -f lavfi -i "color=c=black:s=$size:r=25:d=$seconds,format=rgb24,geq=r='45+10*Y/H':g='165+25*sin(X/(630*W/1920))':b='60+8*X/W'" \
     -f lavfi -i "testsrc2=s=$size:r=25:d=$seconds,format=rgba,geq=r='r(X,Y)*0.6+90':g='g(X,Y)*0.3+40':b='b(X,Y)*0.4+40':a='255*clip((300*W/1920-hypot(X-(W/2+400*W/1920*sin(T*2)),(Y-560*W/1920)*1.15))/(30*W/1920)+0.5,0,1)'" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
     -filter_complex "[0][1]overlay=format=auto,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[v];[2]aformat=channel_layouts=stereo[a]" \
     -map "[v]" -map "[a]" -frames:v "$frames" -c:v libx264 -preset fast -crf 16 -c:a pcm_s16le "$plate"
fi
if [ ! -f "$bg" ]; then
  echo "making the $size background (40 frames, looping)..."
  ff -f lavfi -i "gradients=s=$size:r=25:d=1.6:speed=0.03" \
     -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
     -frames:v 40 -c:v libx264 -preset fast -crf 20 "$bg"
fi

floor_cmd=(ffmpeg -nostdin -y -loglevel error -i "$plate" "${x264[@]}" -c:a pcm_s16le "$work/floor.mov")
peer_cmd=(ffmpeg -nostdin -y -loglevel error -i "$plate" -stream_loop -1 -i "$bg"
  -filter_complex "[0:v]format=yuva444p,chromakey=0x2db440:0.12:0.08,despill=type=green[k];[1:v][k]overlay=shortest=1:format=auto,format=yuv420p[v]"
  -map "[v]" -map 0:a "${x264[@]}" -c:a pcm_s16le "$work/peer.mov")
simple_cmd=("$host" -y --simple -o "$work/simple.mov" "$plate" "$bg")
advanced_cmd=("$host" -y --keyer advanced -o "$work/advanced.mov" "$plate" "$bg")
fine_cmd=("$host" -y --fine -o "$work/fine.mov" "$plate" "$bg")
cleanplate_cmd=("$host" -y --keyer cleanplate -o "$work/cleanplate.mov" "$plate" "$bg")
comp_floor_cmd=(ffmpeg -nostdin -y -loglevel error -i "$work/simple.mov" "${x264[@]}" -c:a pcm_s16le "$work/comp_floor.mov")

names=(FLOOR FLOOR_comp PEER OURS_simple OURS_advanced OURS_fine OURS_cleanplate)
declare -A times rss
pin=()
cores=$(nproc)
if [ -n "${VEXA_BENCH_CPUS:-}" ]; then
  pin=(taskset -c "$VEXA_BENCH_CPUS")
  cores=$("${pin[@]}" nproc)
fi
measure() {  # measure NAME CMD...
  local name=$1; shift
  if ! "${pin[@]}" /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr"; then
    echo "$name failed:"; tail -5 "$work/stderr"; exit 1
  fi
  read -r seconds kib < "$work/time"
  times[$name]="${times[$name]:-} $seconds"
  rss[$name]="${rss[$name]:-} $kib"
}
for ((r = 1; r <= rounds; r++)); do
  echo "round $r/$rounds"
  measure FLOOR "${floor_cmd[@]}"
  measure PEER "${peer_cmd[@]}"
  measure OURS_simple "${simple_cmd[@]}"
  measure FLOOR_comp "${comp_floor_cmd[@]}"
  measure OURS_advanced "${advanced_cmd[@]}"
  measure OURS_fine "${fine_cmd[@]}"
  measure OURS_cleanplate "${cleanplate_cmd[@]}"
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
floor_t=$(echo "${times[FLOOR]}" | median)
peer_t=$(echo "${times[PEER]}" | median)
peer_m=$(echo "${rss[PEER]}" | median)
echo
echo "$size, $frames frames, $cores cores, median of $rounds"
printf "| %-14s | %8s | %7s | %9s | %8s | %8s | %9s |\n" job "wall s" fps "peak MiB" "/FLOOR" "/PEER" "mem/PEER"
printf "|%s|\n" "----------------|----------|---------|-----------|----------|----------|-----------"
for n in "${names[@]}"; do
  t=$(echo "${times[$n]}" | median)
  m=$(echo "${rss[$n]}" | median)
  awk -v n="$n" -v t="$t" -v m="$m" -v fr="$frames" -v f="$floor_t" -v p="$peer_t" -v pm="$peer_m" 'BEGIN {
    printf "| %-14s | %8.2f | %7.1f | %9.0f | %8.2f | %8.2f | %9.2f |\n", n, t, fr / t, m / 1024, t / f, t / p, m / pm }'
done
comp_t=$(echo "${times[FLOOR_comp]}" | median)
for n in OURS_simple OURS_advanced OURS_fine OURS_cleanplate; do
  t=$(echo "${times[$n]}" | median)
  awk -v n="$n" -v t="$t" -v c="$comp_t" 'BEGIN { printf "%s / FLOOR_comp: %.2f\n", n, t / c }'
done
