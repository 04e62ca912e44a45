#!/usr/bin/env bash
# A small seed corpus for the fuzzers: tiny movies and stills of the containers and
# codecs users bring.
set -euo pipefail
out=${1:-corpus}
mkdir -p "$out"
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }
ff -f lavfi -i testsrc2=s=32x24:r=25 -f lavfi -i sine=duration=0.2 -frames:v 3 -c:v libx264 -bf 1 -c:a aac -shortest "$out/h264_aac.mov"
ff -f lavfi -i testsrc2=s=32x24:r=25 -f lavfi -i sine=duration=0.2 -frames:v 3 -c:v mpeg4 -c:a pcm_s16le -shortest "$out/mpeg4_pcm.avi"
ff -f lavfi -i testsrc2=s=32x24:r=25 -frames:v 3 -c:v libx264 "$out/h264.ts"
ff -f lavfi -i testsrc2=s=32x24:r=25 -frames:v 2 -c:v mjpeg "$out/mjpeg.mov"
ff -f lavfi -i color=c=black@0.5:s=32x24,format=rgba -frames:v 2 -c:v qtrle "$out/qtrle.mov"
ff -f lavfi -i testsrc2=s=17x9 -frames:v 1 "$out/still.png"
ff -f lavfi -i sine=duration=0.1 "$out/tone.wav"
ls "$out" | wc -l
