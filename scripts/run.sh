#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Quorvane.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
HOST=build/native/src/quorvane
if [ -x "$HOST" ]; then
  exec "$HOST" "$@"
fi
echo "run: the desktop host is not built yet; the core and pages were built in dist/."
