#!/usr/bin/env bash
# Plays the demo track in the player. Without a display, runs it under Xvfb for a few
# seconds and saves a screenshot of the screen, so a headless machine shows it working.
#   run-demo.sh [BUILD_DIR]            the build's player and demo/ of the source
#   run-demo.sh --installed [OUT_DIR]  the installed player (on PATH) and its demo track
# QUILLET_DEMO_SECONDS: seconds before the screenshot (default 8); QUILLET_DEMO_LATER:
# seconds after it for a second one, demo-screenshot-later.png, to see the picture move.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${QUILLET_DEMO_SECONDS:-8}
later=${QUILLET_DEMO_LATER:-0}
if [ "${1:-}" = --installed ]; then
  out_dir=${2:-build/release}
  player=$(command -v quillet || true)
  if [ -z "$player" ]; then
    echo "run-demo: no quillet on PATH; install the package first (make deb)" >&2
    exit 1
  fi
  # The demo lies in the data folder beside the program's bin folder.
  demo_dir=$(dirname "$(realpath "$player")")/../share/quillet/demo
else
  out_dir=${1:-build/release}
  player="$out_dir/player/app/quillet"
  demo_dir=demo
fi

if [ ! -x "$player" ]; then
  echo "run-demo: $player is missing; build first (make build)" >&2
  exit 1
fi
track=$(find "$demo_dir" -maxdepth 1 -type f \( -name '*.cdg' -o -name '*.bin' \) 2>/dev/null |
  sort | head -n 1)
if [ -z "$track" ]; then
  echo "run-demo: no demo track (*.cdg or *.bin) in $demo_dir" >&2
  exit 1
fi
track=$(realpath "$track")

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Playing $track (close the window to end)"
  exec "$player" "$track"
fi

shot="$out_dir/demo-screenshot.png"
shot_later="$out_dir/demo-screenshot-later.png"
mkdir -p "$(dirname "$shot")"
rm -f "$shot" "$shot_later"
# Nobody listens on a headless machine: a private sound server with a null output plays
# the audio, so the demo goes through the default output as on a desktop.
source scripts/null-sound-server.sh
start_null_sound_server
unset TINDLIB_AUDIO_SINK
echo "No display: playing $track under Xvfb for $seconds s"
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  "$1" "$2" &
  pid=$!
  sleep "$3"
  status=0
  if kill -0 "$pid" 2>/dev/null; then
    import -window root -trim +repage "$4" || status=$?
    if [ -n "${PULSE_SERVER:-}" ]; then
      echo "run-demo: $(pactl list short sink-inputs 2>/dev/null | wc -l) audio stream(s) playing"
    fi
    if [ "$5" != 0 ]; then
      sleep "$5"
      import -window root -trim +repage "$6" || status=$?
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  else
    echo "run-demo: the player ended early" >&2
    wait "$pid" || true
    status=1
  fi
  exit $status
' run-demo "$player" "$track" "$seconds" "$shot" "$later" "$shot_later"
echo "Screenshot of the player after $seconds s: $(realpath "$shot")"
if [ "$later" != 0 ]; then
  echo "Screenshot $later s later: $(realpath "$shot_later")"
fi
