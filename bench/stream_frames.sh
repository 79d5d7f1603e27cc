#!/usr/bin/env bash
# condrv --baud on long streams: the playing page (--format html) and the
# recording (--format cast) are written as their frames are made, so
# condrv's memory stays flat whatever the stream's length, and what it
# writes grows with the number of changes, never a whole screen per frame
# for what did not change.
#
#   bench/stream_frames.sh [BUILD_DIR] [MEGABYTES] [LIMIT_MB] [BAUD]
#
# For each of the kit's workloads (make_stream: plain, art, curses), 1 MB and
# MEGABYTES (100) of it at BAUD (115200, the fastest: the most frames a byte)
# through a FIFO, the output through a pipe to a counter (nothing on disk):
# peak resident memory, seconds, the frames (page) or events (cast), the
# bytes, and the bytes a frame. Fails when a run is over LIMIT_MB (64) of
# resident memory, when the long stream takes more than 4 MB above the
# short one, or when a frame averages more than a whole screen's worth
# (the page: 25 rows of 80 cells, each a run of its own, about 48 KB; the
# cast: 25 x 80 cells, each a cursor move, a colour and a glyph, 32 KB).
# Needs GNU time (scripts/setup-bench.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
megabytes=${2:-100}
limit_mb=${3:-64}
baud=${4:-115200}
condrv=$build/bin/condrv
make_stream=$build/bin/make_stream
for p in "$condrv" "$make_stream" /usr/bin/time; do
  [ -x "$p" ] || { echo "stream_frames: $p is missing (build the kit; scripts/setup-bench.sh installs GNU time)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Runs condrv on MB megabytes of a workload in a format; sets kb, seconds, frames, bytes.
run() {
  local workload=$1 mb=$2 format=$3 marker
  [ "$format" = html ] && marker='^@' || marker='^\['
  mkfifo "$work/in"
  "$make_stream" "$workload" "$mb" > "$work/in" &
  /usr/bin/time -f '%M %e' -o "$work/time" "$condrv" --raw --baud "$baud" --format "$format" < "$work/in" |
    tee >(grep -c "$marker" > "$work/frames") | wc -c > "$work/bytes"
  wait
  rm "$work/in"
  sleep 0.2  # the counter in the process substitution finishes
  read -r kb seconds < "$work/time"
  frames=$(cat "$work/frames")
  bytes=$(cat "$work/bytes")
}

printf '%-8s %-5s %5s %8s %8s %9s %14s %10s\n' workload fmt MB resident seconds frames bytes bytes/frame
for workload in plain art curses; do
  for format in html cast; do
    [ "$format" = html ] && per_frame=49152 || per_frame=32768
    short_kb=0
    for mb in 1 "$megabytes"; do
      run "$workload" "$mb" "$format"
      printf '%-8s %-5s %5d %5d MB %8.2f %9d %14d %10d\n' "$workload" "$format" "$mb" $(( (kb + 1023) / 1024 )) \
        "$seconds" "$frames" "$bytes" $(( bytes / (frames > 0 ? frames : 1) ))
      (( kb / 1024 < limit_mb )) || { echo "  over the $limit_mb MB limit"; failed=1; }
      (( frames > 0 )) || { echo "  no frames"; failed=1; }
      (( bytes <= frames * per_frame + 1048576 )) || { echo "  more than a screen a frame"; failed=1; }
      if (( mb == 1 )); then short_kb=$kb; elif (( kb > short_kb + 4096 )); then
        echo "  memory grew with the stream: $short_kb KB for 1 MB, $kb KB for $mb MB"; failed=1
      fi
    done
  done
done
exit "$failed"
