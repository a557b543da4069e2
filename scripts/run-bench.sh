#!/usr/bin/env bash
# Runs every benchmark binary of a build. The player's launch benchmark plays through the
# default output of a real sound server: all run on PulseAudio, then the benchmarks that
# use the default output run again on PipeWire (QUILLET_SOUND_SERVER names one server to
# run everything on instead). A short evening (player_evening, which starts and restarts
# a server of its own) closes the run on each server; its full length is run by hand.
set -euo pipefail
build=${1:-build/release}
cd "$(dirname "$0")/.."
source scripts/null-sound-server.sh
start_null_sound_server "${QUILLET_SOUND_SERVER:-pulseaudio}"
while IFS= read -r bench; do
  echo "== $(basename "$bench")"
  "$bench" "${@:2}"
done < <(find "$build/bench" -type f -perm -u+x -name '*_bench' | sort)

timing=$(find "$build/bench" -type f -perm -u+x -name 'player_timing_bench' | head -n 1)
if [ -z "${QUILLET_SOUND_SERVER:-}" ] && [ -n "$timing" ]; then
  stop_null_sound_server
  start_null_sound_server pipewire
  echo "== $(basename "$timing") through the default output on PipeWire"
  "$timing" --benchmark_filter='BM_LaunchToFirstGraphics/1' "${@:2}"
fi

evening=$(find "$build/bench" -type f -perm -u+x -name 'player_evening' | head -n 1)
if [ -n "$evening" ]; then
  for server in ${QUILLET_SOUND_SERVER:-pulseaudio pipewire}; do
    echo "== $(basename "$evening"), a short evening on $server"
    "$evening" --tracks=5 --seconds=10 --server="$server"
  done
fi
