#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the program on the simulated headset:
#   ./run.sh                  opens the sample scene (build/bin/sample_vr.sce)
#   ./run.sh file.sce         opens a scene file
#   ./run.sh host port        connects to a simulation server
# The program runs in the folder run.sh was started from: relative paths, on the command line and
# in the variables it reads (QUONIX_VRSIM_CAPTURE_DIR, QUONIX_VRSIM_SCRIPT, ...), are taken from
# there. Without a display the program runs under Xvfb for a few seconds (longer until its first
# eye image, up to three minutes) and leaves the headset's eye images and a screenshot of its
# window in a folder whose name it prints (QUONIX_RUN_OUTPUT chooses the folder;
# QUONIX_RUN_SECONDS how long the program runs; QUONIX_VRSIM_CAPTURE_DIR, when set, where the eye
# images go). The run ends with a non-zero status when the program shows an error box, ends with
# an error, or writes no eye image; a program that ends by itself with 0 (QUONIX_VRSIM_EXIT_AFTER)
# is a success. Every X tool it runs on the program's window has a time limit.
set -euo pipefail
CALLER_DIR="$(pwd)"
cd "$(dirname "$0")"
scripts/install-deps.sh
QUONIX_BUILD_TARGET=quonix_program scripts/build.sh
BIN_DIR="$(cd "${QUONIX_BUILD_DIR:-build}/bin" && pwd)"
BIN="$BIN_DIR/quonixvr"
if [ "$#" -eq 0 ]; then
  set -- "$BIN_DIR/sample_vr.sce"
fi
cd "$CALLER_DIR"
if [ -n "${DISPLAY:-}" ]; then
  exec "$BIN" "$@"
fi

OUT="${QUONIX_RUN_OUTPUT:-$(mktemp -d "${TMPDIR:-/tmp}/quonixvr-run-XXXXXX")}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
rm -f "$OUT/window.png" "$OUT/title.txt"
RUN_SECONDS="${QUONIX_RUN_SECONDS:-8}"
# The eye images go where the user asked; otherwise every tenth frame's into the output folder.
if [ -z "${QUONIX_VRSIM_CAPTURE_DIR:-}" ]; then
  export QUONIX_VRSIM_CAPTURE_DIR="$OUT/eyes"
  if [ -z "${QUONIX_VRSIM_CAPTURE_EVERY:-}" ] && [ -z "${QUONIX_VRSIM_CAPTURE_FRAMES:-}" ]; then
    export QUONIX_VRSIM_CAPTURE_EVERY=10
  fi
fi
mkdir -p "$QUONIX_VRSIM_CAPTURE_DIR"
EYES="$(cd "$QUONIX_VRSIM_CAPTURE_DIR" && pwd)"
TITLE="Mavolin Quonix Virtual Reality"

# An X server of the run's own.
xvfb=""
pid=""
# Whether the program still runs: kill -0 also reaches it once it has ended, until it is waited
# for.
running() {
  local state
  state="$(sed -n 's/^.*) \(.\).*/\1/p' "/proc/$pid/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
# The X tools, each with a time limit: a window may vanish under them (the program may end by
# itself at any moment), and import then waits for it for ever.
x_tool() {
  timeout -k 2 10 "$@"
}
cleanup() {
  if [ -n "$pid" ] && running; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -f "$OUT/.display" "$OUT/.started"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
exec 3>"$OUT/.display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp >"$OUT/xvfb.txt" 2>&1 &
xvfb=$!
exec 3>&-
display=""
for _ in $(seq 100); do
  display="$(cat "$OUT/.display")"
  [ -n "$display" ] && break
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "run.sh: Xvfb did not start (see $OUT/xvfb.txt)" >&2
  exit 1
fi
export DISPLAY=":$display"

# Eye images newer than this are the run's own.
touch "$OUT/.started"
new_eye_image() {
  [ -n "$(find "$EYES" -maxdepth 1 -name 'frame-*.png' -newer "$OUT/.started" -print -quit 2>/dev/null)" ]
}
"$BIN" "$@" >"$OUT/stdout.txt" 2>"$OUT/stderr.txt" &
pid=$!

end=$((SECONDS + RUN_SECONDS))
# A slow or loaded machine may take longer than that to its first frame: keep going until the
# headset has an eye image, for up to three minutes.
give_up=$((SECONDS + 180))
error_box=0
while running; do
  # The scene and frame pickers take their first entry, as Return on them does.
  for picker in $(x_tool xdotool search --all --onlyvisible --pid "$pid" --name "^Select (scene|frame)$" 2>/dev/null); do
    x_tool xdotool windowfocus --sync "$picker" key Return 2>/dev/null || true
  done
  # An error box is a second window with the bare product title, beside the main window; its
  # text is logged with it.
  if grep -q '^Error: ' "$OUT/stderr.txt" &&
      [ "$( (x_tool xdotool search --all --onlyvisible --pid "$pid" --name "^$TITLE\$" || true) 2>/dev/null | wc -l)" -ge 2 ]; then
    error_box=1
    break
  fi
  if [ $SECONDS -ge $give_up ] || { [ $SECONDS -ge $end ] && new_eye_image; }; then
    break
  fi
  sleep 0.5
done

status=0
screenshot="no window screenshot (the program ended by itself)"
if running; then
  window="$( (x_tool xdotool search --all --onlyvisible --pid "$pid" --name "^$TITLE" || true) 2>/dev/null | head -n 1)"
  if [ -n "$window" ]; then
    x_tool xdotool getwindowname "$window" >"$OUT/title.txt" 2>/dev/null || true
    # With a box, the whole screen: the box stands over the window.
    if [ "$error_box" -eq 1 ]; then
      x_tool import -window root "$OUT/window.png" 2>/dev/null || true
    else
      x_tool import -window "$window" "$OUT/window.png" 2>/dev/null || true
    fi
  fi
  if [ -f "$OUT/window.png" ]; then
    screenshot="window screenshot $OUT/window.png"
  else
    screenshot="no window screenshot (the window could not be taken)"
  fi
  # It may end by itself meanwhile; what it ends with then counts.
  if running; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
  else
    wait "$pid" || status=$?
  fi
else
  wait "$pid" || status=$?
fi
pid=""

echo "quonixvr ran under Xvfb: eye images in $EYES ($(ls "$EYES" | wc -l) files)," \
  "$screenshot, window title, output and errors in $OUT"
if [ "$error_box" -eq 1 ]; then
  echo "run.sh: quonixvr showed an error box:" >&2
  sed -n '/^Error: /,$p' "$OUT/stderr.txt" | head -n 20 >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "run.sh: quonixvr ended with exit code $status; its last words:" >&2
  tail -n 20 "$OUT/stdout.txt" "$OUT/stderr.txt" >&2
  exit "$status"
fi
if ! new_eye_image; then
  echo "run.sh: quonixvr wrote no eye image (see $OUT/stderr.txt)" >&2
  exit 1
fi
