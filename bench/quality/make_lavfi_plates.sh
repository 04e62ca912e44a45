#!/usr/bin/env bash
# Makes keying plates of a second kind, drawn by ffmpeg's own filters (lavfi sources and
# geq) instead of make_plate, so that the clean-plate keyer can be scored on plates whose
# shapes, palette and noise it was never tuned on. Into OUTDIR/lavfi_<size>_<screen>_<n>:
#   plate.mov         a moving disc (hard edge on its left, a 25 px feather on its right)
#                     of testsrc2's colours, its screen channel held below the others so
#                     that no part is the screen's own colour, with an olive third, a teal
#                     band and a desaturated screen-coloured patch; 1 px strands (0.85)
#                     above it; a tinted translucent pane beside it, alpha 0.3 to 0.7
#                     across and no denser border; the screen lit unevenly (a ±15 %
#                     gradient, a spot 20 % darker), spill on the disc's edge, grain
#                     (ffmpeg's noise, new every frame), H.264 4:2:0 as the library writes
#   alpha.mkv, bg_moving.mkv, truth_moving.mkv   the truth alpha, a moving gradient, and
#                     the subject without spill or grain over it (lossless)
#   ceiling_moving.mov   the truth through the library's encoder settings
# 50 frames. N picks the pane's tint and the disc's path. Score with score_lavfi.sh.
# LAVFI_NOISE sets the grain's strength (ffmpeg's noise alls, 7 unless set).
# Usage: bench/quality/make_lavfi_plates.sh OUTDIR [WxH:SCREEN:N ...]
#        (default: 1280x720:green:1 1280x720:blue:2 1920x1080:green:3 1920x1080:blue:4)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [WxH:green|blue:N ...]" >&2; exit 2; }
out=$1; shift
plates=("$@")
[ ${#plates[@]} -gt 0 ] || plates=(1280x720:green:1 1280x720:blue:2 1920x1080:green:3 1920x1080:blue:4)
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }
x264=(-c:v libx264 -preset veryfast -crf 18 -g 30 -bf 3 -pix_fmt yuv420p
  -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv)
toVideo="scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"
frames=50
noise=${LAVFI_NOISE:-7}
[[ "$noise" =~ ^[0-9]+$ ]] || { echo "$0: LAVFI_NOISE is a whole number" >&2; exit 2; }
tints=("200 120 40" "70 150 200" "150 70 170" "150 150 150")

make_one() {  # make_one WxH SCREEN N
  local size=$1 screen=$2 n=$3 dir
  dir=$out/lavfi_${size}_${screen}_$n
  [ -f "$dir/ceiling_moving.mov" ] && return 0
  mkdir -p "$dir"
  local sr sg sb
  if [ "$screen" = green ]; then sr=40; sg=170; sb=70; else sr=25; sg=65; sb=185; fi
  local pr pg pb
  read -r pr pg pb <<<"${tints[$(((n - 1) % ${#tints[@]}))]}"
  # The subject, in geq's terms (X, Y, W, H, T; r(), g(), b() read testsrc2).
  local cx="(W*0.45+W*0.12*sin(T*1.7+$n))" cy="(H*0.55)" r0="(H*0.28)"
  local din="($r0-hypot(X-$cx,(Y-$cy)*1.1))"
  local disc="clip($din/(3+25*gt(X,$cx))+0.5,0,1)"
  local strands="(gt(abs(sin((X*0.9+Y*0.25+20*sin(Y/40+T))/6)),0.985)*lt(Y,$cy-$r0*0.6)*gt(Y,$cy-$r0*1.6)*lt(abs(X-$cx),$r0*0.7)*0.85)"
  local inPane="between(X,$cx+$r0*0.7,$cx+$r0*1.5)*between(Y,H*0.2,H*0.8)"
  local pane="($inPane*(0.3+0.4*(X-($cx+$r0*0.7))/($r0*0.8)))"
  local alpha="max($disc,max($strands,$pane))"
  # testsrc2 toned; its screen channel at most the larger of the other two.
  local tr="(r(X,Y)*0.7+40)" tg="(g(X,Y)*0.6+30)" tb="(b(X,Y)*0.6+30)"
  if [ "$screen" = green ]; then tg="min($tg,max($tr,$tb))"; else tb="min($tb,max($tr,$tg))"; fi
  local olive="lt(X,$cx-$r0*0.4)" teal="between(Y,$cy+$r0*0.3,$cy+$r0*0.5)"
  local patch="(between(X,$cx+$r0*0.05,$cx+$r0*0.35)*between(Y,$cy-$r0*0.35,$cy-$r0*0.05))"
  local onPane="gt($pane,$disc)"
  colour() {  # colour PANE OLIVE TEAL PATCH TESTSRC
    echo "if($onPane,$1,if($olive,$2,if($teal,$3,if($patch,$4,$5))))"
  }
  local cr cg cb
  cr=$(colour "$pr" 110 30 "($sr+128)/2" "$tr")
  cg=$(colour "$pg" 122 125 "($sg+128)/2" "$tg")
  cb=$(colour "$pb" 40 130 "($sb+128)/2" "$tb")
  # Spill: the screen's colour mixed into the disc's outer 12 px or so.
  local spill="(0.35*exp(-max($din,0)/12)*gt($disc,0.02))"
  local src="testsrc2=s=$size:r=25:d=2,format=rgba"
  ff -f lavfi -i "$src,geq=r='$cr':g='$cg':b='$cb':a='255*$alpha'" -frames:v $frames -c:v ffv1 -pix_fmt bgra "$dir/fg.mkv"
  ff -f lavfi -i "$src,geq=r='$cr+($sr-$cr)*$spill':g='$cg+($sg-$cg)*$spill':b='$cb+($sb-$cb)*$spill':a='255*$alpha'" \
    -frames:v $frames -c:v ffv1 -pix_fmt bgra "$dir/fg_spill.mkv"
  local light="(1+0.15*(X/W-0.5))*(1-0.2*exp(-hypot(X-W*0.7,Y-H*0.3)/(H*0.25)))"
  ff -f lavfi -i "color=c=black:s=$size:r=25:d=2,format=rgb24,geq=r='$sr*$light':g='$sg*$light':b='$sb*$light'" \
    -frames:v $frames -c:v ffv1 "$dir/screen.mkv"
  ff -f lavfi -i "gradients=s=$size:r=25:d=2:speed=0.02,format=rgb24" -frames:v $frames -c:v ffv1 "$dir/bg_moving.mkv"
  ff -i "$dir/screen.mkv" -i "$dir/fg_spill.mkv" \
    -filter_complex "[0][1]overlay=format=rgb,noise=alls=$noise:allf=t,$toVideo" -frames:v $frames "${x264[@]}" "$dir/plate.mov"
  ff -i "$dir/bg_moving.mkv" -i "$dir/fg.mkv" -filter_complex "[0][1]overlay=format=rgb" -frames:v $frames \
    -c:v ffv1 -pix_fmt bgr0 "$dir/truth_moving.mkv"
  ff -i "$dir/fg.mkv" -vf "alphaextract,format=gray" -frames:v $frames -c:v ffv1 "$dir/alpha.mkv"
  ff -i "$dir/truth_moving.mkv" -vf "$toVideo" "${x264[@]}" "$dir/ceiling_moving.mov"
  rm -f "$dir/fg.mkv" "$dir/fg_spill.mkv" "$dir/screen.mkv"
  echo "made $dir"
}

for p in "${plates[@]}"; do
  IFS=: read -r size screen n <<<"$p"
  case "$screen" in green | blue) ;; *) echo "$0: $p: the screen is green or blue" >&2; exit 2 ;; esac
  [[ "$size" =~ ^[0-9]+x[0-9]+$ && "$n" =~ ^[0-9]+$ ]] || { echo "$0: $p is not WxH:SCREEN:N" >&2; exit 2; }
  make_one "$size" "$screen" "$n"
done
