#!/usr/bin/env bash
# condrv --each over many files: wall time and processor time with one worker
# and with one a core, and the cores the run kept busy ((user + system) /
# wall, from GNU time: scripts/setup-bench.sh). Fails unless the run with one worker a core kept more than one core
# busy (on a machine that has more than one).
#
#   bench/each_cores.sh [BUILD_DIR] [COPIES]
#
# The files: the art corpus ($SHARED_DIR/corpus/ansi, when it is there) and
# the kit's own workloads (make_stream: art and curses, 1 MB each), COPIES
# times over (default 8), drawn as PNG pictures with --rows auto.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
copies=${2:-8}
shared=${SHARED_DIR:-$here/../../shared}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/in"
for ((i = 0; i < copies; i++)); do
  for w in art curses; do "$build/bin/make_stream" "$w" 1 "$i" > "$tmp/in/$w-$i.ans"; done
  if [ -d "$shared/corpus/ansi" ]; then
    for f in "$shared"/corpus/ansi/*.ans "$shared"/corpus/ansi/*.ANS; do cp "$f" "$tmp/in/$i-${f##*/}"; done
  fi
done
files=("$tmp"/in/*)
cores=$(nproc)
printf '%d files, %d cores\n' "${#files[@]}" "$cores"
printf '| %-10s | %8s | %8s | %10s |\n' "workers" "wall s" "cpu s" "cores busy"
busy_all=0
for jobs in 1 "$cores"; do
  rm -rf "$tmp/out"
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" \
    "$build/bin/condrv" --each -j "$jobs" --rows auto --format png -o "$tmp/out" "${files[@]}" 2> "$tmp/log"
  read -r wall cpu busy < <(awk '{printf "%.2f %.2f %.2f\n", $1, $2 + $3, ($2 + $3) / ($1 > 0 ? $1 : 0.01)}' "$tmp/time")
  printf '| %-10s | %8s | %8s | %10s |\n' "-j $jobs" "$wall" "$cpu" "$busy"
  busy_all=$busy
  tail -n 1 "$tmp/log"
done
if [ "$cores" -gt 1 ] && ! awk -v b="$busy_all" 'BEGIN {exit !(b > 1.0)}'; then
  echo "each_cores: one worker a core kept only $busy_all cores busy" >&2
  exit 1
fi
