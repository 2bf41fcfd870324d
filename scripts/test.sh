#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

./scripts/setup.sh
echo "test: includes follow the layer map"
./tests/layers.sh
# The automation-enabled hosts are extra programs for the end-to-end tests;
# the release program is built without it.
QV_CMAKE_ARGS="-DQV_AUTOMATION=ON ${QV_CMAKE_ARGS:-}" ./scripts/build.sh

echo "test: native suites"
ctest --test-dir build/native --output-on-failure -j "$JOBS"

echo "test: native core and the host's unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_HOST=ON -DQV_HOST_PROGRAMS=OFF >/dev/null
ninja -C build/asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/asan --output-on-failure -j "$JOBS"

if [ -x tests/fuzz/run_fuzz.sh ]; then
  echo "test: fuzzing the workbook reader and the bridge decoder"
  ./tests/fuzz/run_fuzz.sh
fi

echo "test: the desktop program under Xvfb and WebDriver"
./tests/host/run_host_tests.sh build/native

echo "test: type checking the pages"
npx tsc --noEmit -p tsconfig.json

echo "test: the Windows build under wine64"
./tests/win32/run_win32_tests.sh build/win64

if [ -d tests/browser ]; then
  echo "test: pages and core in Chromium"
  node --test tests/browser/
fi

# Last, so that its summary closes the run.
echo "test: WebAssembly core through dist/core under node"
node --test tests/node/
