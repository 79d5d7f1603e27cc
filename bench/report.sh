#!/usr/bin/env bash
# Regenerates the engine table: instructions per byte (callgrind, feed loop
# only, first 1 MB of each workload) and MB/s (best of 5, 8 MB workloads), for
# the limit and subset loops, our driver with both back ends and the peer
# engines, all in one run; then each engine's instructions per byte as a
# multiple of the limit's.
#   bench/report.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shared=${SHARED_DIR:-$here/../../shared}
work=${BENCH_STREAMS_DIR:-/tmp/serkit-bench}
mkdir -p "$work/1mb" "$work/8mb"
[ -f "$work/1mb/plain.txt" ] || python3 "$shared/bench/gen_streams.py" "$work/1mb" --mb 1 >/dev/null
[ -f "$work/8mb/plain.txt" ] || python3 "$shared/bench/gen_streams.py" "$work/8mb" --mb 8 >/dev/null
peers="$build/bin/bench_peers"
[ -x "$peers" ] || { echo "report: $peers missing (run scripts/setup-bench.sh, then rebuild)" >&2; exit 1; }

ir_per_byte() {  # engine file
  local out; out=$(mktemp)
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" "$peers" "$1" "$2" >/dev/null 2>&1
  local ir; ir=$(grep -E '^totals:' "$out" | head -1 | awk '{print $2}')
  rm -f "$out"
  python3 -c "print(f'{$ir / $(stat -c %s "$2"):.1f}')"
}
mbps() { "$peers" "$1" "$2" --repeat 5 | cut -f4; }

declare -A ir
echo "| engine | plain MB/s | plain Ir/B | art MB/s | art Ir/B | curses MB/s | curses Ir/B |"
echo "|---|---|---|---|---|---|---|"
for engine in limit subset condrv-bios condrv-direct vterm tsm; do
  row="| $engine"
  for w in plain.txt art.ans curses.ans; do
    ir[$engine.$w]=$(ir_per_byte $engine "$work/1mb/$w")
    row+=" | $(mbps $engine "$work/8mb/$w") | ${ir[$engine.$w]}"
  done
  echo "$row |"
done
echo
echo "Instructions per byte as a multiple of the limit's (lower is better):"
echo
echo "| engine | plain | art | curses |"
echo "|---|---|---|---|"
for engine in subset condrv-bios condrv-direct vterm tsm; do
  row="| $engine"
  for w in plain.txt art.ans curses.ans; do
    row+=" | $(python3 -c "print(f'{${ir[$engine.$w]} / ${ir[limit.$w]}:.1f}x')")"
  done
  echo "$row |"
done
