#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on a seed
# corpus made by code: the workbook reader's layers (fuzz_reader), the whole
# import (fuzz_import), then the frame's bridge decoder with the host's
# dispatcher (fuzz_bridge). Any finding ends the run with a non-zero status
# and leaves the input that caused it in the build folder.
#   tests/fuzz/run_fuzz.sh [seconds [bridge-seconds]]   default 60 and 30;
#   the import runs for half the reader's time
#   QV_FUZZ_BUILD=dir   build folder (default build/fuzz)
#   QV_FUZZ_JOBS=n      parallel fuzzing processes (default 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
bridge_seconds=${2:-30}
build=${QV_FUZZ_BUILD:-$root/build/fuzz}
jobs=${QV_FUZZ_JOBS:-1}

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$build" fuzz_reader fuzz_import fuzz_bridge make_seeds

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/make_seeds" "$seeds"

run() {
  local target=$1 time=$2
  local corpus=$build/corpus-$target
  mkdir -p "$corpus"
  local args=(-max_total_time="$time" -max_len=65536 -timeout=20 -rss_limit_mb=2048
              -dict="$root/tests/fuzz/reader.dict" -artifact_prefix="$build/$target-" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then
    args+=(-fork="$jobs")
  fi
  # New inputs go to the corpus folder, which persists between runs; the
  # seeds are read fresh each time.
  "$build/$target" "${args[@]}" "$corpus" "$seeds"
}
run fuzz_reader "$seconds"
run fuzz_import $(( (seconds + 1) / 2 ))

# Bridge messages: flags byte, then NUL-separated name, secret, arguments and
# binary key/value pairs, Base64 or upload entries (see fuzz_bridge.cpp).
bseeds=$build/bridge-seeds
bcorpus=$build/bridge-corpus
rm -rf "$bseeds"
mkdir -p "$bseeds" "$bcorpus"
printf '\x3f''save_export\0\0{"path":"/tmp/a.png","language":"en"}\0bytes\0iVBORw0KGgo=' >"$bseeds/save-bin"
printf '\xbf''save_export\0\0{"path":"/tmp/a.png"}\0bytes\0iVBO!!\0more\0x' >"$bseeds/bad-bin"
printf '\x1f''save_export\0\0{"path":"/tmp/a.xlsx","bytes":[80,75,3,4,1]}' >"$bseeds/save-json"
printf '\x1f''open_download\0\0{"platform":"windows"}' >"$bseeds/download"
printf '\x17''event:emit\0wrong\0{"event":"x","payload":[[[1]]]}' >"$bseeds/wrong-secret"
printf '\x5f''save_export\0\0{}' >"$bseeds/bin-other"
printf '\x3f''save_export\0\0{"path":"/tmp/a.png","language":"zh-TW"}\0bytes\0@' >"$bseeds/upload"
printf '\x3f''save_export\0\0{"path":"/tmp/a.png"}\0bytes\0@!' >"$bseeds/upload-over-limit"
printf '\x3f''save_export\0\0{"path":"/tmp/a.png"}\0bytes\0@\0again\0@\0x\0@?' >"$bseeds/upload-twice"
printf '\x3f''save_export\0\0{"path":"/tmp/a.png"}\0bytes\0@0123456789abcdef0123456789abcdef' >"$bseeds/upload-guessed"
bargs=(-max_total_time="$bridge_seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048
       -dict="$root/tests/fuzz/bridge.dict" -artifact_prefix="$build/bridge-" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  bargs+=(-fork="$jobs")
fi
exec "$build/fuzz_bridge" "${bargs[@]}" "$bcorpus" "$bseeds"
