#!/usr/bin/python3
"""An RFC 2217 serial-port server for serterm's control-line tests: pyserial's
PortManager serving its loop:// port, whose CTS follows its RTS and DSR its
DTR (DCD is always up), on a loopback port the kernel picks.

  rfc2217_peer.py PORTFILE EVENTS [--flood] [--deadline S]

Writes the port number to PORTFILE once listening, takes one connection and
writes to EVENTS, a line each as they happen, what the client did to the
port ("DTR off", "RTS on", "BREAK on", ...) and, once the client has gone,
"end DTR on RTS on": how the lines stood then. With --flood it also sends,
for as long as the client stays, NOTIFY-MODEMSTATE reports without end and
malformed COM-PORT subnegotiations between them.
"""
import argparse
import logging
import os
import select
import socket
import sys
import time

import serial
from serial import rfc2217


class Events(logging.Handler):
    def __init__(self, path):
        super().__init__(logging.INFO)
        self.out = open(path, "w")

    def line(self, text):
        self.out.write(text + "\n")
        self.out.flush()

    def emit(self, record):
        msg = record.getMessage()
        if msg.startswith("changed ") and " to " in msg:
            what, state = msg[len("changed "):].split(" to ", 1)
            if what in ("DTR", "RTS", "BREAK"):
                self.line("%s %s" % (what, "on" if state == "active" else "off"))


class Connection:
    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass


def flood_bytes(n):
    IAC, SB, SE = b"\xff", b"\xfa", b"\xf0"
    cp = b"\x2c"
    state = b"\xf3" if n % 2 else b"\x03"
    out = IAC + SB + cp + b"\x6b" + state + IAC + SE          # NOTIFY-MODEMSTATE, all up then all down
    out += IAC + SB + cp + IAC + SE                             # no command at all
    out += IAC + SB + cp + b"\x6b" + IAC + SE                   # a report without its value
    out += IAC + SB + cp + b"\x6a\x1e\x00\x00" + IAC + SE       # a line state too long
    out += IAC + SB + cp + b"\xc8" + b"\x00" * 40 + IAC + SE   # a code nobody knows
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("portfile")
    p.add_argument("events")
    p.add_argument("--flood", action="store_true")
    p.add_argument("--deadline", type=float, default=60)
    a = p.parse_args()
    deadline = time.monotonic() + a.deadline

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    tmp = a.portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(tmp, a.portfile)

    events = Events(a.events)
    log = logging.getLogger("rfc2217_peer")
    log.setLevel(logging.INFO)
    log.addHandler(events)

    r, _, _ = select.select([listener], [], [], max(0, deadline - time.monotonic()))
    if not r:
        return 1
    conn, _ = listener.accept()
    listener.close()
    port = serial.serial_for_url("loop://", timeout=0)
    manager = rfc2217.PortManager(port, Connection(conn), logger=log)
    n = 0
    while time.monotonic() < deadline:
        r, _, _ = select.select([conn], [], [], 0.02)
        if r:
            try:
                data = conn.recv(4096)
            except OSError:
                data = b""
            if not data:
                break
            port.write(b"".join(manager.filter(data)))
        waiting = port.in_waiting
        if waiting:
            Connection(conn).write(b"".join(manager.escape(port.read(waiting))))
        manager.check_modem_lines()
        if a.flood and manager._client_is_rfc2217:
            conn.setblocking(False)
            try:
                conn.send(flood_bytes(n) * 32)
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                break
            conn.setblocking(True)
            n += 1
    events.line("end DTR %s RTS %s" % ("on" if port.dtr else "off", "on" if port.rts else "off"))
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
