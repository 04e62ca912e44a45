#!/usr/bin/env bash
# Sets everything up, builds the desktop application vexa-studio and starts it on the
# bundled samples (green-screen foreground, background movie, overlay). It needs an X
# display; under Wayland it runs through XWayland.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vexa-studio
[ -f samples/green_fg.mov ] || bash scripts/make_samples.sh
exec build/studio/vexa-studio samples/green_fg.mov samples/background.mov samples/overlay.mov
