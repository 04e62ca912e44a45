#!/usr/bin/env bash
# make_lavfi_plates.sh and score_lavfi.sh on a 192 x 108 plate: every file is made, the
# truth alpha has clear, partial and opaque pixels, the truth scores as perfect against
# itself, and the table has the ceiling at 100 % of the gap and a row for each keyer;
# a malformed plate name is refused.
# Usage: lavfi_smoke_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$here/make_lavfi_plates.sh" "$work" 192x108:blue:2 >/dev/null
dir=$work/lavfi_192x108_blue_2
for f in plate.mov alpha.mkv bg_moving.mkv truth_moving.mkv ceiling_moving.mov; do
  [ -s "$dir/$f" ] || fail "$f was not made"
done
ffmpeg -nostdin -loglevel error -i "$dir/alpha.mkv" -vframes 1 -f rawvideo -pix_fmt gray - |
  od -An -v -tu1 | tr -s ' ' '\n' | awk 'NF { if ($1 < 5) c++; else if ($1 > 250) o++; else p++ }
    END { if (!(c > 0 && p > 0 && o > 0)) { print "alpha: clear " c ", partial " p ", opaque " o; exit 1 } }' ||
  fail "the truth alpha lacks a region"
perfect=$("$build/bench/quality/score" "$dir/truth_moving.mkv" "$dir/truth_moving.mkv" "$dir/alpha.mkv")
[ "$perfect" = "overall 99.99 clear 99.99 edge 99.99 opaque 99.99 flicker 0.000 frames 50" ] ||
  fail "the truth against itself: $perfect"

printf 'chromakey green match 0.045 0.09 0.25 0\nchromakey blue match 0.06 0.05 0.25 0\n' >"$work/choice.txt"
table=$(BUILD_DIR=$build "$here/score_lavfi.sh" "$work" "$work/choice.txt")
echo "$table"
grep -q '^| lavfi_192x108_blue_2 | ceiling | .* | 100 % |$' <<<"$table" || fail "no ceiling row at 100 %"
for keyer in chromakey cleanplate advanced; do
  grep -q "^| lavfi_192x108_blue_2 | $keyer | [0-9]" <<<"$table" || fail "no $keyer row"
done
if "$here/make_lavfi_plates.sh" "$work" 192x108:red:1 2>/dev/null; then fail "a red screen was taken"; fi
echo "lavfi plates smoke test passed"
