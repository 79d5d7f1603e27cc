#!/usr/bin/env bash
# The performance figures of the README and of bench/README.md, all from one
# run: instructions per byte (callgrind, feed loop only, first 1 MB of each
# workload) and MB/s (best of 5, 8 MB workloads) of the limit and subset loops,
# our driver with both back ends and the peer engines libvterm and libtsm; each
# engine's instructions per byte as a multiple of the limit's; serterm against
# picocom on the three 8 MB workloads (bench/serterm_throughput.sh), and the
# key echo of serterm, picocom and tio (bench/serterm_latency.sh, LATENCY_KEYS
# keys each, default 100); and the whole program's marginal cost of a byte
# (bench/whole_program.sh: condrv --format json on the first 1 MB and 2 MB);
# and 16 MiB ZMODEM through serterm both ways against lrzsz's sz and rz
# (bench/serterm_transfer.sh).
#
#   bench/report.sh [--write] [BUILD_DIR]
#
# The tables are printed; --write also puts them into README.md and
# bench/README.md, between their <!-- report.sh NAME --> and
# <!-- end report.sh --> lines. Needs valgrind, tmux, picocom, tio and the peer
# libraries (scripts/setup-bench.sh), and the shared workload generator
# (SHARED_DIR, default ../shared beside the checkout), lrzsz and socat. About six minutes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
write=false
if [ "${1:-}" = "--write" ]; then
  write=true
  shift
fi
build=$(cd "${1:-$here/../build}" && pwd)
shared=${SHARED_DIR:-$here/../../shared}
work=${BENCH_STREAMS_DIR:-/tmp/serkit-bench}
[ -f "$shared/bench/gen_streams.py" ] || { echo "report: no workload generator at $shared/bench/gen_streams.py (set SHARED_DIR)" >&2; exit 1; }
mkdir -p "$work/1mb" "$work/8mb"
[ -f "$work/1mb/plain.txt" ] || python3 "$shared/bench/gen_streams.py" "$work/1mb" --mb 1 >/dev/null
[ -f "$work/8mb/plain.txt" ] || python3 "$shared/bench/gen_streams.py" "$work/8mb" --mb 8 >/dev/null
peers="$build/bin/bench_peers"
[ -x "$peers" ] || { echo "report: $peers missing (run scripts/setup-bench.sh, then rebuild)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "report: valgrind is not installed (scripts/setup-bench.sh)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

ir_per_byte() {  # engine file
  local cg="$out/callgrind.out"
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$cg" "$peers" "$1" "$2" >/dev/null 2>&1
  local ir; ir=$(grep -E '^totals:' "$cg" | head -1 | awk '{print $2}')
  python3 -c "print(f'{$ir / $(stat -c %s "$2"):.1f}')"
}
mbps() { "$peers" "$1" "$2" --repeat 5 | cut -f4; }
version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null | sed 's/-[^-]*$//'; }

engines=(limit subset condrv-bios condrv-direct vterm tsm)
workloads=(plain.txt art.ans curses.ans)
declare -A ir speed
for engine in "${engines[@]}"; do
  for w in "${workloads[@]}"; do
    echo "report: $engine on $w" >&2
    ir[$engine.$w]=$(ir_per_byte "$engine" "$work/1mb/$w")
    speed[$engine.$w]=$(mbps "$engine" "$work/8mb/$w")
  done
done
ratio() { python3 -c "print(f'{${ir[$1.$2]} / ${ir[limit.$2]}:.1f}x')"; }

{
  echo "| engine | plain MB/s | plain Ir/B | art MB/s | art Ir/B | curses MB/s | curses Ir/B |"
  echo "|---|---|---|---|---|---|---|"
  for engine in "${engines[@]}"; do
    row="| $engine"
    for w in "${workloads[@]}"; do row+=" | ${speed[$engine.$w]} | ${ir[$engine.$w]}"; done
    echo "$row |"
  done
  echo
  echo "Instructions per byte as a multiple of the limit's (lower is better):"
  echo
  echo "| engine | plain | art | curses |"
  echo "|---|---|---|---|"
  for engine in "${engines[@]:1}"; do
    row="| $engine"
    for w in "${workloads[@]}"; do row+=" | $(ratio "$engine" "$w")"; done
    echo "$row |"
  done
} > "$out/engines"

echo "report: the whole program, per byte" >&2
SHARED_DIR=$shared BENCH_STREAMS_DIR=$work "$here/whole_program.sh" "$build" > "$out/whole"

# serterm against picocom on each 8 MB workload, then key echo against picocom and tio.
declare -A secs
for w in "${workloads[@]}"; do
  echo "report: serterm and picocom on $w" >&2
  "$here/serterm_throughput.sh" "$build" "$work/8mb/$w" > "$out/throughput.$w"
  for p in serterm picocom; do
    secs[$p.$w]=$(awk -F' \\| ' '/^\| '$p' /{print $2}' "$out/throughput.$w" | cut -d' ' -f1)
  done
done
echo "report: key echo of serterm, picocom and tio" >&2
KEYS=${LATENCY_KEYS:-100} "$here/serterm_latency.sh" "$build" > "$out/latency"
echo_ms() { awk -F' \\| ' '/^\| '$1' /{print $2}' "$out/latency"; }
echo "report: ZMODEM through serterm against sz and rz" >&2
"$here/serterm_transfer.sh" "$build" > "$out/transfer"
serterm_s=${secs[serterm.plain.txt]}
picocom_s=${secs[picocom.plain.txt]}
{
  echo "Seconds until the last screen of each 8 MB workload is drawn (best of 3):"
  echo
  echo "| program | plain.txt | art.ans | curses.ans |"
  echo "|---|---|---|---|"
  for p in serterm picocom; do
    echo "| $p | ${secs[$p.plain.txt]} s | ${secs[$p.art.ans]} s | ${secs[$p.curses.ans]} s |"
  done
  echo
  grep '^serterm idle' "$out/throughput.plain.txt"
  echo
  cat "$out/latency"
} > "$out/serterm"

{
  echo "| engine | plain | art | curses |"
  echo "|---|---|---|---|"
  name() {
    case $1 in
      limit) echo "limit: the least work of a console" ;;
      condrv-bios) echo "condrv, BIOS back end" ;;
      condrv-direct) echo "condrv, direct back end" ;;
      vterm) echo "libvterm $(version libvterm-dev)" ;;
      tsm) echo "libtsm $(version libtsm-dev)" ;;
    esac
  }
  for engine in limit condrv-bios condrv-direct vterm tsm; do
    echo "| $(name $engine) | ${ir[$engine.plain.txt]} | ${ir[$engine.art.ans]} | ${ir[$engine.curses.ans]} |"
  done
  echo
  python3 - "${ir[limit.plain.txt]}" "${ir[limit.art.ans]}" "${ir[limit.curses.ans]}" \
    "${ir[condrv-bios.plain.txt]}" "${ir[condrv-bios.art.ans]}" "${ir[condrv-bios.curses.ans]}" \
    "${ir[vterm.plain.txt]}" "${ir[vterm.art.ans]}" "${ir[vterm.curses.ans]}" \
    "${ir[tsm.plain.txt]}" "${ir[tsm.art.ans]}" "${ir[tsm.curses.ans]}" "$serterm_s" "$picocom_s" \
    "$(echo_ms serterm)" "$(echo_ms picocom)" "$(echo_ms tio)" "${LATENCY_KEYS:-100}" <<'EOF_PY'
import sys, textwrap
v = [float(x) for x in sys.argv[1:13]]
echo_serterm, echo_picocom, echo_tio, keys = sys.argv[15:19]
limit, bios, vterm, tsm = v[0:3], v[3:6], v[6:9], v[9:12]
times = lambda xs: ", ".join(f"{x:.1f}x" for x in xs[:-1]) + f" and {xs[-1]:.1f}x"
print(textwrap.fill(f"With the BIOS back end the driver is {times([b / l for b, l in zip(bios, limit)])} the limit "
      f"(plain, art, curses), and {min(min(a, b) / c for a, b, c in zip(vterm, tsm, bios)):.0f}x to "
      f"{max(min(a, b) / c for a, b, c in zip(vterm, tsm, bios)):.0f}x below the better of the two VT engines. "
      f"serterm draws 8 MB of plain text in {float(sys.argv[13]):.2f} s inside tmux, where picocom takes "
      f"{float(sys.argv[14]):.2f} s in the same tmux and the same run. A key typed into serterm with an "
      f"echoing remote is back on the screen {echo_serterm} ms later (median of {keys}, as tmux reads it), "
      f"against {echo_picocom} ms for picocom and {echo_tio} ms for tio in the same run.", width=100))
EOF_PY
} > "$out/readme"

for block in engines serterm readme whole transfer; do
  echo "<!-- report.sh $block -->"
  cat "$out/$block"
  echo "<!-- end report.sh -->"
  echo
done

if $write; then
  python3 - "$here/../README.md" readme "$out/readme" "$here/../README.md" whole "$out/whole" \
    "$here/README.md" engines "$out/engines" \
    "$here/README.md" serterm "$out/serterm" "$here/../README.md" transfer "$out/transfer" \
    "$here/README.md" transfer "$out/transfer" <<'EOF_PY'
import re, sys
args = sys.argv[1:]
for i in range(0, len(args), 3):
    path, name, table = args[i], args[i + 1], open(args[i + 2]).read()
    text = open(path).read()
    pattern = re.compile(r"(<!-- report\.sh " + name + r" -->\n).*?(<!-- end report\.sh -->)", re.S)
    if not pattern.search(text):
        sys.exit(f"report: {path} has no block for {name}")
    text = pattern.sub(lambda m: m.group(1) + table + m.group(2), text, count=1)
    open(path, "w").write(text)
    print(f"report: {name} written into {path}", file=sys.stderr)
EOF_PY
fi
