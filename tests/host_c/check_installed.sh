#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds and runs a C host
# against it through pkg-config (a job into a path of its own, with progress), a C++ host
# through find_package, and the installed vexa-composite, which must find the installed
# library by its relative run path alone.
set -euo pipefail
src=$1
build=$2
# A library built with the sanitizers needs hosts built with them too.
flags=()
if [ "${3:-plain}" = sanitize ]; then flags=(-fsanitize=address,undefined); fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/x86_64-linux-gnu/pkgconfig"
cc -std=c11 -Wall -Werror "${flags[@]}" -o "$prefix/host" "$src/tests/host_c/host.c" $(pkg-config --cflags --libs vexa_toolbox)
libdir=$(pkg-config --variable=libdir vexa_toolbox)
ffmpeg -nostdin -loglevel error -f lavfi -i color=c=0x20C040:s=64x48:r=25 -frames:v 5 -c:v libx264 \
  -pix_fmt yuv420p "$prefix/fg.mov"
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=64x48:r=25 -frames:v 5 -c:v libx264 \
  -pix_fmt yuv420p "$prefix/bg.mov"
mkdir "$prefix/out dir"
(cd "$prefix" && LD_LIBRARY_PATH="$libdir" "$prefix/host" fg.mov bg.mov "$prefix/out dir/movie.mov")
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$prefix/out dir/movie.mov")
[ "$frames" = 5 ] || { echo "the C host's movie holds $frames frames, not 5"; exit 1; }
[ -z "$(ls -A "$prefix/out dir" | grep -v '^movie.mov$')" ] || { echo "left beside the movie:"; ls -A "$prefix/out dir"; exit 1; }
[ ! -e "$prefix/temp_kpf_comp.mov" ] || { echo "the job with an output path wrote temp_kpf_comp.mov"; exit 1; }

mkdir -p "$prefix/cxx"
cat > "$prefix/cxx/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(host CXX)
find_package(Vexa_Toolbox REQUIRED)
add_executable(host main.cpp)
target_link_libraries(host Vexa_Toolbox::Vexa_Toolbox)
CM
cat > "$prefix/cxx/main.cpp" <<'CPP'
#include <Vexa_Toolbox.h>
int main() { CVexa_Toolbox a, b; a = b; return fnVexa_Toolbox() == 42 ? 0 : 1; }
CPP
cmake -S "$prefix/cxx" -B "$prefix/cxx/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null
cmake --build "$prefix/cxx/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$prefix/cxx/build/host"
# The installed program runs from its prefix with no library path of any kind set.
program="$prefix/bin/vexa-composite"
if [ -x "$program" ]; then
  runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case "$runpath" in
    '$ORIGIN/'*) ;;
    *) echo "vexa-composite's run path is '$runpath', not relative to \$ORIGIN"; exit 1 ;;
  esac
  resolved=$(env -u LD_LIBRARY_PATH ldd "$program" | sed -n 's/.*libVexa_Toolbox\.so\.1 => \([^ ]*\).*/\1/p')
  [ "$(realpath "$resolved")" = "$(realpath "$libdir/libVexa_Toolbox.so.1")" ] ||
    { echo "the installed vexa-composite loads '$resolved', not the installed library"; exit 1; }
  version=$(cd / && env -u LD_LIBRARY_PATH "$program" --version)
  grep -q "$(pkg-config --modversion vexa_toolbox)" <<<"$version" ||
    { echo "vexa-composite --version said: $version"; exit 1; }
fi
echo "installed hosts OK"
