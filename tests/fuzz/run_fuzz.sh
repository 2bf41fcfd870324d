#!/usr/bin/env bash
# Builds the reader's fuzz target (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time on a seed corpus
# made by code. Any finding ends the run with a non-zero status and leaves the
# input that caused it in the build folder.
#   tests/fuzz/run_fuzz.sh [seconds]     default 60
#   QV_FUZZ_BUILD=dir   build folder (default build/fuzz)
#   QV_FUZZ_JOBS=n      parallel fuzzing processes (default 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${QV_FUZZ_BUILD:-$root/build/fuzz}
jobs=${QV_FUZZ_JOBS:-1}

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$build" fuzz_reader make_seeds

seeds=$build/seeds
corpus=$build/corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
"$build/make_seeds" "$seeds"

args=(-max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048
      -dict="$root/tests/fuzz/reader.dict" -artifact_prefix="$build/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  args+=(-fork="$jobs")
fi
# New inputs go to the corpus folder, which persists between runs; the seeds
# are read fresh each time.
exec "$build/fuzz_reader" "${args[@]}" "$corpus" "$seeds"
