#!/usr/bin/env python3
"""A raw TCP server for serterm's network line tests, on a loopback address.

Listens on a port the kernel picks (written to PORTFILE once listening),
takes one connection, sends it the bytes of SENDFILE and writes what it
receives to RECVFILE as it comes. It ends when the client closes the
connection (then writes "closed" to RECVFILE.end), or at the deadline.

  --no-read     never read: the client's bytes pile up in the kernel
  --close       close the connection once everything is sent
  --family 6    listen on ::1 instead of 127.0.0.1
  --port N      listen on port N (default: one the kernel picks)
  --rcvbuf N    a receive buffer of N bytes, so that a client that sends
                without being read is held up soon
  --deadline S  give up after S seconds (default 60)
"""
import argparse
import os
import select
import socket
import sys
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("portfile")
    p.add_argument("sendfile")
    p.add_argument("recvfile")
    p.add_argument("--no-read", action="store_true")
    p.add_argument("--close", action="store_true")
    p.add_argument("--family", default="4")
    p.add_argument("--rcvbuf", type=int, default=0)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--deadline", type=float, default=60)
    a = p.parse_args()
    deadline = time.monotonic() + a.deadline

    family, host = (socket.AF_INET6, "::1") if a.family == "6" else (socket.AF_INET, "127.0.0.1")
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if a.rcvbuf:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, a.rcvbuf)  # taken on by the connection
    listener.bind((host, a.port))
    listener.listen(1)
    tmp = a.portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(tmp, a.portfile)

    r, _, _ = select.select([listener], [], [], max(0, deadline - time.monotonic()))
    if not r:
        return 1
    conn, _ = listener.accept()
    listener.close()
    conn.setblocking(False)
    with open(a.sendfile, "rb") as f:
        pending = f.read()
    received = open(a.recvfile, "wb")
    while time.monotonic() < deadline:
        want_read = [] if a.no_read else [conn]
        want_write = [conn] if pending else []
        if not want_read and not want_write:
            if a.close:
                break
            time.sleep(0.05)
            continue
        r, w, _ = select.select(want_read, want_write, [], 0.1)
        if w:
            try:
                n = conn.send(pending[:65536])
                pending = pending[n:]
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                break
            if not pending and a.close:
                # What the client sent is read before hanging up: a close with
                # bytes unread would be a reset, not an end.
                time.sleep(0.2)
                try:
                    while conn.recv(65536):
                        pass
                except OSError:
                    pass
                break
        if r:
            try:
                data = conn.recv(65536)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if not data:
                with open(a.recvfile + ".end", "w") as f:
                    f.write("closed\n")
                break
            received.write(data)
            received.flush()
    received.close()
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
