#!/usr/bin/env bash
# Runs a test program on an X server of its own:
#   tests/with-own-display.sh PROGRAM [ARGUMENT...]
# A fresh Xvfb per test lets display tests run side by side: none takes another's keyboard focus
# or windows. The program runs in a process group of its own; when it ends (or this script is
# interrupted), whatever it left running in that group and the X server end with it. ctest's
# time-out kills this script's whole process tree. The exit status is the program's.
set -uo pipefail

work="$(mktemp -d "${TMPDIR:-/tmp}/quonix-display-XXXXXX")" || exit 1
xvfb=""
test_pid=""
cleanup() {
  if [ -n "$test_pid" ]; then kill -KILL -- "-$test_pid" 2>/dev/null; fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb writes the display number it chose to the pipe once it accepts connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
display=""
read -r -t 60 display <"$work/display"
if [ -z "$display" ]; then
  echo "with-own-display: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
# Nothing of the folder is needed once the server runs: it goes now, as a time-out leaves no
# chance to remove it later.
rm -rf "$work"
work=""
export DISPLAY=":$display"
export QSG_RENDER_LOOP="${QSG_RENDER_LOOP:-threaded}"

set -m  # the program gets a process group of its own
"$@" &
test_pid=$!
set +m
wait "$test_pid"
status=$?
# A signal trapped above interrupts the wait with a status above 128; the program may still run.
exit "$status"
