#!/usr/bin/env bash
# The scorer on a 320 x 180 plate of 3 frames: the truth scores as perfect everywhere with
# no flicker; the bare background (no subject) is perfect only where the truth is clear;
# grain that changes every frame shows as flicker; a composite shorter than its truth
# is refused. The library's conversion as a filter (write_like_library) gives the truth,
# written losslessly, a better score with the fitted luma than with each pixel's own.
# Usage: smoke_test.sh MAKE_PLATE SCORE WRITE_LIKE_LIBRARY
set -euo pipefail
make_plate=$1
score=$2
write_like=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }

"$make_plate" --size 320x180 --screen green --seed 1 --frames 3 "$work"
field() { awk -v k="$1" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }' <<<"$2"; }
fail() { echo "FAIL: $*"; exit 1; }
check() {  # check NAME VALUE OP LIMIT
  awk -v v="$2" -v l="$4" "BEGIN { exit !(v $3 l) }" || fail "$1 is $2, expected $3 $4"
}

perfect=$("$score" "$work/truth_still.mkv" "$work/truth_still.mkv" "$work/alpha.mkv")
echo "truth:      $perfect"
[ "$perfect" = "overall 99.99 clear 99.99 edge 99.99 opaque 99.99 flicker 0.000 frames 3" ] ||
  fail "the truth against itself"

ff -loop 1 -i "$work/bg_still.png" -frames:v 3 -c:v ffv1 -pix_fmt gbrp "$work/bare.mkv"
bare=$("$score" "$work/bare.mkv" "$work/truth_still.mkv" "$work/alpha.mkv")
echo "background: $bare"
check "bare clear" "$(field clear "$bare")" ">" 40
check "bare opaque" "$(field opaque "$bare")" "<" 20
check "bare edge" "$(field edge "$bare")" "<" "$(field clear "$bare")"
check "bare overall" "$(field overall "$bare")" "<" 30
check "bare flicker" "$(field flicker "$bare")" "==" 0

ff -i "$work/truth_still.mkv" -vf noise=alls=12:allf=t -c:v ffv1 -pix_fmt gbrp "$work/grain.mkv"
grain=$("$score" "$work/grain.mkv" "$work/truth_still.mkv" "$work/alpha.mkv")
echo "grain:      $grain"
check "grain overall" "$(field overall "$grain")" "<" 40
check "grain overall" "$(field overall "$grain")" ">" 20
check "grain flicker" "$(field flicker "$grain")" ">" 2

ff -i "$work/truth_still.mkv" -frames:v 2 -c:v ffv1 -pix_fmt gbrp "$work/short.mkv"
if "$score" "$work/short.mkv" "$work/truth_still.mkv" "$work/alpha.mkv" 2>/dev/null; then
  fail "a composite shorter than its truth was scored"
fi
short=$("$score" --frames 2 "$work/short.mkv" "$work/truth_still.mkv" "$work/alpha.mkv")
[ "$(field frames "$short")" = 2 ] || fail "--frames 2 scored $(field frames "$short") frames"
for luma in own fitted; do
  ff -i "$work/truth_still.mkv" -f rawvideo -pix_fmt rgb24 - | "$write_like" "$luma" 320 180 |
    ff -f rawvideo -pix_fmt yuv420p -s 320x180 -r 25 -i - -c:v libx264 -qp 0 -colorspace bt709 \
      -color_primaries bt709 -color_trc bt709 -color_range tv "$work/written_$luma.mov"
done
own=$("$score" "$work/written_own.mov" "$work/truth_still.mkv" "$work/alpha.mkv")
fitted=$("$score" "$work/written_fitted.mov" "$work/truth_still.mkv" "$work/alpha.mkv")
echo "own luma:   $own"
echo "fitted:     $fitted"
check "own luma overall" "$(field overall "$own")" ">" 30
check "fitted luma overall" "$(field overall "$fitted")" ">" "$(field overall "$own")"
if "$write_like" sharp 320 180 </dev/null 2>/dev/null; then fail "write_like_library took 'sharp'"; fi
echo "scorer smoke test passed"
