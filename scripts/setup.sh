#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing Quorvane.
# Safe to run again: apt-get and npm ci skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev nlohmann-json3-dev zlib1g-dev libbrotli-dev
  emscripten node-acorn
  dpkg-dev bzip2 xz-utils
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth webkit2gtk-driver
  libx11-dev libxtst-dev libpng-dev binutils-mingw-w64-x86-64
  chromium fonts-noto-cjk
  libreoffice-calc
  libreoffice-writer poppler-utils
  clang libclang-rt-14-dev libexpat1-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 zip unzip
)

missing=()
# The machine image brings its own node and npm; Debian's would conflict.
if ! command -v node >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# C sources from Debian's own source packages: zlib for the WebAssembly
# build, Brotli's decoder for the Windows build (Debian ships no mingw build
# of it). Fetched under build/, never committed.
./scripts/fetch-sources.sh zlib brotli

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
