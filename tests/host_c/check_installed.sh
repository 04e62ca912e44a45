#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then builds and runs a C host
# against it through pkg-config, and a C++ host through find_package.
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
LD_LIBRARY_PATH="$libdir" "$prefix/host"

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
echo "installed hosts OK"
