#!/usr/bin/env python3
"""Runs a program on one accepted TCP connection, as inetd would.

  accept_exec.py PORTFILE PROGRAM [ARG ...]

Listens on 127.0.0.1 on a port the kernel picks (written to PORTFILE once
listening), takes one connection within 30 seconds, and replaces itself with
PROGRAM with the connection as its standard input, output and error.
"""
import os
import select
import socket
import sys


def main():
    portfile, argv = sys.argv[1], sys.argv[2:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(portfile + ".tmp", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(portfile + ".tmp", portfile)
    r, _, _ = select.select([listener], [], [], 30)
    if not r:
        return 1
    conn, _ = listener.accept()
    listener.close()
    for fd in (0, 1, 2):
        os.dup2(conn.fileno(), fd)
    conn.close()
    os.execvp(argv[0], argv)


if __name__ == "__main__":
    sys.exit(main())
