#!/usr/bin/env bash
# Resident memory of cdgexport on a track whose picture never changes (an all-zero .cdg of
# 2 GB: 89 478 485 packets, 82.9 hours of silence), and how much of the video reaches the
# file meanwhile.
# The resident set must stay bounded (under 300 MB) however long the export runs.
# Usage: scripts/measure-export-memory.sh [build-dir] [seconds] [mp4|mkv|webm]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build/release}
seconds=${2:-120}
container=${3:-mp4}
exporter="$build_dir/tools/cdgexport/cdgexport"
if [ ! -x "$exporter" ]; then
  echo "no $exporter: build first (make build)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 2G "$work/huge.cdg"  # sparse: no disk is taken

"$exporter" --size 320x240 --progress "$work/huge.cdg" "$work/out.$container" \
  >"$work/progress" 2>/dev/null &
pid=$!
peak=0
for ((t = 10; t <= seconds; t += 10)); do
  sleep 10
  rss=$(awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$pid/status")
  peak=$((rss > peak ? rss : peak))
  # The export writes under a hidden part name beside the output until it is complete.
  written=$(find "$work" -maxdepth 1 -name ".out.$container.*.part" -printf '%s\n' |
    awk '{ s += $1 } END { printf "%.1f", s / 1048576 }')
  # A progress record: percent done, speed (times real time), seconds left.
  done_s=$(tail -n 1 "$work/progress" | awk -v total=298261 '{ print int($1 * total / 100) }')
  echo "after ${t} s: about ${done_s} s of video, resident ${rss} MB, written ${written} MB"
done
kill -INT "$pid"
wait "$pid" 2>/dev/null || true
echo "peak resident: ${peak} MB (bound: 300 MB)"
