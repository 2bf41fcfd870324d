#!/usr/bin/env bash
# The Windows build's suites under wine64: a fresh wine prefix in the build
# folder (started once for the whole run), ctest of the core and host tests.
#   run_win32_tests.sh BUILD_DIR
set -euo pipefail
# One X display for the whole run: wine's desktop belongs to the display it
# first started on, so the prefix, the tests and the program share it.
if [ -z "${QV_WIN32_DISPLAY:-}" ]; then
  export QV_WIN32_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
BUILD=$(cd "${1:-build/win64}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
JOBS=${JOBS:-$(nproc)}

export WINEPREFIX=$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
echo "win32: preparing a fresh wine prefix"
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
# One wine server for the whole run, so no test pays for another start.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true

# Where wine cannot refuse by itself (it runs as root here, which ignores the
# read-only attribute), a file the file system refuses to change; and a tiny
# file system that is full. Both only when this machine allows them.
SCRATCH=$BUILD/win32-scratch
cleanup_scratch() {
  [ -n "${READONLY:-}" ] && chattr -i "$READONLY" 2>/dev/null || true
  mountpoint -q "$SCRATCH/满盘" 2>/dev/null && umount "$SCRATCH/满盘" || true
}
trap 'cleanup_scratch; /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
cleanup_scratch
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH/只读" "$SCRATCH/满盘"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# reg can fail while the fresh prefix is still settling: try again a few
# times, and say so instead of ending the run without a word.
wine_reg() {
  local try
  for try in 1 2 3 4 5; do
    /usr/lib/wine/wine64 reg "$@" >"$SCRATCH/reg.txt" 2>&1 && return 0
    sleep 1
  done
  echo "win32: wine reg $1 failed five times:"; cat "$SCRATCH/reg.txt"
  return 1
}
READONLY="$SCRATCH/只读/锁定.xlsx"
printf 'old' >"$READONLY"
if chattr +i "$READONLY" 2>/dev/null; then export QV_READONLY_FILE; QV_READONLY_FILE=$(winpath "$READONLY"); else READONLY=; fi
if mount -t tmpfs -o size=64k tmpfs "$SCRATCH/满盘" 2>/dev/null; then
  head -c 60000 /dev/zero >"$SCRATCH/满盘/fill" 2>/dev/null || true
  export QV_FULL_DIR; QV_FULL_DIR=$(winpath "$SCRATCH/满盘")
fi

echo "win32: core and host tests under wine64"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"

# The download: the program alone, needing no DLL but the system's.
echo "win32: the Windows download"
listing=$(unzip -Z1 "$BUILD/quorvane-windows-x64.zip")
[ "$listing" = quorvane.exe ] || { echo "win32: the archive holds: $listing"; exit 1; }
headers=$(x86_64-w64-mingw32-objdump -p "$BUILD/quorvane.exe")
dlls=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers" | sort -u)
for dll in $dlls; do
  case $dll in
    ADVAPI32.DLL|KERNEL32.DLL|MSVCRT.DLL|OLE32.DLL|OLEAUT32.DLL|SHCORE.DLL|SHELL32.DLL|SHLWAPI.DLL|USER32.DLL|GDI32.DLL|COMDLG32.DLL) ;;
    *) echo "win32: quorvane.exe needs $dll, which Windows does not bring"; exit 1 ;;
  esac
done
grep -q "Subsystem.*(Windows GUI)" <<<"$headers" ||
  { echo "win32: quorvane.exe is not a GUI-subsystem program"; exit 1; }
# Not DPI-aware, in code as in the manifest: the program asks the system for
# no awareness of any form (wine reports one either way, so the imports tell).
for call in SetProcessDpiAwarenessContext SetProcessDpiAwareness SetProcessDPIAware SetThreadDpiAwarenessContext; do
  if grep -qw "$call" <<<"$headers"; then echo "win32: quorvane.exe calls $call"; exit 1; fi
done
echo "win32: quorvane-windows-x64.zip holds quorvane.exe (GUI subsystem; system DLLs only: $(echo $dlls | tr '\n' ' '))"

# quorvane.exe itself, against our stand-in for the WebView2 runtime, found
# the way the program finds the real one: the updater's registry entry.
echo "win32: quorvane.exe against the WebView2 test double"
EXE=$BUILD/quorvane.exe
RUNTIME=$BUILD/webview2-runtime/120.0.0.0
rm -rf "$BUILD/webview2-runtime" && mkdir -p "$RUNTIME/EBWebView/x64"
cp "$BUILD/tests/win32/EmbeddedBrowserWebView.dll" "$RUNTIME/EBWebView/x64/"
KEY='HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
wine_reg add "$KEY" /v EBWebView /t REG_SZ /d "$(winpath "$RUNTIME")" /f
WASM=$(awk -F'\t' '$1 ~ /\.wasm$/ {print substr($1, 2); exit}' "$BUILD/quorvane_assets/assets.list")
[ -n "$WASM" ] || { echo "win32: no WebAssembly module among the embedded files"; exit 1; }
export QV_DOUBLE_LOG=$SCRATCH/double.log QV_DOUBLE_SCRIPT=$SCRATCH/steps.txt
# Where the double writes each document with its scripts, and the folder its
# stand-in save dialog opens in, with a plan.xlsx already there.
mkdir -p "$SCRATCH/documents" "$SCRATCH/保存"
printf 'old' >"$SCRATCH/保存/plan.xlsx"
export QV_DOUBLE_DOCUMENTS QV_DOUBLE_SAVE_FOLDER
QV_DOUBLE_DOCUMENTS=$(winpath "$SCRATCH/documents")
QV_DOUBLE_SAVE_FOLDER=$(winpath "$SCRATCH/保存")
steps=$(<"$HERE/frame_steps.txt")
steps=${steps//@WASM@/$WASM}
# In a message's arguments, a path's backslash is escaped twice.
steps=${steps//@SAVE_FOLDER@/"${QV_DOUBLE_SAVE_FOLDER//\\/\\\\\\\\}"}
printf '%s\n' "$steps" >"$QV_DOUBLE_SCRIPT"
rm -f "$QV_DOUBLE_LOG"
set +e
timeout 120 /usr/lib/wine/wine64 "$EXE" >"$SCRATCH/out.txt" 2>"$SCRATCH/err.txt"
status=$?
set -e
fail=0
# The scripts of every document, run as that document would run them.
node "$HERE/page_api_documents.mjs" "$SCRATCH/documents" >>"$QV_DOUBLE_LOG" ||
  { echo "win32: the documents' scripts could not be run"; fail=1; }
expect() { grep -qF -- "$1" "$QV_DOUBLE_LOG" || { echo "win32: missing from the double's record: $1"; fail=1; }; }
refuse() { if grep -qF -- "$1" "$QV_DOUBLE_LOG"; then echo "win32: unexpected in the double's record: $1"; fail=1; fi; }
times() {
  local n; n=$(grep -cF -- "$2" "$QV_DOUBLE_LOG" || true)
  [ "$n" = "$1" ] || { echo "win32: $n times in the double's record, expected $1: $2"; fail=1; }
}
[ "$status" = 0 ] || { echo "win32: quorvane.exe ended with status $status, expected 0 after its last window closed"; fail=1; }
O=http://quorvane.localhost
expect "environment runtime-type 0 data C:\\users\\"
expect "environment options target 92.0.902.49 arguments '' language '' single-sign-on off"
refuse "environment refused"
expect "\\com.quorvane.quorvane"
expect "window 0 created title Quorvane"
expect "window 0 filter $O/* context 0"
expect "window 0 navigation $O/index.html allowed"
expect "window 0 served $O/index.html 200 text/html"
expect "window 0 document $O/index.html scripts 1 page-api init"
expect "window 0 served $O/$WASM 200"
expect "window 0 served $O/assets/missing-file.css 200 text/html"
expect "window 0 title 机房 Quorvane"
expect 'window 0 posted {"ok":true,"reply":1,"value":null}'
expect 'window 0 posted {"error":"Unknown platform","ok":false,"reply":2}'
expect 'window 0 posted {"error":"保存路径必须以 .xlsx、.docx 或 .png 结尾","ok":false,"reply":3}'
expect 'window 0 posted {"ok":true,"reply":5,"value":null}'
expect "window 1 created title 预览"
expect "window 1 served $O/preview.html?token=1 200"
expect 'window 0 posted {"event":"rack-preview-ready","payload":{"token":"1"}}'
expect 'window 1 posted {"ok":true,"reply":1,"value":null}'
expect "window 1 title 预览"
# Texts as the page wrote them, lone surrogates and U+0000 included, in events both ways and in the title.
expect 'window 0 posted {"event":"rack-preview-ready","payload":{"t":"a\ud800b","u":"\udc00","z":"\u0000"}}'
expect 'window 1 posted {"ok":true,"reply":2,"value":null}'
expect 'window 1 posted {"event":"rack-preview-data","payload":{"html":"<\udbff>","n":1.50}}'
expect 'window 0 posted {"ok":true,"reply":12,"value":null}'
expect 'window 0 posted {"ok":true,"reply":13,"value":"机房\ud800"}'
expect '"ok":false,"reply":14}'
expect '{"error":"facility `app:version\u0000.evil` is not allowed","ok":false,"reply":15}'
# A title no caption holds, set or given to a new window: the caption shows
# its first 1,024 UTF-16 code units, cut between code points, and the
# program goes on answering.
expect 'window 0 posted {"ok":true,"reply":16,"value":null}'
expect "window 0 title-length 1024"
expect 'window 0 posted {"ok":true,"reply":17,"value":null}'
expect "window 0 title-length 1023"
expect 'window 0 posted {"ok":true,"reply":18,"value":null}'
expect "window 2 title-length 1024"
expect "window 2 closed"
expect '"ok":false,"reply":6}'
expect '{"error":"the bridge answers only the application'"'"'s own pages","ok":false,"reply":7}'
expect '"ok":false,"reply":8}'
expect '"ok":false,"reply":9}'
expect '"ok":false,"reply":10}'
refuse "title pwned"
expect "window 0 navigation file:///C:/windows/win.ini refused"
expect "window 0 navigation https://example.com/ refused"
expect "window 0 navigation http://quorvane.localhost.example.com/ refused"
# The pages live under the unencrypted form alone: its secure twin is another origin.
expect "window 0 navigation https://quorvane.localhost/index.html refused"
expect '{"error":"the bridge answers only the application'"'"'s own pages","ok":false,"reply":11}'
expect "window 0 frame-navigation https://example.com/ refused"
# A subframe loads the empty document and nothing else, about:srcdoc included.
expect "window 0 frame-navigation about:srcdoc refused"
expect "window 0 frame-navigation about:blank allowed"
expect "window 0 newwindow $O/index.html refused"
expect "window 0 newwindow https://example.com/ refused"
expect "window 0 client 944x668"
# The upload address is no file of the table: a request for it gets the main page.
index_size=$(awk -v uri="$O/index.html" '$3 == "served" && $4 == uri {print $7; exit}' "$QV_DOUBLE_LOG")
expect "window 0 served $O/__bridge/upload 200 text/html ${index_size:-?} "
# The page API in the application's own top-level documents only, never in a subframe.
expect "window 0 top $O/index.html page-api main"
expect "window 1 top $O/preview.html?token=1 page-api rack-preview-1"
expect "window 3 top $O/editor.html?token=1 page-api rack-editor-1"
expect "window 0 frame-document about:blank scripts 1"
expect "window 0 frame about:blank no page-api"
refuse " frame about:blank page-api"
refuse "script error"
# No web-view menu and no browser keys (reload, print, find, zoom) in any kind of window.
for n in 0 1 2 3; do
  expect "window $n settings accelerator-keys off context-menus off devtools off host-objects off script on status-bar off web-messages on zoom off"
done
# A page whose process ended is loaded again, as a reload does, and answers;
# its new document has no listener of the old one's.
expect "window 3 served $O/editor.html?token=1 200"
times 2 "window 0 navigate $O/index.html"
times 2 "window 1 navigate $O/preview.html?token=1"
times 2 "window 3 navigate $O/editor.html?token=1"
times 2 "window 1 document $O/preview.html?token=1 scripts 1 page-api init"
expect 'window 1 posted {"ok":true,"reply":4,"value":"1.0.14"}'
refuse '"payload":{"html":"after"}'
times 2 'window 0 posted {"event":"rack-editor-ready","payload":{"token":"1"}}'
expect 'window 3 posted {"ok":true,"reply":2,"value":null}'
expect 'window 0 posted {"ok":true,"reply":22,"value":"1.0.14"}'
refuse 'window 0 posted {"event":"rack-editor-ready","payload":{"token":"2"}}'
# A navigation starts a new document with no listeners either.
expect 'window 0 posted {"event":"rack-editor-ready","payload":{"token":"3"}}'
refuse 'window 0 posted {"event":"rack-editor-ready","payload":{"token":"4"}}'
refuse "that never listened"
# The save dialog asks before replacing a file and adds its type's extension
# to a name typed without one; the save goes where it answered.
expect "save dialog options overwrite-prompt force-file-system path-must-exist no-readonly-return types Excel 工作簿=*.xlsx default-extension xlsx name 机柜图_2026-12-16.xlsx"
expect "save dialog asked before replacing plan.xlsx"
expect 'window 0 posted {"ok":true,"reply":23,"value":"'"${QV_DOUBLE_SAVE_FOLDER//\\/\\\\}"'\\plan.xlsx"}'
expect 'window 0 posted {"ok":true,"reply":24,"value":null}'
saved=$(od -An -tx1 "$SCRATCH/保存/plan.xlsx" | tr -d ' \n')
[ "$saved" = 504b030401 ] || { echo "win32: plan.xlsx holds $saved, not the saved bytes"; fail=1; }
expect "setting window 0 devtools off"
expect "setting window 0 host-objects off"
expect "setting window 0 zoom off"
refuse "network "
refuse "unanswered "
refuse "timeout"
expect "window 1 closed"
expect "window 3 closed"
expect "window 0 closed"
if [ $fail != 0 ]; then
  echo "--- the double's record"; cat "$QV_DOUBLE_LOG" || true
  echo "--- standard error"; cat "$SCRATCH/err.txt"
  exit 1
fi
cp "$QV_DOUBLE_LOG" "$SCRATCH/double-main-run.log"  # kept for a look after the run
echo "win32: windows, served files, web messages, refusals and titles as recorded by the double"

# At 144 dpi (scale 1.5) on the 1024x768 screen: 682.67 x 512 logical, less
# the margin 602.67 x 412, so a content area of 904 x 618 physical pixels.
echo "win32: quorvane.exe at scale factor 1.5"
wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
printf '0 client\n0 close\n' >"$QV_DOUBLE_SCRIPT"
rm -f "$QV_DOUBLE_LOG"
set +e
timeout 60 /usr/lib/wine/wine64 "$EXE" >"$SCRATCH/out.txt" 2>"$SCRATCH/err.txt"
status=$?
set -e
if [ "$status" != 0 ] || ! grep -qF "window 0 client 904x618" "$QV_DOUBLE_LOG"; then
  echo "win32: at 144 dpi expected a 904x618 content area and status 0, got $status:"; cat "$QV_DOUBLE_LOG" "$SCRATCH/err.txt"
  exit 1
fi
echo "win32: at 144 dpi window \"main\" is fitted to 904x618 physical pixels"

# Without a runtime: the start-up failure line and status 101, no window.
echo "win32: quorvane.exe with no WebView2 runtime"
wine_reg delete "$KEY" /f
set +e
timeout 60 /usr/lib/wine/wine64 "$EXE" >"$SCRATCH/out.txt" 2>"$SCRATCH/err.txt"
status=$?
set -e
if [ "$status" != 101 ] || ! grep -q "^无法启动Quorvane: " "$SCRATCH/err.txt"; then
  echo "win32: expected status 101 and the start-up failure line, got $status:"; cat "$SCRATCH/err.txt"
  exit 1
fi
echo "win32: no runtime: status 101 and \"$(head -1 "$SCRATCH/err.txt" | tr -d '\r')\""
