#!/usr/bin/env bash
# Sets everything up, builds, and composites the bundled green-screen sample over the
# bundled background movie with the overlay on top. The result is out/demo.mov.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vexa-composite
[ -f samples/green_fg.mov ] || bash scripts/make_samples.sh
mkdir -p out
build/vexa-composite -y -o out/demo.mov samples/green_fg.mov samples/background.mov samples/overlay.mov
echo "The composite is $root/out/demo.mov"
