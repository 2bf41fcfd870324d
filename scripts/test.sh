#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

./scripts/setup.sh
./scripts/build.sh

echo "test: native suites"
ctest --test-dir build/native --output-on-failure -j "$JOBS"

echo "test: native core under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_HOST=OFF >/dev/null
ninja -C build/asan -j "$JOBS" core_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/asan --output-on-failure -j "$JOBS"

for extra in tests/fuzz/run_fuzz.sh tests/host/run_host_tests.sh; do
  if [ -x "$extra" ]; then
    echo "test: $extra"
    "./$extra"
  fi
done

# Last, so that its summary closes the run.
echo "test: WebAssembly core through dist/core under node"
node --test tests/node/
