#!/usr/bin/env bash
# Peak resident memory of condrv on large input and large output, each checked
# to be complete:
#   - 100 MB streams of each of the kit's workloads (make_stream) fed with --raw
#     through a pipe: the final screen must come out whole;
#   - a script of 100000 dump lines: every dump must come out, each a whole line.
# Usage: bench/condrv_memory.sh [BUILD_DIR] [LIMIT_MB]   (defaults: build, 64)
# Fails when a run exceeds LIMIT_MB of resident memory or its output is short.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
limit_mb=${2:-64}
condrv=$build/bin/condrv
make_stream=$build/bin/make_stream
for p in "$condrv" "$make_stream" /usr/bin/time; do
  [ -x "$p" ] || { echo "condrv_memory: $p is missing (build the kit; scripts/setup-bench.sh installs GNU time)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Runs a command line under GNU time; prints its peak resident memory in MB and seconds.
measure() {
  local name=$1; shift
  if ! /usr/bin/time -f '%M %e' -o "$work/time" bash -c "$*"; then
    echo "$name: the run failed"; failed=1; return
  fi
  read -r kb seconds < "$work/time"
  local mb=$(( (kb + 1023) / 1024 ))
  printf '%-34s %6d MB resident  %6.2f s\n' "$name" "$mb" "$seconds"
  if (( mb >= limit_mb )); then echo "  over the $limit_mb MB limit"; failed=1; fi
}

# The generator runs outside the measured command: condrv reads it from a FIFO.
for workload in plain art curses; do
  mkfifo "$work/in"
  "$make_stream" "$workload" 100 > "$work/in" &
  measure "--raw, 100 MB of $workload" "'$condrv' --raw < '$work/in' > '$work/screen.txt'"
  wait
  rm "$work/in"
  rows=$(wc -l < "$work/screen.txt")
  [ "$rows" -eq 25 ] || { echo "  the screen has $rows rows, not 25"; failed=1; }
done

{ echo 'write "memory" 0x0D 0x0A'; awk 'BEGIN { for (i = 0; i < 100000; i++) print "dump" }'; } > "$work/dumps.script"
measure "--script, 100000 dump lines" "'$condrv' --script '$work/dumps.script' -o '$work/dumps.json'"
lines=$(wc -l < "$work/dumps.json")
whole=$(grep -c '^{"mode":3,.*}$' "$work/dumps.json" || true)
printf '%-34s %d lines, %d whole dumps, %d bytes\n' "  output" "$lines" "$whole" "$(stat -c %s "$work/dumps.json")"
[ "$lines" -eq 100000 ] && [ "$whole" -eq 100000 ] || { echo "  output is short"; failed=1; }
exit "$failed"
