#!/usr/bin/env bash
# save_export of 100 MiB from a page through the real host: time and the
# host's peak memory. Needs builds configured with -DQV_AUTOMATION=ON; with
# several, they are measured in turn, QV_BENCH_ROUNDS rounds (default 1).
#   bench/save_export.sh [BUILD_DIR...]   (default build/host)
set -euo pipefail
cd "$(dirname "$0")/.."
exec xvfb-run -a -s "-screen 0 1366x768x24" node bench/save_export.mjs "${@:-build/host}"
