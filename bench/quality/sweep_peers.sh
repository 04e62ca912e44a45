#!/usr/bin/env bash
# Chooses the settings of ffmpeg's keyers (peers.sh) by a sweep on the TUNING plates only
# (720p, green and blue, the still background, the first FRAMES frames), so that the
# held-out set is keyed with settings chosen without it. For each keyer, by the overall
# PSNR: the key colour rule and the similarity at a middle blend, then the blend with
# the similarity's neighbours, then despill's mix and expand. Writes PLATES_DIR/peer_choice.txt,
# one setting a line, and the sweep's every figure to PLATES_DIR/peer_sweep.txt.
# Usage: bench/quality/sweep_peers.sh PLATES_DIR
#        (VEXA_QUALITY_JOBS runs that many at once, 5 unless set; FRAMES 12 unless set)
set -euo pipefail
set -f  # settings such as eye*1 are words, not patterns
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$here/peers.sh"

# One evaluation, run by xargs: prints "PSNR<TAB>SETTING".
if [ "${1:-}" = --one ]; then
  setting=$2 dir=$3 frames=$4
  out=$(mktemp --suffix=.mov)
  trap 'rm -f "$out"' EXIT
  peer_composite "$setting" "$dir" still "$frames" "$out"
  line=$("$build/bench/quality/score" --frames "$frames" "$out" "$dir/truth_still.mkv" "$dir/alpha.mkv")
  printf '%s\t%s\n' "$(awk '{ print $2 }' <<<"$line")" "$setting"
  exit 0
fi

[ $# -eq 1 ] || { echo "usage: $0 PLATES_DIR" >&2; exit 2; }
plates=$1
frames=${FRAMES:-12}
jobs=${VEXA_QUALITY_JOBS:-5}
bash "$here/make_plates.sh" "$plates" 1280x720

# sweep DIR < settings: every setting's figure into the log; prints the best line.
sweep() {
  local dir=$1
  xargs -d '\n' -P "$jobs" -I{} bash "$here/sweep_peers.sh" --one {} "$dir" "$frames" |
    tee -a "$plates/peer_sweep.txt" | sort -t$'\t' -k1,1 -g -r | head -1
}

: > "$plates/peer_sweep.txt"
choice=$(mktemp)
trap 'rm -f "$choice"' EXIT
for screen in green blue; do
  dir=$plates/720p_${screen}_tune
  [ -s "$dir/eyedropper.txt" ] || eyedropper "$dir/plate.mov" > "$dir/eyedropper.txt"
  for kind in chromakey colorkey hsvkey; do
    case $kind in
      chromakey) colours="match eye*1"; sims="0.015 0.025 0.04 0.06 0.09 0.13" ;;
      colorkey) colours="eye*1"; sims="0.06 0.10 0.15 0.22 0.30 0.40" ;;
      hsvkey) colours="hsv*0.8 hsv*1 hsv*1.25"; sims="0.04 0.07 0.11 0.16 0.23 0.32" ;;
    esac
    # 1: colour and similarity at a middle blend; 2: blend and the similarity's
    # neighbours; 3: despill's mix and expand.
    best=$(for c in $colours; do for s in $sims; do echo "$kind $screen $c $s 0.05 0.5 0"; done; done | sweep "$dir")
    read -r _ _ c s _ _ _ <<<"$(cut -f2 <<<"$best")"
    best=$( (cut -f2 <<<"$best"; for s2 in $(awk -v s="$s" 'BEGIN { print s * 0.75, s, s * 1.3 }'); do
      for b in 0.01 0.03 0.09 0.15; do echo "$kind $screen $c $s2 $b 0.5 0"; done; done) | sweep "$dir")
    read -r _ _ c s b _ _ <<<"$(cut -f2 <<<"$best")"
    best=$( (cut -f2 <<<"$best"; for me in "0.25 0" "0.75 0" "1.0 0" "0.5 0.3"; do
      echo "$kind $screen $c $s $b $me"; done) | sweep "$dir")
    echo "$best"
    printf '%s\t# overall %s dB, 720p %s tuning plate, still background, %s frames\n' \
      "$(cut -f2 <<<"$best")" "$(cut -f1 <<<"$best")" "$screen" "$frames" >> "$choice"
  done
done
{
  echo "# KIND SCREEN COLOUR SIMILARITY BLEND MIX EXPAND (bench/quality/peers.sh), chosen by sweep_peers.sh"
  cat "$choice"
} > "$plates/peer_choice.txt"
echo "wrote $plates/peer_choice.txt"
