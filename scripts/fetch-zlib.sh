#!/usr/bin/env bash
# Puts zlib's C sources, for the WebAssembly build, in build/zlib/source: the
# Debian source package of the very zlib the native build links (so both
# builds run one codec), fetched with apt-get source from the archive this
# machine's own apt sources name. apt checks the archive's signature and the
# files' hashes. Its lists and downloads stay under build/zlib, so the
# machine's apt configuration is left as it is. Nothing here is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OUT=$ROOT/build/zlib
DEST=$OUT/source

# The source version of the installed zlib1g, e.g. 1:1.2.13.dfsg-1.
VERSION=$(dpkg-query -W -f='${source:Version}' zlib1g 2>/dev/null || true)
if [ -z "$VERSION" ]; then
  echo "fetch-zlib: zlib1g is not installed (scripts/setup.sh installs zlib1g-dev)" >&2
  exit 1
fi
if [ -f "$DEST/zlib.h" ] && [ "$(cat "$DEST/.qv-version" 2>/dev/null)" = "$VERSION" ]; then
  exit 0
fi

echo "fetch-zlib: zlib $VERSION source package"
APT_DIR=$OUT/apt
rm -rf "$APT_DIR" "$DEST"
mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/parts" "$APT_DIR/cache/archives/partial" "$APT_DIR/work"

# A deb-src line for every deb source of this machine, with its keyring.
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "")
          printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n", uris, suites, comps,
                 (signed != "" ? "Signed-By: " signed "\n" : "")
        types = uris = suites = comps = signed = enabled = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ /, "") }
      key == "types" { types = $0 } key == "uris" { uris = $0 } key == "suites" { suites = $0 }
      key == "components" { comps = $0 } key == "signed-by" { signed = $0 } key == "enabled" { enabled = tolower($0) }
      END { flush() }
    ' "$f"
  done
} >"$APT_DIR/parts/src.sources.tmp"
# One-line entries and deb822 stanzas go into files of their own kind.
grep '^deb-src ' "$APT_DIR/parts/src.sources.tmp" >"$APT_DIR/sources.list" || true
grep -v '^deb-src ' "$APT_DIR/parts/src.sources.tmp" >"$APT_DIR/parts/src.sources" || true
rm "$APT_DIR/parts/src.sources.tmp"

APT_OPTS=(
  -o "Dir::Etc::SourceList=$APT_DIR/sources.list"
  -o "Dir::Etc::SourceParts=$APT_DIR/parts"
  -o "Dir::State::Lists=$APT_DIR/lists"
  -o "Dir::Cache=$APT_DIR/cache"
  -o "APT::Sandbox::User=$(id -un)"
  -q
)
# A suite that cannot be reached is not fatal as long as one names the version.
apt-get "${APT_OPTS[@]}" update >"$APT_DIR/update.log" 2>&1 || true
if ! (cd "$APT_DIR/work" && apt-get "${APT_OPTS[@]}" source "zlib=$VERSION" >"$APT_DIR/source.log" 2>&1); then
  cat "$APT_DIR/update.log" "$APT_DIR/source.log" >&2
  echo "fetch-zlib: apt-get source zlib=$VERSION failed" >&2
  exit 1
fi
unpacked=$(find "$APT_DIR/work" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
if [ -z "$unpacked" ] || [ ! -f "$unpacked/zlib.h" ]; then
  echo "fetch-zlib: the source package did not unpack" >&2
  exit 1
fi
mv "$unpacked" "$DEST"
echo "$VERSION" >"$DEST/.qv-version"
rm -rf "$APT_DIR/work" "$APT_DIR/cache"
echo "fetch-zlib: $DEST"
