#!/usr/bin/env bash
# ZMODEM through serterm itself against lrzsz's own pair, over the same kind
# of path, in one run: 16 MiB of random bytes downloaded (sz on the far end,
# serterm receiving) and uploaded (serterm sending, rz on the far end), over
# an exec: line and over a pseudo-terminal pair made by socat (a device line
# at 115200); the rate of each against sz and rz doing the same.
#
#   bench/serterm_transfer.sh [BUILD_DIR]
#
# The paths compared:
#   exec:  serterm reads the master of the pseudo-terminal its command (sh,
#          then sz or rz) runs on. lrzsz: the same sh and sz/rz on a new
#          pseudo-terminal, its peer reading the master itself.
#   pty:   socat pty,raw,echo=0 pty,raw,echo=0 relays between two
#          pseudo-terminals; serterm opens one as its device, sz or rz runs on
#          the other. lrzsz: its peer opens the first one, in serterm's place.
# Each time runs from the far end's start (a download: sh notes the time just
# before sz starts; an upload: the moment Enter is typed at serterm's path
# prompt, or the peer sz is started) until sz or rz on the far end has exited
# (sh notes the time); every file received is compared with the one sent.
# serterm runs on a pseudo-terminal of 80x25 made here, its screen read and
# thrown away. Best of RUNS (3) each, serterm and lrzsz in turns; ONLY picks
# some of the cases (ONLY=download-exec,upload-pty).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
for tool in sz rz socat python3; do
    command -v "$tool" >/dev/null || { echo "serterm_transfer: $tool is not installed" >&2; exit 1; }
done
[ -x "$build/bin/serterm" ] || { echo "serterm_transfer: $build/bin/serterm missing" >&2; exit 1; }

exec python3 - "$build/bin/serterm" "${RUNS:-3}" <<'EOF_PY'
import os, pty, shutil, signal, subprocess, sys, tempfile, termios, threading, time, fcntl, struct

serterm, runs = sys.argv[1], int(sys.argv[2])
size = 16 << 20
tmp = tempfile.mkdtemp(prefix="serkit-transfer-")
src = os.path.join(tmp, "src")
os.mkdir(src)
with open(os.path.join(src, "big.bin"), "wb") as f:
    f.write(os.urandom(size))
sent = open(os.path.join(src, "big.bin"), "rb").read()
deadline_s = 120


def fresh(name):
    d = os.path.join(tmp, name)
    shutil.rmtree(d, ignore_errors=True)
    os.mkdir(d)
    return d


def wait_file(path, limit=deadline_s):
    end = time.time() + limit
    while not os.path.exists(path) or os.path.getsize(path) == 0:
        if time.time() > end:
            raise SystemExit(f"serterm_transfer: {path} did not come within {limit} s")
        time.sleep(0.005)
    time.sleep(0.01)
    return float(open(path).read())


def check(path):
    if open(path, "rb").read() != sent:
        raise SystemExit(f"serterm_transfer: {path} differs from the file sent")


def stamp(path):
    return f"date +%s.%N > '{path}'"


class Serterm:
    """serterm on a pseudo-terminal of 80x25; its output is read and dropped."""

    def __init__(self, line, cwd, download_dir):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.proc = subprocess.Popen(
            [serterm, "--speed", "115200", "--download-dir", download_dir, "--com1", line],
            stdin=slave, stdout=slave, stderr=slave, cwd=cwd, start_new_session=True,
            env=dict(os.environ, TERM="xterm"))
        os.close(slave)
        self.screen = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.screen += data[-4096:]
            del self.screen[:-8192]

    def cpu(self):
        """Processor seconds used so far (user and system)."""
        fields = open(f"/proc/{self.proc.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def type(self, text):
        os.write(self.master, text.encode())

    def end(self):
        self.type("\x1b[21~")  # F10
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def far_end(argv, fd, cwd):
    """A program with its standard input and output on fd."""
    return subprocess.Popen(argv, stdin=fd, stdout=fd, stderr=subprocess.DEVNULL, cwd=cwd)


def socat_ptys(one, other):
    """Two shell commands, each on a pseudo-terminal of its own, socat between them."""
    return subprocess.Popen(["socat", f"SYSTEM:{quoted(one)},pty,raw,echo=0", f"SYSTEM:{quoted(other)},pty,raw,echo=0"],
                            stderr=subprocess.DEVNULL)


def quoted(command):
    # socat's address syntax: the command in double quotes, with its own quotes and commas escaped.
    return '"' + command.replace("\\", "\\\\").replace('"', '\\"').replace(",", "\\,") + '"'


class PtyPair:
    def __init__(self):
        self.a, self.b = os.path.join(tmp, "pty-a"), os.path.join(tmp, "pty-b")
        for p in (self.a, self.b):
            if os.path.lexists(p):
                os.unlink(p)
        self.proc = subprocess.Popen(["socat", f"pty,raw,echo=0,link={self.a}", f"pty,raw,echo=0,link={self.b}"],
                                     stderr=subprocess.DEVNULL)
        end = time.time() + 10
        while not (os.path.exists(self.a) and os.path.exists(self.b)):
            if time.time() > end:
                raise SystemExit("serterm_transfer: socat made no pty pair")
            time.sleep(0.01)

    def end(self):
        self.proc.terminate()
        self.proc.wait()


# ---- download: sz on the far end ----

def download_serterm(kind):
    to, work = fresh("to"), fresh("work")
    t0, t1 = os.path.join(work, "t0"), os.path.join(work, "t1")
    far = f"sleep 1; {stamp(t0)}; sz -q big.bin; {stamp(t1)}"
    if kind == "exec":
        s = Serterm(f"exec:cd '{src}' && {far}; exec sleep 100000", work, to)
        start = wait_file(t0)
        c0 = s.cpu()
        end = wait_file(t1)
        cpu.append(s.cpu() - c0)
        s.end()
    else:
        pair = PtyPair()
        s = Serterm(pair.a, work, to)
        sh = subprocess.Popen(["sh", "-c", f"exec 0<> '{pair.b}' 1>&0; {far}"], cwd=src)
        start = wait_file(t0)
        c0 = s.cpu()
        end = wait_file(t1)
        cpu.append(s.cpu() - c0)
        sh.wait()
        s.end()
        pair.end()
    check(os.path.join(to, "big.bin"))
    return end - start


def download_rz(kind):
    to, work = fresh("to"), fresh("work")
    t0, t1 = os.path.join(work, "t0"), os.path.join(work, "t1")
    far = f"sleep 1; {stamp(t0)}; sz -q big.bin; {stamp(t1)}"
    if kind == "exec":
        relay = socat_ptys(f"cd '{src}' && {far}", f"cd '{to}' && exec rz -q")
    else:
        pair = PtyPair()
        fd = os.open(pair.a, os.O_RDWR | os.O_NOCTTY)
        rz = far_end(["rz", "-q"], fd, to)
        sh = subprocess.Popen(["sh", "-c", f"exec 0<> '{pair.b}' 1>&0; {far}"], cwd=src)
    start, end = wait_file(t0), wait_file(t1)
    if kind == "exec":
        relay.wait(deadline_s)
    else:
        rz.wait(deadline_s)
        sh.wait()
        os.close(fd)
        pair.end()
    check(os.path.join(to, "big.bin"))
    return end - start


# ---- upload: rz on the far end ----

def upload_serterm(kind):
    far_dir, work = fresh("far"), fresh("work")
    t1 = os.path.join(work, "t1")
    far = f"rz -q; {stamp(t1)}"
    if kind == "exec":
        s = Serterm(f"exec:cd '{far_dir}' && {far}; exec sleep 100000", work, work)
    else:
        pair = PtyPair()
        s = Serterm(pair.a, work, work)
        time.sleep(0.5)
        sh = subprocess.Popen(["sh", "-c", f"exec 0<> '{pair.b}' 1>&0; {far}"], cwd=far_dir)
    time.sleep(1.5)  # rz has asked (its ZRINIT is on the screen)
    s.type("\x1du")
    time.sleep(0.3)
    s.type(os.path.join(src, "big.bin"))
    time.sleep(0.3)
    c0 = s.cpu()
    start = time.time()
    s.type("\r")
    end = wait_file(t1)
    cpu.append(s.cpu() - c0)
    if kind != "exec":
        sh.wait()
    s.end()
    if kind != "exec":
        pair.end()
    check(os.path.join(far_dir, "big.bin"))
    return end - start


def upload_sz(kind):
    far_dir, work = fresh("far"), fresh("work")
    t0, t1 = os.path.join(work, "t0"), os.path.join(work, "t1")
    far = f"rz -q; {stamp(t1)}"
    here = f"sleep 1.5; {stamp(t0)}; exec sz -q '{os.path.join(src, 'big.bin')}'"
    if kind == "exec":
        relay = socat_ptys(f"cd '{far_dir}' && {far}", here)
    else:
        pair = PtyPair()
        sh = subprocess.Popen(["sh", "-c", f"exec 0<> '{pair.b}' 1>&0; {far}"], cwd=far_dir)
        fd = os.open(pair.a, os.O_RDWR | os.O_NOCTTY)
        sz = subprocess.Popen(["sh", "-c", here], stdin=fd, stdout=fd, stderr=subprocess.DEVNULL)
    start, end = wait_file(t0), wait_file(t1)
    if kind == "exec":
        relay.wait(deadline_s)
    else:
        sz.wait(deadline_s)
        sh.wait()
        os.close(fd)
        pair.end()
    check(os.path.join(far_dir, "big.bin"))
    return end - start


cases = [("download", "exec", download_serterm, download_rz, "rz"),
         ("upload", "exec", upload_serterm, upload_sz, "sz"),
         ("download", "pty", download_serterm, download_rz, "rz"),
         ("upload", "pty", upload_serterm, upload_sz, "sz")]
only = os.environ.get("ONLY", "")
cpu = []  # serterm's processor seconds in each of its runs of a case
rows = []
try:
    for what, kind, ours, theirs, peer in cases:
        if only and f"{what}-{kind}" not in only.split(","):
            continue
        best_ours = best_theirs = 1e9
        cpu.clear()
        for _ in range(runs):
            best_ours = min(best_ours, ours(kind))
            best_theirs = min(best_theirs, theirs(kind))
        mb = size / 1e6
        rows.append(f"| {what} | {kind} | {mb / best_ours:.1f} | {peer} {mb / best_theirs:.1f} | "
                    f"{100 * best_theirs / best_ours:.0f} % | {min(cpu):.2f} |")
        print(f"serterm_transfer: {what} over {kind} done", file=sys.stderr)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
print(f"| 16 MiB ZMODEM | line | serterm MB/s | lrzsz MB/s | serterm's rate | serterm CPU s |")
print("|---|---|---|---|---|---|")
for r in rows:
    print(r)
print()
print(f"(best of {runs}; lrzsz: sz to rz over the same kind of path)")
EOF_PY
