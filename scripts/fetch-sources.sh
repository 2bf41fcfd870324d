#!/usr/bin/env bash
# Puts the C sources that some builds compile from Debian's own source
# packages under build/, fetched with apt-get source; nothing here is
# committed. Usage: fetch-sources.sh [zlib] [brotli] (both when none is named).
#   zlib    build/zlib/source, for the WebAssembly build: the source package of
#           the very zlib the native build links, so both builds run one codec.
#   brotli  build/third_party/brotli, for the Windows build's Brotli decoder
#           (Debian ships no mingw build of it): the newest source, security
#           updates included, else the release's own.
# The deb-src entries are made from this machine's own apt sources, with their
# keyrings, so apt checks the archive's signature and the files' hashes. Its
# lists and downloads stay under build/apt-sources: the machine's apt
# configuration is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
APT_DIR=$ROOT/build/apt-sources

ZLIB_DEST=$ROOT/build/zlib/source
BROTLI_DEST=$ROOT/build/third_party/brotli

if [ $# -eq 0 ]; then set -- zlib brotli; fi
for name in "$@"; do
  case "$name" in
    zlib | brotli) ;;
    *) echo "fetch-sources: unknown source package $name" >&2; exit 2 ;;
  esac
done

# The private apt configuration, made once per run and only when needed.
APT_OPTS=(
  -o "Dir::Etc::SourceList=$APT_DIR/sources.list"
  -o "Dir::Etc::SourceParts=$APT_DIR/parts"
  -o "Dir::State::Lists=$APT_DIR/lists"
  -o "Dir::Cache=$APT_DIR/cache"
  -o "APT::Sandbox::User=$(id -un)"
  -q
)
lists_ready=
private_lists() {
  [ -n "$lists_ready" ] && return 0
  rm -rf "$APT_DIR"
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/parts" "$APT_DIR/cache/archives/partial"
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
  # A suite that cannot be reached is not fatal as long as one names the package.
  apt-get "${APT_OPTS[@]}" update >"$APT_DIR/update.log" 2>&1 || true
  lists_ready=1
}

# fetch NAME DEST SPEC...: unpacks the first of the given source package
# specifications that apt can fetch into DEST.
fetch() {
  local name=$1 dest=$2
  shift 2
  private_lists
  local work=$APT_DIR/work-$name
  rm -rf "$work"
  mkdir -p "$work"
  local spec fetched=
  : >"$APT_DIR/source-$name.log"
  for spec in "$@"; do
    if (cd "$work" && apt-get "${APT_OPTS[@]}" source "$spec" >>"$APT_DIR/source-$name.log" 2>&1); then
      fetched=$spec
      break
    fi
  done
  if [ -z "$fetched" ]; then
    cat "$APT_DIR/update.log" "$APT_DIR/source-$name.log" >&2
    echo "fetch-sources: apt-get source $* failed" >&2
    exit 1
  fi
  local unpacked
  unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
  if [ -z "$unpacked" ]; then
    echo "fetch-sources: the source package $fetched did not unpack" >&2
    exit 1
  fi
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  mv "$unpacked" "$dest"
  rm -rf "$work" "$APT_DIR/cache"
  echo "fetch-sources: $fetched in $dest"
}

for name in "$@"; do
  case "$name" in
    zlib)
      # The source version of the installed zlib1g, e.g. 1:1.2.13.dfsg-1.
      version=$(dpkg-query -W -f='${source:Version}' zlib1g 2>/dev/null || true)
      if [ -z "$version" ]; then
        echo "fetch-sources: zlib1g is not installed (scripts/setup.sh installs zlib1g-dev)" >&2
        exit 1
      fi
      if [ -f "$ZLIB_DEST/zlib.h" ] && [ "$(cat "$ZLIB_DEST/.qv-version" 2>/dev/null)" = "$version" ]; then continue; fi
      echo "fetch-sources: zlib $version source package"
      fetch zlib "$ZLIB_DEST" "zlib=$version"
      [ -f "$ZLIB_DEST/zlib.h" ] || { echo "fetch-sources: zlib's source has no zlib.h" >&2; exit 1; }
      echo "$version" >"$ZLIB_DEST/.qv-version"
      ;;
    brotli)
      if [ -f "$BROTLI_DEST/c/include/brotli/decode.h" ]; then continue; fi
      echo "fetch-sources: brotli source package"
      # The decoder reads only the files the build itself compressed.
      codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
      fetch brotli "$BROTLI_DEST" brotli "brotli/$codename"
      ;;
  esac
done
