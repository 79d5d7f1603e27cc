#!/usr/bin/env bash
# What one more byte costs the whole program, as users run it: instructions
# (callgrind, every instruction of the process counted) of
# `condrv --format json FILE` on the first 1 MB and the first 2 MB of each
# workload; the difference divided by the extra bytes is the marginal cost of a
# byte with reading, the write requests and the driver all in, and the start,
# the loading of the fonts and the final screen cancel out.
#
#   bench/whole_program.sh [BUILD_DIR]
#
# Prints one table: Ir/B per workload, and as a multiple of the floor (the
# tight loop that leaves the same cells: 14.8 / 14.2 / 13.2 Ir/B); then the
# same with --history 0. json lists the rows kept as they scroll off the top
# (up to --history, 10000 by default): where the first MB scrolls fewer rows
# than that (art) the second MB's figure includes writing out the rows it
# added, which --history 0 leaves out. Needs
# valgrind (scripts/setup-bench.sh) and the shared workload generator
# (SHARED_DIR, default ../shared beside the checkout). About a minute.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shared=${SHARED_DIR:-$here/../../shared}
work=${BENCH_STREAMS_DIR:-/tmp/serkit-bench}
condrv="$build/bin/condrv"
[ -x "$condrv" ] || { echo "whole_program: $condrv missing (build first)" >&2; exit 1; }
[ -f "$shared/bench/gen_streams.py" ] || { echo "whole_program: no workload generator at $shared/bench/gen_streams.py (set SHARED_DIR)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "whole_program: valgrind is not installed (scripts/setup-bench.sh)" >&2; exit 1; }
mkdir -p "$work/1mb" "$work/2mb"
[ -f "$work/1mb/plain.txt" ] || python3 "$shared/bench/gen_streams.py" "$work/1mb" --mb 1 >/dev/null
[ -f "$work/2mb/plain.txt" ] || python3 "$shared/bench/gen_streams.py" "$work/2mb" --mb 2 >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

total_ir() {  # file [option...]
    local file=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$condrv" "$@" --format json "$file" >/dev/null 2>&1
    grep -E '^totals:' "$out/cg" | head -1 | awk '{print $2}'
}

echo "| workload | Ir/B (marginal) | floor | multiple | Ir/B, --history 0 | multiple |"
echo "|---|---|---|---|---|---|"
for pair in plain.txt:14.8 art.ans:14.2 curses.ans:13.2; do
    w=${pair%%:*}
    floor=${pair#*:}
    echo "whole_program: $w" >&2
    ir1=$(total_ir "$work/1mb/$w")
    ir2=$(total_ir "$work/2mb/$w")
    bare1=$(total_ir "$work/1mb/$w" --history 0)
    bare2=$(total_ir "$work/2mb/$w" --history 0)
    s1=$(stat -c %s "$work/1mb/$w")
    s2=$(stat -c %s "$work/2mb/$w")
    python3 -c "m = ($ir2 - $ir1) / ($s2 - $s1); b = ($bare2 - $bare1) / ($s2 - $s1)
print(f'| ${w%%.*} | {m:.1f} | $floor | {m / $floor:.2f}x | {b:.1f} | {b / $floor:.2f}x |')"
done
