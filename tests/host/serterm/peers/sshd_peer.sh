#!/bin/sh
# OpenSSH's server for serterm's ssh line tests, on a loopback port, with
# everything it needs made in DIR: a host key, a config that lets the
# current user in by the keys in DIR/authorized_keys alone, and no other way.
#
#   sshd_peer.sh DIR [HOSTKEY [PORT]]
#
# Starts sshd in the background on a free port of 127.0.0.1 (or PORT) and
# writes the port to DIR/sshd.port once it listens (its pid is in
# DIR/sshd.pid). The host key is DIR/HOSTKEY (default host_ed25519), made when
# missing. Exits 77 when sshd is not installed, 1 when it does not start.
set -eu
dir=$1
hostkey=$dir/${2:-host_ed25519}
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || exit 77
[ -f "$hostkey" ] || ssh-keygen -q -t ed25519 -N '' -f "$hostkey"
# Run as root, sshd keeps its unprivileged part in this folder, as the
# system's own sshd does.
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then mkdir -p -m 0755 /run/sshd; fi
for try in 1 2 3 4 5; do
    port=${3:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
    cat > "$dir/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $hostkey
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
PrintMotd no
PrintLastLog no
LogLevel ERROR
CONFIG
    rm -f "$dir/sshd.pid"
    "$sshd" -D -e -f "$dir/sshd_config" >> "$dir/sshd.log" 2>&1 &
    echo $! > "$dir/sshd.pid"
    i=0
    while [ $i -lt 50 ]; do
        if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
            echo "$port" > "$dir/sshd.port"
            exit 0
        fi
        kill -0 "$(cat "$dir/sshd.pid")" 2>/dev/null || break
        sleep 0.1
        i=$((i + 1))
    done
    kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true
done
exit 1
