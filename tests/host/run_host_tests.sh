#!/usr/bin/env bash
# End-to-end tests of the desktop host: the real programs under Xvfb, then the
# WebDriver suite. Needs a build configured with -DQV_AUTOMATION=ON.
#   tests/host/run_host_tests.sh BUILD_DIR
# QV_TEST_TIMEOUT_SCALE (a positive number, default 1) stretches every budget
# for waiting, here and in the WebDriver suite, for a loaded machine.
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
xchurn=$build/tests/host/qv_xchurn
for f in "$release" "$hosttest" "$xwin" "$xchurn"; do
  [ -x "$f" ] || { echo "missing $f (build with -DQV_AUTOMATION=ON)"; exit 2; }
done

scale=${QV_TEST_TIMEOUT_SCALE:-1}
if ! [[ $scale =~ ^[0-9]*[.]?[0-9]+$ ]] || awk -v s="$scale" 'BEGIN { exit !(s <= 0) }'; then
  echo "QV_TEST_TIMEOUT_SCALE must be a positive number, not '$scale'"
  exit 2
fi
# A budget of $1 seconds, stretched by the scale.
budget() { awk -v b="$1" -v s="$scale" 'BEGIN { printf "%.1f", b * s }'; }
window_budget=$(budget 40) exit_budget=$(budget 15)

passed=0 failed=0 skipped=0
if [ -n "$scenario" ]; then
  scratch=$2
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

ok() { echo "ok - $1"; passed=$((passed + 1)); }
not_ok() { echo "not ok - $1"; [ $# -gt 1 ] && sed 's/^/  /' <<<"$2"; failed=$((failed + 1)); }
skip() { echo "ok - $1 # SKIP $2"; skipped=$((skipped + 1)); }

# The time now in microseconds, and whether a deadline made of it has passed.
now_us() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }
deadline() { echo $(($(now_us) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1000000 }'))); }
past() { [ "$(now_us)" -gt "$1" ]; }

# Whether process $1 still runs (an ended child not yet waited for is a zombie).
alive() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}

# The X server the scenarios get. xvfb-run -a picks the first display number
# without a lock file, so two of them starting at once can pick the same one;
# xvfb-run then retries the loser's server on another number, but a program
# may still find no display. Such a start is retried once, on a new server.
display_lost() { grep -q '^RESULT display-lost' "$1" || grep -q 'Xvfb failed to start' "$1"; }

# Runs one scenario (a function of this file) on its own X server.
on_screen() {
  local size=$1 fn=$2
  local out=$scratch/$fn-$size.out
  QV_SCREEN=$size xvfb-run -a -s "-screen 0 ${size}x24" bash "$0" --scenario "$fn" "$build" "$scratch" >"$out" 2>&1
  if display_lost "$out"; then
    echo "# $fn on $size: the display could not be reached ($(grep -m1 -e '^RESULT display-lost' -e 'Xvfb failed' "$out")); once more on a new X server"
    QV_SCREEN=$size xvfb-run -a -s "-screen 0 ${size}x24" bash "$0" --scenario "$fn" "$build" "$scratch" >"$out" 2>&1
  fi
}

# Starts program $1 in the background with its stderr in the file named $2
# (one file per start, kept until the checks have printed it); sets `pid`.
start() {
  "$1" 2>"$scratch/$2.stderr" &
  pid=$!
}

# Waits until a window whose title starts with $1 is listed while process $2
# runs; prints its line. Fails at once when the process has ended, else when
# the window budget is spent.
wait_window() {
  local prefix=$1 pid=$2 line end
  end=$(deadline "$window_budget")
  while :; do
    line=$("$xwin" list | grep -F -- "$prefix" | head -1)
    if [ -n "$line" ]; then echo "$line"; return 0; fi
    alive "$pid" || return 1
    past "$end" && return 1
    sleep 0.1
  done
}

# Waits for process $1 (a child of this shell) to end; sets `status` to its
# exit status, or to "running after Ns" (and ends it) when the exit budget is
# spent.
wait_exit() {
  local pid=$1 end
  end=$(deadline "$exit_budget")
  while alive "$pid" && ! past "$end"; do sleep 0.1; done
  if alive "$pid"; then
    status="running after ${exit_budget}s"
    kill "$pid"
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    status=$?
  fi
}

# After a window did not appear for start $2 (process $1): says how the
# process ended, or that it still ran, and ends it. A program that could not
# open the display is reported as such, for on_screen's one retry.
no_window() {
  local pid=$1 name=$2
  if alive "$pid"; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo "RESULT $name no-window still running after ${window_budget}s"
  else
    wait "$pid"
    echo "RESULT $name no-window ended with status $?"
    if grep -q "cannot open a display" "$scratch/$name.stderr"; then echo "RESULT display-lost $name"; fi
  fi
}

# The detail of a failed check about start $1: its line from the scenario and
# the last lines of its stderr.
start_detail() {
  local name=$1 out=$2
  grep "^RESULT $name " "$out" | cut -d' ' -f2-
  if [ -s "$scratch/$name.stderr" ]; then
    echo "stderr of $name:"
    tail -n 20 "$scratch/$name.stderr"
  else
    echo "stderr of $name: (empty)"
  fi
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
  local name=fit-$QV_SCREEN line
  start "$release" "$name"
  if ! line=$(wait_window "Quorvane" $pid); then no_window $pid "$name"; return; fi
  sleep 0.5
  line=$("$xwin" list | grep -F "Quorvane" | head -1)
  echo "RESULT $name $(awk -F'\t' '{print $4, $5, $2, $3}' <<<"$line")"
  "$xwin" close "Quorvane"
  wait_exit $pid
  echo "RESULT $name-exit $status"
}

scenario_hosttest() {
  fresh_home
  local work line
  work=$(mktemp -d "$scratch/work.XXXXXX")
  cd "$work" || return
  for run in 1 2; do
    start "$hosttest" "run$run"
    if ! line=$(wait_window "Host test main runs=" $pid); then no_window $pid "run$run"; return; fi
    wait_window "Host test preview" $pid >/dev/null || echo "RESULT run$run-preview none"
    echo "RESULT run$run title $(cut -f1 <<<"$line")"
    if [ "$run" = 1 ]; then
      echo "RESULT export $(od -An -tx1 -N8 hosttest-export.png 2>/dev/null | tr -d ' \n')"
      # Closing "main" leaves the preview open and the process running.
      "$xwin" close "Host test main"
      sleep 1
      if alive $pid; then echo "RESULT after-main running"; else echo "RESULT after-main ended"; fi
      echo "RESULT after-main windows $("$xwin" list | cut -f1 | tr '\n' '|')"
      "$xwin" close "Host test preview"
      wait_exit $pid
      echo "RESULT run1-exit $status"
    else
      "$xwin" close "Host test preview"
      "$xwin" close "Host test main"
      wait_exit $pid
      echo "RESULT run2-exit $status"
    fi
  done
}

# qv_xwin among windows that vanish while it scans: every scan ends normally,
# still lists the window that stays, and can send that window a close.
scenario_xwin() {
  "$xchurn" >"$scratch/xchurn.ready" 2>"$scratch/xchurn.stderr" & local churn=$!
  local end
  end=$(deadline "$window_budget")
  until grep -q ready "$scratch/xchurn.ready" || ! alive $churn || past "$end"; do sleep 0.05; done
  local lists=0 listed=0 closes=0
  for _ in $(seq 1 100); do
    "$xwin" list >"$scratch/xwin.list" 2>>"$scratch/xwin.stderr" && lists=$((lists + 1))
    grep -q "^steady"$'\t' "$scratch/xwin.list" && listed=$((listed + 1))
  done
  for _ in $(seq 1 30); do
    "$xwin" close steady 2>>"$scratch/xwin.stderr" && closes=$((closes + 1))
  done
  kill $churn
  echo "RESULT xwin lists $lists listed $listed closes $closes"
}

if [ -n "$scenario" ]; then
  "scenario_$scenario"
  exit 0
fi

# --- checks ----------------------------------------------------------------

result() { grep "^RESULT $1 " "$2" | head -1 | cut -d' ' -f3-; }

for screen in "1366x768:980 668 193 50" "1920x1080:980 680 470 200" "800x600:720 500 40 50"; do
  size=${screen%%:*} want=${screen#*:}
  on_screen "$size" fit
  out=$scratch/fit-$size.out
  got=$(result "fit-$size" "$out")
  if [ "$got" = "$want" ]; then ok "on $size window \"main\" opens at the fitted size and centred ($got)"
  elif [[ "$got" == no-window* ]]; then not_ok "on $size window \"main\" opens at the fitted size and centred" "$(start_detail "fit-$size" "$out")"
  else not_ok "on $size window \"main\" opens at the fitted size and centred" "want '$want', got '$got'"; fi
  status=$(result "fit-$size-exit" "$out")
  if [[ "$got" == no-window* ]]; then skip "on $size closing the last window ends the process with status 0" "no window opened"
  elif [ "$status" = 0 ]; then ok "on $size closing the last window ends the process with status 0"
  else not_ok "on $size closing the last window ends the process with status 0" "status: $status"$'\n'"$(start_detail "fit-$size" "$out")"; fi
done

fresh_home
stderr=$(env -u DISPLAY -u WAYLAND_DISPLAY "$release" 2>&1 >/dev/null)
status=$?
if [ $status = 101 ] && [[ "$stderr" == "无法启动Quorvane: "* ]] && [ "$(wc -l <<<"$stderr")" = 1 ]; then
  ok "without a display the program exits with 101 and one line on stderr"
else
  not_ok "without a display the program exits with 101 and one line on stderr" "status $status, stderr: $stderr"
fi

on_screen 1366x768 hosttest
out=$scratch/hosttest-1366x768.out
# Whether start $1 of the scenario showed its main window.
opened() { [[ "$(result "$1" "$out")" == title* ]]; }
title=$(result run1 "$out" | sed 's/^title //')
want_title="Host test main runs=1 module=ok wasm=5 saved=ok preview=ok events=ok"
what="a module script and the WebAssembly load from the embedded table; a page's save_export writes; an event reaches another window and back"
if [ "$title" = "$want_title" ]; then ok "$what"
elif opened run1; then not_ok "$what" "title: $title"
else not_ok "$what" "$(start_detail run1 "$out")"; fi
if opened run1; then
  if [ "$(result export "$out")" = "89504e470d0a1a0a" ]; then ok "the file saved from the page holds the page's bytes"
  else not_ok "the file saved from the page holds the page's bytes" "$(result export "$out")"; fi
  if [ "$(result after-main "$out")" = "running" ] && [[ "$(grep '^RESULT after-main windows' "$out")" == *"Host test preview"* ]]; then
    ok "closing \"main\" while another window is open keeps the process and that window"
  else not_ok "closing \"main\" while another window is open keeps the process and that window" "$(grep after-main "$out")"; fi
  if [ "$(result run1-exit "$out")" = 0 ]; then ok "closing the last window exits with status 0"
  else not_ok "closing the last window exits with status 0" "status: $(result run1-exit "$out")"$'\n'"$(start_detail run1 "$out")"; fi
  # The second run: first that it opened at all, then what it read back.
  if opened run2; then ok "a second run of the program opens its main window"
  else not_ok "a second run of the program opens its main window" "$(start_detail run2 "$out")"; fi
  if ! opened run2; then skip "local storage survives a restart (runs=2)" "the second run opened no window"
  elif [[ "$(result run2 "$out")" == "title Host test main runs=2 "* ]]; then ok "local storage survives a restart (runs=2)"
  else not_ok "local storage survives a restart (runs=2)" "second run's $(result run2 "$out")"; fi
  if ! opened run2; then skip "the second run ends with status 0" "the second run opened no window"
  elif [ "$(result run2-exit "$out")" = 0 ]; then ok "the second run ends with status 0"
  else not_ok "the second run ends with status 0" "status: $(result run2-exit "$out")"$'\n'"$(start_detail run2 "$out")"; fi
else
  for what in "the file saved from the page holds the page's bytes" \
    "closing \"main\" while another window is open keeps the process and that window" \
    "closing the last window exits with status 0" "a second run of the program opens its main window" \
    "local storage survives a restart (runs=2)" "the second run ends with status 0"; do
    skip "$what" "the first run opened no window"
  done
fi

on_screen 1366x768 xwin
got=$(result xwin "$scratch/xwin-1366x768.out")
what="qv_xwin skips windows that vanish while it scans, and lists and closes the others"
if [ "$got" = "lists 100 listed 100 closes 30" ] && ! grep -q "X Error" "$scratch/xwin.stderr"; then ok "$what"
else not_ok "$what" "$got"$'\n'"$(head -n 12 "$scratch/xwin.stderr" "$scratch/xchurn.stderr" 2>&1)"; fi

# WebDriver end to end (node:test prints its own summary).
if command -v WebKitWebDriver >/dev/null; then
  what="WebDriver: title, command answers, bytes, events, windows and refusals"
  wd_suite() { QV_BUILD_DIR="$build" xvfb-run -a -s "-screen 0 1366x768x24" node --test "$here/webdriver.test.mjs" >"$scratch/wd.out" 2>&1; }
  wd_suite
  wd_status=$?
  if [ $wd_status != 0 ] && { grep -q "cannot open a display" "$scratch/wd.out" || grep -q "Xvfb failed to start" "$scratch/wd.out"; }; then
    echo "# WebDriver: the display could not be reached ($(grep -m1 -o -e 'cannot open a display[^\"]*' -e 'Xvfb failed to start' "$scratch/wd.out")); once more on a new X server"
    wd_suite
    wd_status=$?
  fi
  if [ $wd_status = 0 ]; then ok "$what"
  else
    not_ok "$what"
    cat "$scratch/wd.out"
  fi
else
  not_ok "WebDriver: WebKitWebDriver is not installed (webkit2gtk-driver)"
fi

echo "host end-to-end: $passed passed, $failed failed$([ $skipped = 0 ] || echo ", $skipped skipped")"
[ $failed = 0 ]
