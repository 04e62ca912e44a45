#!/usr/bin/env bash
# A short job through the command-line host under valgrind's memcheck: no invalid read
# or write, no use of uninitialised memory in a decision, nothing definitely lost.
set -euo pipefail
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }
ff -f lavfi -i "color=c=0x20C040:s=64x48:r=25:d=0.4" -f lavfi -i "sine=duration=0.4" -c:v libx264 -c:a aac fg.mov
ff -f lavfi -i "testsrc2=s=64x48:r=25:d=0.2" -c:v libx264 bg.mov
valgrind --quiet --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite \
  --show-leak-kinds=definite "$host" --debug -o out.mov fg.mov bg.mov > job.log 2>&1 || {
  status=$?
  tail -60 job.log
  exit $status
}
ffprobe -v error out.mov
echo "valgrind: clean"
