#!/usr/bin/env bash
# Builds everything: the WebAssembly core, the pages and the core module, then
# the native core, host and tests. Assumes scripts/setup.sh has run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
BUILD_TYPE=${BUILD_TYPE:-Release}

export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

mkdir -p build
# zlib's C sources for the module, from Debian's source package (cached in build/zlib).
./scripts/fetch-sources.sh zlib
echo "build: WebAssembly core"
emcmake cmake -S . -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release >build/wasm-configure.log 2>&1 ||
  { cat build/wasm-configure.log; exit 1; }
ninja -C build/wasm -j "$JOBS" quorvane_core_wasm

# The example workbooks are made by a native tool and copied with the pages.
echo "build: example workbooks"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" ${QV_CMAKE_ARGS:-} >/dev/null
ninja -C build/native -j "$JOBS" example_workbooks

echo "build: pages and core module"
node scripts/build-pages.mjs

echo "build: native core, host and tests"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" ${QV_CMAKE_ARGS:-} >/dev/null
ninja -C build/native -j "$JOBS"

echo "build: Windows x86-64 program and tests (cross-compiled)"
./scripts/build-win64.sh
