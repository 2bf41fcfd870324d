#!/usr/bin/env bash
# Cross-builds the Windows x86-64 program, its core and host tests in
# build/win64 (mingw-w64, static). Assumes scripts/setup.sh has run and the
# pages are built (scripts/build.sh builds them first).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
BUILD_TYPE=${BUILD_TYPE:-Release}

cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE="$BUILD_TYPE" ${QV_WIN64_CMAKE_ARGS:-} >build/win64-configure.log 2>&1 ||
  { cat build/win64-configure.log; exit 1; }
ninja -C build/win64 -j "$JOBS"
