#!/usr/bin/env bash
# serterm on an ssh: line under a flood: 100 MB from a shell on OpenSSH's
# server (started here on a loopback port, tests/host/serterm/peers/sshd_peer.sh),
# drawn by serterm in a tmux window of 80 x 25. Prints the seconds it took and
# serterm's peak resident memory (VmHWM) and its resident memory after the
# first 8 MB; fails when the peak is LIMIT_MB or more, or the flood does not
# come through whole.
# Usage: bench/serterm_ssh_flood.sh [BUILD_DIR] [LIMIT_MB]   (defaults: build, 32)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
limit_mb=${2:-32}
serterm=$build/bin/serterm
for tool in tmux ssh-keygen python3; do
  command -v "$tool" > /dev/null || { echo "serterm_ssh_flood: $tool is missing (scripts/setup.sh)" >&2; exit 2; }
done
[ -x "$serterm" ] || { echo "serterm_ssh_flood: $serterm is missing (build the kit)" >&2; exit 2; }
work=$(mktemp -d)
tmux="env TERM=xterm tmux -S $work/sock -f /dev/null"
cleanup() {
  $tmux kill-server 2> /dev/null || true
  if [ -f "$work/sshd.pid" ]; then
    pkill -KILL -P "$(cat "$work/sshd.pid")" 2> /dev/null || true
    kill "$(cat "$work/sshd.pid")" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/.ssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/home/.ssh/id_ed25519"
cp "$work/home/.ssh/id_ed25519.pub" "$work/authorized_keys"
"$here/../tests/host/serterm/peers/sshd_peer.sh" "$work" || { echo "serterm_ssh_flood: sshd did not start" >&2; exit 2; }
port=$(cat "$work/sshd.port")
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_ed25519.pub")" > "$work/home/.ssh/known_hosts"

$tmux new-session -d -x 80 -y 25 "cd $work && HOME=$work/home $serterm --com1 ssh:127.0.0.1:$port --log $work/line.log 2> $work/err; sleep 600"
wait_for() {  # wait_for SECONDS COMMAND...: polls until COMMAND succeeds
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@"; do
    (( $(date +%s) < deadline )) || return 1
    sleep 0.1
  done
}
pane_has() { $tmux capture-pane -p | grep -q "$1"; }
wait_for 20 pane_has '[#$] *$' || { echo "serterm_ssh_flood: no shell prompt" >&2; cat "$work/err" >&2; exit 1; }
pid=$(pgrep -P "$($tmux display -p '#{pane_pid}')" -x serterm)
start=$(date +%s.%N)
$tmux send-keys "stty raw -echo; head -c 100000000 /dev/zero | tr '\\0' x; stty sane; echo; echo flo''oded" Enter
log_over() { [ "$(stat -c %s "$work/line.log")" -gt "$1" ]; }
wait_for 60 log_over 8000000 || { echo "serterm_ssh_flood: the flood did not start" >&2; exit 1; }
warm_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
wait_for 300 pane_has '^flooded' || { echo "serterm_ssh_flood: the flood did not end" >&2; exit 1; }
end=$(date +%s.%N)
peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
got=$(tr -cd x < "$work/line.log" | wc -c)  # and the x of the command's echo
printf '100 MB over ssh: %.1f s, %d MB resident after 8 MB, %d MB at most\n' \
  "$(echo "$end - $start" | bc)" $(( (warm_kb + 1023) / 1024 )) $(( (peak_kb + 1023) / 1024 ))
failed=0
if [ "$got" -lt 100000000 ]; then echo "  $got of 100000000 bytes came through"; failed=1; fi
if (( (peak_kb + 1023) / 1024 >= limit_mb )); then echo "  over the $limit_mb MB limit"; failed=1; fi
$tmux send-keys F10
exit $failed
