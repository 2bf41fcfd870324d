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
  libx11-dev binutils-mingw-w64-x86-64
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

# The Windows build compiles Brotli's decoder from Debian's own source package
# (Debian ships no mingw build of it); it is fetched here, never committed.
BROTLI_DIR=build/third_party/brotli
if [ ! -f "$BROTLI_DIR/c/include/brotli/decode.h" ]; then
  if ! apt-get source --print-uris brotli >/dev/null 2>&1 || [ -z "$(apt-get source --print-uris brotli 2>/dev/null | grep -F .dsc)" ]; then
    # A deb-src entry for the same archive and suites as the binary packages.
    src=/etc/apt/sources.list.d/quorvane-src.sources
    if [ ! -f "$src" ]; then
      for f in /etc/apt/sources.list.d/*.sources; do
        [ "$f" = "$src" ] && continue
        sed -n '/^Types: deb$/,/^$/p' "$f" | sed 's/^Types: deb$/Types: deb-src/'
        echo
      done | $SUDO tee "$src" >/dev/null
      grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' | $SUDO tee -a /etc/apt/sources.list.d/quorvane-src.list >/dev/null || true
    fi
    $SUDO apt-get update -q
  fi
  rm -rf build/third_party/brotli-fetch && mkdir -p build/third_party/brotli-fetch
  # The newest source (security updates included); where the security archive
  # holds no sources, the release's own. The decoder reads only the files the
  # build itself compressed.
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  (cd build/third_party/brotli-fetch &&
    { apt-get source -q brotli >/dev/null 2>&1 || apt-get source -q "brotli/$codename" >/dev/null; })
  rm -rf "$BROTLI_DIR"
  mv "$(find build/third_party/brotli-fetch -mindepth 1 -maxdepth 1 -type d -name 'brotli-*' | head -1)" "$BROTLI_DIR"
  rm -rf build/third_party/brotli-fetch
fi

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
