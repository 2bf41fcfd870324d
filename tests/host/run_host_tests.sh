#!/usr/bin/env bash
# End-to-end tests of the desktop host: the real programs under Xvfb, then the
# WebDriver suite. Needs a build configured with -DQV_AUTOMATION=ON.
#   tests/host/run_host_tests.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scenario=""
if [ "${1:-}" = "--scenario" ]; then
  scenario=$2
  shift 2
fi
build=$(cd "${1:?usage: run_host_tests.sh BUILD_DIR}" && pwd)
release=$build/src/quorvane
hosttest=$build/tests/host/quorvane-hosttest
xwin=$build/tests/host/qv_xwin
for f in "$release" "$hosttest" "$xwin"; do
  [ -x "$f" ] || { echo "missing $f (build with -DQV_AUTOMATION=ON)"; exit 2; }
done

passed=0 failed=0
if [ -n "$scenario" ]; then
  scratch=$2
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

ok() { echo "ok - $1"; passed=$((passed + 1)); }
not_ok() { echo "not ok - $1"; [ $# -gt 1 ] && echo "  $2"; failed=$((failed + 1)); }

# Runs one scenario (a function of this file) on its own X server.
on_screen() {
  local size=$1 fn=$2
  xvfb-run -a -s "-screen 0 ${size}x24" bash "$0" --scenario "$fn" "$build" "$scratch" >"$scratch/$fn.out" 2>&1
  cat "$scratch/$fn.out"
}

# Waits until a window whose title starts with $1 is listed; prints its line.
wait_window() {
  local prefix=$1 line
  for _ in $(seq 1 400); do
    line=$("$xwin" list | grep -F -- "$prefix" | head -1)
    if [ -n "$line" ]; then echo "$line"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Waits for process $1 (a child of this shell) to end; sets `status` to its
# exit status, or to "running" after ~10 s.
wait_exit() {
  local pid=$1
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      status=$?
      return
    fi
    sleep 0.1
  done
  status=running
  kill "$pid"
}

fresh_home() {
  local h
  h=$(mktemp -d "$scratch/home.XXXXXX")
  export HOME=$h XDG_DATA_HOME=$h/data XDG_CACHE_HOME=$h/cache XDG_CONFIG_HOME=$h/config
}

# --- scenarios (each runs inside its own Xvfb) ---------------------------

scenario_fit() {
  # expected "W H X Y" for the screen this scenario runs on
  fresh_home
  "$release" & local pid=$!
  local line
  if ! line=$(wait_window "Quorvane"); then echo "RESULT fit no-window"; kill $pid; return; fi
  sleep 0.5
  line=$("$xwin" list | grep -F "Quorvane" | head -1)
  echo "RESULT fit $(awk -F'\t' '{print $4, $5, $2, $3}' <<<"$line")"
  "$xwin" close "Quorvane"
  wait_exit $pid
  echo "RESULT exit $status"
}

scenario_hosttest() {
  fresh_home
  local work
  work=$(mktemp -d "$scratch/work.XXXXXX")
  cd "$work" || return
  for run in 1 2; do
    "$hosttest" & local pid=$!
    local line
    line=$(wait_window "Host test main runs=") || { echo "RESULT run$run no-window"; kill $pid; return; }
    wait_window "Host test preview" >/dev/null || echo "RESULT run$run no-preview"
    echo "RESULT run$run title $(cut -f1 <<<"$line")"
    if [ "$run" = 1 ]; then
      echo "RESULT export $(od -An -tx1 -N8 hosttest-export.png 2>/dev/null | tr -d ' \n')"
      # Closing "main" leaves the preview open and the process running.
      "$xwin" close "Host test main"
      sleep 1
      if kill -0 $pid 2>/dev/null; then echo "RESULT after-main running"; else echo "RESULT after-main ended"; fi
      echo "RESULT after-main windows $("$xwin" list | cut -f1 | tr '\n' '|')"
      "$xwin" close "Host test preview"
      wait_exit $pid
      echo "RESULT last-close $status"
    else
      "$xwin" close "Host test preview"
      "$xwin" close "Host test main"
      wait_exit $pid
      echo "RESULT run2-exit $status"
    fi
  done
}

if [ -n "$scenario" ]; then
  "scenario_$scenario"
  exit 0
fi

# --- checks ----------------------------------------------------------------

result() { grep "^RESULT $1 " "$2" | head -1 | cut -d' ' -f3-; }

for screen in "1366x768:980 668 193 50" "1920x1080:980 680 470 200" "800x600:720 500 40 50"; do
  size=${screen%%:*} want=${screen#*:}
  on_screen "$size" fit >/dev/null
  got=$(result fit "$scratch/fit.out")
  if [ "$got" = "$want" ]; then ok "on $size window \"main\" opens at the fitted size and centred ($got)"
  else not_ok "on $size window \"main\" opens at the fitted size and centred" "want '$want', got '$got'"; fi
  status=$(result exit "$scratch/fit.out")
  if [ "$status" = 0 ]; then ok "on $size closing the last window ends the process with status 0"
  else not_ok "on $size closing the last window ends the process with status 0" "got '$status'"; fi
done

fresh_home
stderr=$(env -u DISPLAY -u WAYLAND_DISPLAY "$release" 2>&1 >/dev/null)
status=$?
if [ $status = 101 ] && [[ "$stderr" == "无法启动Quorvane: "* ]] && [ "$(wc -l <<<"$stderr")" = 1 ]; then
  ok "without a display the program exits with 101 and one line on stderr"
else
  not_ok "without a display the program exits with 101 and one line on stderr" "status $status, stderr: $stderr"
fi

on_screen 1366x768 hosttest >/dev/null
out=$scratch/hosttest.out
title=$(result run1 "$out" | sed 's/^title //')
want_title="Host test main runs=1 module=ok wasm=5 saved=ok preview=ok"
if [ "$title" = "$want_title" ]; then ok "a module script and the WebAssembly load from the embedded table; a page's save_export writes"
else not_ok "a module script and the WebAssembly load from the embedded table; a page's save_export writes" "title: $title"; fi
if [ "$(result export "$out")" = "89504e470d0a1a0a" ]; then ok "the file saved from the page holds the page's bytes"
else not_ok "the file saved from the page holds the page's bytes" "$(result export "$out")"; fi
if [ "$(result after-main "$out")" = "running" ] && [[ "$(grep '^RESULT after-main windows' "$out")" == *"Host test preview"* ]]; then
  ok "closing \"main\" while another window is open keeps the process and that window"
else not_ok "closing \"main\" while another window is open keeps the process and that window" "$(grep after-main "$out")"; fi
if [ "$(result last-close "$out")" = 0 ]; then ok "closing the last window exits with status 0"
else not_ok "closing the last window exits with status 0" "$(result last-close "$out")"; fi
title2=$(result run2 "$out" | sed 's/^title //')
if [[ "$title2" == "Host test main runs=2 "* ]]; then ok "local storage survives a restart"
else not_ok "local storage survives a restart" "second run: $title2"; fi
if [ "$(result run2-exit "$out")" = 0 ]; then ok "the second run ends with status 0"
else not_ok "the second run ends with status 0" "$(result run2-exit "$out")"; fi

# WebDriver end to end (node:test prints its own summary).
if command -v WebKitWebDriver >/dev/null; then
  if QV_BUILD_DIR="$build" xvfb-run -a -s "-screen 0 1366x768x24" node --test "$here/webdriver.test.mjs" >"$scratch/wd.out" 2>&1; then
    ok "WebDriver: title, command answers, bytes, events, windows and refusals"
  else
    not_ok "WebDriver: title, command answers, bytes, events, windows and refusals"
    cat "$scratch/wd.out"
  fi
else
  not_ok "WebDriver: WebKitWebDriver is not installed (webkit2gtk-driver)"
fi

echo "host end-to-end: $passed passed, $failed failed"
[ $failed = 0 ]
