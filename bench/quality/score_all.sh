#!/usr/bin/env bash
# Scores every keyer on every plate (bench/quality/README.md) and prints the table in
# markdown: one row per plate, background and keyer with PSNR overall and by region,
# flicker, and how much of the distance from ffmpeg's tuned chromakey to the ceiling the
# keyer covers ("of gap": 0 % = chromakey, 100 % = the ceiling). Then the mean of each
# keyer over the set. The second tuning set (--tune2) and the held-out set (--held-out)
# are shown apart.
#   ceiling    the true composite through the library's encoder settings
#   chromakey, colorkey, hsvkey   ffmpeg's keyers with despill, as sweep_peers.sh chose
#              them on the tuning plates (run first if PLATES_DIR has no choice yet)
#   simple, advanced, cleanplate  vexa-composite --keyer NAME with the host's defaults
#              (cleanplate shows "n/a" while the library has no such keyer)
# Composites and their rows stay in PLATES_DIR/<plate>/out/ for a look.
# Usage: bench/quality/score_all.sh [--tune2] [--tune3] [--held-out] [--layouts "N ..."] [--frames N]
#                                   [--keyers "NAME ..."] [--reuse "NAME ..."] PLATES_DIR [WxH ...]
#   --layouts    further layouts, seeds N (5 and up), each shown as a set of its own
#   --frames N   scores the first N frames only
#   --keyers     the columns (default: all of the above)
#   --reuse      takes these keyers' rows from an earlier run where they are newer than
#                the plate and the peers' choice (e.g. all but the keyer being tuned)
#   sizes default to 1280x720 1920x1080
#        (VEXA_QUALITY_JOBS runs that many at once, 3 unless set)
set -euo pipefail
set -f  # settings such as eye*1 are words, not patterns
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
host=$build/vexa-composite
source "$here/peers.sh"

# One composite and its score, run by xargs: prints the row's fields, tab-separated.
if [ "${1:-}" = --one ]; then
  read -r keyer dir bg frames <<<"$2"
  plates=$(dirname "$dir")
  screen=green
  case "$dir" in *_blue_*) screen=blue ;; esac
  mkdir -p "$dir/out"
  out=$dir/out/${keyer}_$bg.mov
  bgFile=$dir/bg_moving.mkv
  [ "$bg" = still ] && bgFile=$dir/bg_still.png
  blue=()
  [ "$screen" = blue ] && blue=(--blue)
  case "$keyer" in
    ceiling) out=$dir/ceiling_$bg.mov ;;
    chromakey | colorkey | hsvkey)
      setting=$(awk -v k="$keyer" -v s="$screen" '$1 == k && $2 == s' "$plates/peer_choice.txt" | cut -f1)
      [ -n "$setting" ] || { echo "no $keyer setting for $screen in $plates/peer_choice.txt" >&2; exit 1; }
      peer_composite "$setting" "$dir" "$bg" "$frames" "$out" ;;
    simple | advanced | cleanplate)
      "$host" -y "${blue[@]}" --keyer "$keyer" -o "$out" "$dir/plate.mov" "$bgFile" >/dev/null ;;
    *) echo "unknown keyer $keyer" >&2; exit 1 ;;
  esac
  line=$("$build/bench/quality/score" --frames "$frames" "$out" "$dir/truth_$bg.mkv" "$dir/alpha.mkv")
  IFS=_ read -r tag _ set <<<"$(basename "$dir")"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$tag" "$screen" "$bg" "$keyer" \
    $(awk '{ print $2, $4, $6, $8, $10 }' <<<"$line") | tee "$dir/out/${keyer}_${bg}_$frames.row"
  exit 0
fi

sets=(tune)
makeSets=()
frames=100
reuse=" "
keyers=(ceiling chromakey colorkey hsvkey simple advanced cleanplate)
while [ $# -gt 0 ]; do
  case "$1" in
    --held-out) sets+=(held); makeSets+=(--held-out); shift ;;
    --tune2) sets+=(tune2); makeSets+=(--tune2); shift ;;
    --tune3) sets+=(tune3); makeSets+=(--tune3); shift ;;
    --layouts)
      for n in $2; do sets+=("s$n"); done
      makeSets+=(--layouts "$2"); shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --keyers) read -r -a keyers <<<"$2"; shift 2 ;;
    --reuse) reuse=" $2 "; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--tune2] [--tune3] [--held-out] [--layouts \"N ...\"] [--frames N] [--keyers \"NAME ...\"] [--reuse \"NAME ...\"] PLATES_DIR [WxH ...]" >&2; exit 2; }
plates=$1; shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1280x720 1920x1080)
jobs=${VEXA_QUALITY_JOBS:-3}
bash "$here/make_plates.sh" "${makeSets[@]}" "$plates" "${sizes[@]}" >&2
needsPeers=0
for k in "${keyers[@]}"; do case $k in chromakey | colorkey | hsvkey) needsPeers=1 ;; esac; done
if [ $needsPeers = 1 ] && [ ! -s "$plates/peer_choice.txt" ]; then
  bash "$here/sweep_peers.sh" "$plates" >&2
fi

tag_of() { case "$1" in 1280x720) echo 720p ;; 1920x1080) echo 1080p ;; 3840x2160) echo 2160p ;; *) echo "$1" ;; esac; }
# The clean-plate keyer is scored where the library has it: a still of the first plate tells.
cleanplate=1
probe=$(mktemp --suffix=.png)
trap 'rm -f "$probe" "$results"' EXIT
first=$plates/$(tag_of "${sizes[0]}")_green_tune
"$host" -y --keyer cleanplate --still "$probe" "$first/plate.mov" "$first/bg_still.png" >/dev/null 2>&1 || cleanplate=0

results=$(mktemp)
# The peers' key colours, taken once per plate before the jobs share them.
for set in "${sets[@]}"; do
  for size in "${sizes[@]}"; do
    for screen in green blue; do
      d=$plates/$(tag_of "$size")_${screen}_$set
      [ -s "$d/eyedropper.txt" ] || eyedropper "$d/plate.mov" > "$d/eyedropper.txt"
    done
  done
done
for set in "${sets[@]}"; do
  for size in "${sizes[@]}"; do
    for screen in green blue; do
      for bg in moving still; do
        for keyer in "${keyers[@]}"; do
          if [ "$keyer" = cleanplate ] && [ $cleanplate = 0 ]; then
            printf '%s\t%s\t%s\t%s\tcleanplate\tn/a\tn/a\tn/a\tn/a\tn/a\n' "$set" "$(tag_of "$size")" "$screen" "$bg" >> "$results"
            continue
          fi
          d=$plates/$(tag_of "$size")_${screen}_$set
          row=$d/out/${keyer}_${bg}_$frames.row
          if [[ "$reuse" == *" $keyer "* ]] && [ -s "$row" ] && [ "$row" -nt "$d/plate.mov" ] &&
            { [ ! -f "$plates/peer_choice.txt" ] || [ "$row" -nt "$plates/peer_choice.txt" ]; }; then
            cat "$row" >> "$results"
            continue
          fi
          echo "$keyer $d $bg $frames"
        done
      done
    done
  done
done | grep -v '^$' | xargs -d '\n' -P "$jobs" -I{} bash "$here/score_all.sh" --one {} >> "$results"

# The table: rows in the order of the loops above, whatever order the jobs finished in.
order=" ${keyers[*]} "
awk -F'\t' -v order="$order" -v sets="${sets[*]}" '
  function pos(k) { return index(order, " " k " ") }
  { key = $1 SUBSEP $2 SUBSEP $3 SUBSEP $4
    if (!(key in seen)) { seen[key] = 1; rows[++n] = key }
    for (f = 6; f <= 10; ++f) v[key, $5, f] = $f
    keyerAt[pos($5)] = $5 }
  END {
    split(sets, setList, " ")
    for (s = 1; s in setList; ++s) {
      set = setList[s]
      title = set == "tune" ? "Tuning set (seed 1)" : (set == "tune2" ? "Second tuning set (seed 3)" : (set == "tune3" ? "Third tuning set (seed 4)" : (set ~ /^s[0-9]+$/ ? "Further layout (seed " substr(set, 2) ")" : "Held-out set (seed 2, scored only here)")))
      printf "\n### %s\n\n", title
      print "| plate | background | keyer | overall | clear | edge | opaque | flicker | of gap |"
      print "|---|---|---|---:|---:|---:|---:|---:|---:|"
      delete sum; delete cnt; delete gapMin
      for (r = 1; r <= n; ++r) {
        split(rows[r], k, SUBSEP)
        if (k[1] != set) continue
        peer = v[rows[r], "chromakey", 6]; top = v[rows[r], "ceiling", 6]
        for (p = 1; p <= length(order); ++p) {
          if (!(p in keyerAt)) continue
          name = keyerAt[p]
          if (!((rows[r], name, 6) in v)) continue
          gap = "-"
          if (peer != "" && top != "" && v[rows[r], name, 6] != "n/a" && top - peer > 0.01) {
            g = 100 * (v[rows[r], name, 6] - peer) / (top - peer); gap = sprintf("%.0f %%", g)
            if (!(name in gapMin) || g < gapMin[name]) gapMin[name] = g
          }
          printf "| %s %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", k[2], k[3], k[4], name,
            v[rows[r], name, 6], v[rows[r], name, 7], v[rows[r], name, 8], v[rows[r], name, 9], v[rows[r], name, 10], gap
          if (v[rows[r], name, 6] != "n/a") {
            for (f = 6; f <= 10; ++f) sum[name, f] += v[rows[r], name, f]
            cnt[name]++
          }
        }
      }
      printf "\nMeans over the %s set (dB, and the smallest share of the gap on any of its plates):\n\n", set == "tune" ? "tuning" : (set == "tune2" ? "second tuning" : (set == "tune3" ? "third tuning" : (set ~ /^s[0-9]+$/ ? "seed " substr(set, 2) : "held-out")))
      print "| keyer | overall | clear | edge | opaque | flicker | least of gap |"
      print "|---|---:|---:|---:|---:|---:|---:|"
      for (p = 1; p <= length(order); ++p) {
        if (!(p in keyerAt)) continue
        name = keyerAt[p]
        if (!(name in cnt)) { printf "| %s | n/a | n/a | n/a | n/a | n/a | - |\n", name; continue }
        printf "| %s | %.2f | %.2f | %.2f | %.2f | %.3f | %s |\n", name, sum[name, 6] / cnt[name], sum[name, 7] / cnt[name],
          sum[name, 8] / cnt[name], sum[name, 9] / cnt[name], sum[name, 10] / cnt[name],
          (name in gapMin) ? sprintf("%.0f %%", gapMin[name]) : "-"
      }
    }
  }' "$results"
