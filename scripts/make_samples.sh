#!/usr/bin/env bash
# Makes the bundled sample media in samples/ (or in the directory given), all from
# ffmpeg's own sources: green- and blue-screen foregrounds with a moving soft-edged
# subject and sound, a background movie shorter than the foreground, a still
# background, and an overlay movie with alpha. With --truth it also writes the true
# composites of the green and blue plates over the background, for measuring keys.
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")/.." && pwd)/samples}
truth=0
if [ "${2:-}" = "--truth" ]; then truth=1; fi
mkdir -p "$out"
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }

size=640x360
rate=25
fgdur=3
bgdur=2
# Tags and conversion matrix of every movie, so that readers see the same colours.
tags=(-colorspace bt709 -color_primaries bt709 -color_trc bt709)
yuv="scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"

# The subject: a warm textured shape whose soft-edged alpha moves across the frame.
subject="color=c=black:s=$size:r=$rate:d=$fgdur,format=rgba,geq=\
r='175+50*sin(X/9+T*3)':g='80+25*sin(Y/7)':b='75+45*cos((X+Y)/13)':\
a='255*clip((95-hypot(X-(320+150*sin(T*2)),(Y-200)*1.15))/12+0.5,0,1)'"
# Screens lit a little unevenly, as real ones are.
green="color=c=black:s=$size:r=$rate:d=$fgdur,format=rgb24,geq=r='45+10*Y/H':g='165+25*sin(X/210)':b='60+8*X/W'"
blue="color=c=black:s=$size:r=$rate:d=$fgdur,format=rgb24,geq=r='35+10*Y/H':g='70+8*X/W':b='175+25*sin(X/210)'"
tone="sine=frequency=440:sample_rate=48000:duration=$fgdur"

plate() {  # plate SCREEN NAME
  ff -f lavfi -i "$1" -f lavfi -i "$subject" -f lavfi -i "$tone" \
     -filter_complex "[0][1]overlay=format=auto,$yuv[v];[2]aformat=channel_layouts=stereo[a]" \
     -map "[v]" -map "[a]" -c:v libx264 -preset medium -crf 18 "${tags[@]}" -c:a aac -b:a 96k \
     -movflags +faststart "$out/$2"
}
plate "$green" green_fg.mov
plate "$blue" blue_fg.mov

background="gradients=s=$size:r=$rate:d=$bgdur:speed=0.03:c0=0x203a70:c1=0xd08040:c2=0x40a0c0:n=3:seed=7"
ff -f lavfi -i "$background" -vf "$yuv" -c:v libx264 -preset medium -crf 23 "${tags[@]}" \
   "$out/background.mov"
ff -f lavfi -i "mandelbrot=s=$size:end_pts=1" -frames:v 1 "$out/still.png"

# An overlay with alpha: a half-transparent blue lower third and a small opaque badge
# that moves left.
band="between(Y,280,329)"
badge="between(X,560-150*T,619-150*T)*between(Y,20,59)"
ff -f lavfi -i "color=c=black:s=$size:r=$rate:d=1,format=rgba,geq=\
r='if($band,16,240)':g='if($band,32,240)':b='if($band,160,240)':a='if($band,140,if($badge,255,0))'" \
   -c:v qtrle "$out/overlay.mov"

if [ "$truth" = 1 ]; then
  # The background read and the composite written with exact rounding (swscale's
  # default left the true composite's screen 2 levels darker than the background it
  # shows), the subject laid over in RGB at full resolution before the one conversion
  # to 4:2:0.
  exact="flags=accurate_rnd+full_chroma_int"
  for screen in green blue; do
    ff -stream_loop -1 -i "$out/background.mov" -f lavfi -i "$subject" \
       -filter_complex "[0]scale=in_color_matrix=bt709:in_range=tv:$exact,format=rgb24[b];\
[b][1]overlay=format=rgb:shortest=1,scale=out_color_matrix=bt709:out_range=tv:$exact,format=yuv420p" \
       -frames:v $((fgdur * rate)) -c:v libx264 -crf 12 "${tags[@]}" "$out/${screen}_truth.mov"
  done
fi
ls -l "$out"
