#!/usr/bin/env bash
# Key echo latency: serterm, picocom and tio in the same tmux, in the same run,
# each on a serial line whose far end echoes every byte back at once. A key
# is typed into the program's pane (tmux send-keys) and the time is taken
# until tmux has the echoed key from the program's output, which tmux reports
# to a control-mode client as it reads it (%output). KEYS keys per program
# (50), one every PAUSE_MS (150 ms, so that each key comes after a quiet
# spell, as typing does), the programs in turns (each round started by the
# next program: the first of a round is measured a little slower); the
# median and the spread for each, in milliseconds.
#
#   bench/serterm_latency.sh [BUILD_DIR]
#
# The echoing far end is a pseudo-terminal whose master side writes back
# what it reads; each program opens the other side as its serial device (a
# program of its own for each, since serterm takes its device for itself alone).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
for tool in tmux picocom tio python3; do
    command -v "$tool" >/dev/null || { echo "serterm_latency: $tool is not installed (scripts/setup-bench.sh)" >&2; exit 1; }
done
[ -x "$build/bin/serterm" ] || { echo "serterm_latency: $build/bin/serterm missing" >&2; exit 1; }

tmp=$(mktemp -d)
sock="$tmp/tmux.sock"
pids=()
cleanup() {
    tmux -S "$sock" kill-server 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

# echo_line PATH: a pseudo-terminal that echoes; PATH links to the device side.
echo_line() {
    python3 - "$1" <<'EOF_PY' &
import os, select, sys, tty
master, slave = os.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), sys.argv[1])
os.close(slave)
while True:
    select.select([master], [], [])
    try:
        data = os.read(master, 4096)
    except OSError:  # no program has the device open (yet, or any more)
        select.select([], [], [], 0.01)
        continue
    os.write(master, data)
EOF_PY
    pids+=($!)
    for _ in $(seq 500); do [ -L "$1" ] && return; sleep 0.01; done
    echo "serterm_latency: the echoing line did not come up" >&2
    exit 1
}

tmux -S "$sock" -f /dev/null new-session -d -s bench -x 80 -y 25 "sleep 100000"
tmux -S "$sock" set-option -g status off >/dev/null
for prog in serterm picocom tio; do echo_line "$tmp/$prog.line"; done
(cd "$tmp" && "$build/bin/sersetup" 115200 1 >/dev/null)
tmux -S "$sock" new-window -d -t bench -n serterm "cd '$tmp' && exec '$build/bin/serterm' --com1 '$tmp/serterm.line'"
tmux -S "$sock" new-window -d -t bench -n picocom "exec picocom -q -b 115200 '$tmp/picocom.line'"
tmux -S "$sock" new-window -d -t bench -n tio "exec tio --mute -b 115200 '$tmp/tio.line'"
sleep 1.5

python3 - "$sock" "${KEYS:-50}" "${PAUSE_MS:-150}" <<'EOF_PY'
import os, select, statistics, subprocess, sys, time

sock, keys, pause = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) / 1000
programs = ["serterm", "picocom", "tio"]
pane = {}
for p in programs:
    out = subprocess.run(["tmux", "-S", sock, "display", "-p", "-t", "bench:" + p, "#{pane_id}"],
                         capture_output=True, text=True, check=True)
    pane[p] = out.stdout.strip()

ctl = subprocess.Popen(["tmux", "-S", sock, "-C", "attach", "-t", "bench"],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
fd = ctl.stdout.fileno()
pending = b""

def lines(timeout):
    """The control client's lines that arrive within timeout seconds."""
    global pending
    end = time.monotonic() + timeout
    while True:
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            yield line
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return
        pending += os.read(fd, 65536)

def drain(seconds):
    for _ in lines(seconds):
        pass

def echoed(line, p, key):
    prefix = b"%output " + pane[p].encode() + b" "
    return line.startswith(prefix) and key.encode() in line[len(prefix):]

drain(0.5)
times = {p: [] for p in programs}
alphabet = "wxyz"  # letters no escape sequence of these programs ends in
for i in range(keys):
    # Each round starts with another program, so none is always measured first.
    for p in programs[i % len(programs):] + programs[:i % len(programs)]:
        key = alphabet[i % len(alphabet)]
        drain(pause)
        t0 = time.monotonic()
        ctl.stdin.write(f"send-keys -t {pane[p]} -l {key}\n".encode())
        seen = None
        for line in lines(2.0):
            if echoed(line, p, key):
                seen = time.monotonic()
                break
        if seen is None:
            sys.exit(f"serterm_latency: {p} did not echo key {i + 1} within 2 s")
        times[p].append((seen - t0) * 1000)
ctl.stdin.close()

print(f"| program | key echo, median of {keys} (ms) | fastest | slowest |")
print("|---|---|---|---|")
for p in programs:
    t = times[p]
    print(f"| {p} | {statistics.median(t):.2f} | {min(t):.2f} | {max(t):.2f} |")
EOF_PY
