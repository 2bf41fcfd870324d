#!/usr/bin/env bash
# The Windows build's suites under wine64: a fresh wine prefix in the build
# folder (started once for the whole run), ctest of the core and host tests.
#   run_win32_tests.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:-build/win64}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
JOBS=${JOBS:-$(nproc)}

export WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
echo "win32: preparing a fresh wine prefix"
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
# One wine server for the whole run, so no test pays for another start.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT

echo "win32: core and host tests under wine64"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
