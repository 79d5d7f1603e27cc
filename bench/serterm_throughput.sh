#!/usr/bin/env bash
# serterm against picocom in the same tmux, in the same run: the seconds from
# start until the last screen of a stream is drawn, and serterm's CPU use once
# the line falls idle.
#
#   bench/serterm_throughput.sh [BUILD_DIR] [FILE]
#
# FILE defaults to the 8 MB plain workload; each program runs RUNS times (3). serterm runs `cat FILE` as the remote
# host behind COM1 (an exec: line); picocom is attached to a pseudo-terminal into
# which the same cat writes. Both windows are 80x25 panes of one tmux server of
# our own, so their output is drawn by the same terminal.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shared=${SHARED_DIR:-$here/../../shared}
work=${BENCH_STREAMS_DIR:-/tmp/serkit-bench}
file=${2:-$work/8mb/plain.txt}
if [ ! -f "$file" ]; then
    mkdir -p "$work/8mb"
    python3 "$shared/bench/gen_streams.py" "$work/8mb" --mb 8 >/dev/null
fi
file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
for tool in tmux picocom python3; do
    command -v "$tool" >/dev/null || { echo "serterm_throughput: $tool is not installed" >&2; exit 1; }
done
[ -x "$build/bin/serterm" ] || { echo "serterm_throughput: $build/bin/serterm missing" >&2; exit 1; }

tmp=$(mktemp -d)
sock="serkit-bench-$$"
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    [ -f "$tmp/helper.pid" ] && kill "$(cat "$tmp/helper.pid")" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# A line sent after the stream (colours reset, on a line of its own); once a
# pane shows it, the stream's last screen has been drawn. (The stream's own
# last line would do for text, but not for art, whose lines hold escape
# sequences the screen does not show.)
last="serkit-bench: the end of the stream"
end_bytes='\033[0m\r\nserkit-bench: the end of the stream\r\n'
deadline_s=600

tmux -L "$sock" -f /dev/null new-session -d -s bench -x 80 -y 25 "sleep 100000"
tmux -L "$sock" set-option -g status off >/dev/null

now() { date +%s.%N; }

# wait_for_last WINDOW: polls the pane until it shows the stream's last line.
wait_for_last() {
    local start; start=$(now)
    while ! tmux -L "$sock" capture-pane -p -t "bench:$1" 2>/dev/null | grep -qF -- "$last"; do
        if (( $(date +%s) - ${start%.*} > deadline_s )); then
            echo "serterm_throughput: $1 did not draw the last screen within ${deadline_s}s" >&2
            exit 1
        fi
        sleep 0.01
    done
}

# cpu_ticks PID: user + system time in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# run_serterm: seconds until serterm shows the last screen; serterm's CPU use
# while idle afterwards goes to $tmp/idle.
run_serterm() {
    (cd "$tmp" && "$build/bin/sersetup" 9600 1 >/dev/null)
    local t0 t1 pid c0 c1 hz
    t0=$(now)
    tmux -L "$sock" new-window -d -t bench -n serterm \
        "cd '$tmp' && exec '$build/bin/serterm' --com1 'exec:cat \"$file\"; printf \"$end_bytes\"; exec sleep 100000'"
    wait_for_last serterm
    t1=$(now)
    # Idle: the remote host is asleep, nothing arrives; serterm waits in poll.
    pid=$(tmux -L "$sock" list-panes -t bench:serterm -F '#{pane_pid}')
    sleep 1
    hz=$(getconf CLK_TCK)
    c0=$(cpu_ticks "$pid")
    sleep 5
    c1=$(cpu_ticks "$pid")
    python3 -c "print(f'{100 * ($c1 - $c0) / $hz / 5:.2f}')" > "$tmp/idle"
    tmux -L "$sock" kill-window -t bench:serterm
    python3 -c "print(f'{$t1 - $t0:.3f}')"
}

# run_picocom: seconds from the first byte written until picocom shows the last
# screen. A pseudo-terminal is made whose far side the same cat writes into
# once picocom has the line open (picocom's start is not counted).
run_picocom() {
    rm -f "$tmp/pts" "$tmp/go"
    python3 - "$file" "$tmp/pts" "$tmp/go" "$(printf "$end_bytes")" <<'EOF_PY' &
import os, sys, time, tty
master, slave = os.openpty()
tty.setraw(slave)
with open(sys.argv[2] + ".new", "w") as f:
    f.write(os.ttyname(slave))
os.rename(sys.argv[2] + ".new", sys.argv[2])
while not os.path.exists(sys.argv[3]):
    time.sleep(0.005)
def write_all(data):
    view = memoryview(data)
    while view:
        view = view[os.write(master, view):]
with open(sys.argv[1], "rb") as src:
    while chunk := src.read(65536):
        write_all(chunk)
write_all(sys.argv[4].encode())
time.sleep(100000)
EOF_PY
    echo $! > "$tmp/helper.pid"
    local t0 t1 pts
    for _ in $(seq 500); do [ -f "$tmp/pts" ] && break; sleep 0.01; done
    pts=$(cat "$tmp/pts")
    tmux -L "$sock" new-window -d -t bench -n picocom "exec picocom -q -b 115200 '$pts'"
    sleep 0.5
    t0=$(now)
    touch "$tmp/go"
    wait_for_last picocom
    t1=$(now)
    tmux -L "$sock" kill-window -t bench:picocom
    kill "$(cat "$tmp/helper.pid")" 2>/dev/null || true
    rm -f "$tmp/helper.pid"
    python3 -c "print(f'{$t1 - $t0:.3f}')"
}

# Best of RUNS (default 3) for each, alternating so that both see the same machine.
runs=${RUNS:-3}
serterm_s=1e9
picocom_s=1e9
for _ in $(seq "$runs"); do
    s=$(run_serterm)
    serterm_s=$(python3 -c "print(min($serterm_s, $s))")
    p=$(run_picocom)
    picocom_s=$(python3 -c "print(min($picocom_s, $p))")
done

bytes=$(stat -c %s "$file")
mb=$(python3 -c "print(f'{$bytes / 1e6:.1f}')")
echo "| program | $(basename "$file") ($mb MB) until the last screen, best of $runs | MB/s |"
echo "|---|---|---|"
echo "| serterm | $(python3 -c "print(f'{$serterm_s:.2f}')") s | $(python3 -c "print(f'{$bytes / 1e6 / $serterm_s:.1f}')") |"
echo "| picocom | $(python3 -c "print(f'{$picocom_s:.2f}')") s | $(python3 -c "print(f'{$bytes / 1e6 / $picocom_s:.1f}')") |"
echo
echo "serterm idle: $(cat "$tmp/idle") % of a core (5 s, line open, nothing arriving)"
