// serterm's memory during a download, measured as the peak resident memory
// (VmHWM) of the serterm process itself, run on a pseudo-terminal of the
// test's: a ZMODEM download of 16 MiB peaks where one of 1 MiB does, and so
// does a hostile sender (ZRQINIT for ever, megabytes of garbage, then a
// file of 2^40 bytes declared and megabytes of it sent).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/serterm/transfer/sample_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

// Runs serterm on `line` with downloads going to `downloads` until done()
// holds (or 30 s pass); its peak resident memory in KiB then, or -1.
template <class Done>
long peak_kib_until(const std::string& line, const std::string& downloads, const std::string& cwd, Done done) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        // No history: garbage that reaches the screen would fill its ring
        // (made once, resident as it is written), which is not the transfer's.
        execl(BIN_DIR "/serterm", "serterm", "--com1", line.c_str(), "--download-dir", downloads.c_str(), "--scrollback",
              "0", nullptr);
        _exit(127);
    }
    long peak = -1;
    char buf[65536];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && read(master, buf, sizeof buf) <= 0) break;  // what serterm draws, thrown away
        if (!done()) continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string l; std::getline(status, l);)
            if (l.rfind("VmHWM:", 0) == 0) peak = std::stol(l.substr(6));
        break;
    }
    const char f10[] = "\x1b[21~";
    ssize_t ignored = write(master, f10, sizeof f10 - 1);
    (void)ignored;
    for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0) break;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return peak;
}

TEST(TransferMemory, PeakResidentMemoryDoesNotGrowWithTheDownload) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer the peak is its own (it keeps freed memory aside)";
#endif
    if (test_support::run("command -v sz >/dev/null") != 0) GTEST_SKIP() << "lrzsz is not installed (scripts/setup.sh)";
    test_support::ScratchDir dir{"serterm-memory"};
    long peak[2] = {};
    const size_t sizes[2] = {1 << 20, 16 << 20};
    for (int i = 0; i < 2; ++i) {
        const std::string name = "file" + std::to_string(i);
        fs::create_directories(dir.path + "/d" + std::to_string(i));
        const std::string downloads = dir.path + "/d" + std::to_string(i);
        test_support::write_file(dir.path + "/" + name, test_support::random_bytes(sizes[i], 40 + i));
        peak[i] = peak_kib_until("exec:sz -q " + name + "; sleep 30", downloads, dir.path, [&] {
            std::error_code ec;
            return fs::file_size(downloads + "/" + name, ec) == sizes[i];
        });
        ASSERT_GT(peak[i], 0) << "the download of " << sizes[i] << " bytes did not end";
        EXPECT_TRUE(test_support::slurp(downloads + "/" + name) == test_support::slurp(dir.path + "/" + name));
    }
    // The same within 1 MiB (what the allocator and the kernel's buffers vary by).
    EXPECT_LT(peak[1], peak[0] + 1024) << "KiB at the peak: 1 MiB " << peak[0] << ", 16 MiB " << peak[1];
    std::printf("peak resident memory: %ld KiB for 1 MiB, %ld KiB for 16 MiB\n", peak[0], peak[1]);

    // A hostile sender, then the same quiet session for comparison.
    const std::string hostile = dir.path + "/hostile.py";
    std::ofstream(hostile) << R"(import binascii, os, select, sys, time, tty
tty.setraw(0)  # the frames go out as they are
out = sys.stdout.buffer
def hexh(t, p=b"\0\0\0\0"):
    raw = bytes([t]) + p
    crc = binascii.crc_hqx(raw, 0).to_bytes(2, "big")
    return b"**\x18B" + (raw + crc).hex().encode() + b"\r\x8a\x11"
def esc(data):
    return b"".join(b"\x18" + bytes([c ^ 0x40]) if c in (0x18, 0x10, 0x11, 0x13, 0x90, 0x91, 0x93) else bytes([c]) for c in data)
def binh(t, p=b"\0\0\0\0"):
    raw = bytes([t]) + p
    return b"*\x18C" + esc(raw + binascii.crc32(raw).to_bytes(4, "little"))
def sub(data, end):
    return esc(data) + b"\x18" + bytes([end]) + esc(binascii.crc32(data + bytes([end])).to_bytes(4, "little"))
def answer(what, seconds=5):  # waits for the receiver's header of that kind
    got, end = b"", time.time() + seconds
    while what not in got and time.time() < end:
        if select.select([0], [], [], 0.1)[0]:
            got += os.read(0, 4096)
end = time.time() + 1.5
while time.time() < end:
    out.write(hexh(0) * 64)    # ZRQINIT for ever
out.write(os.urandom(4 << 20))  # garbage
out.flush()
time.sleep(1)
out.write(hexh(0))
out.flush()
answer(b"B01")                 # ZRINIT
out.write(binh(4) + sub(b"huge\0" + str(1 << 40).encode() + b" 0 100644\0", 0x6b))  # ZFILE, ZCRCW
out.flush()
answer(b"B09")                 # ZRPOS
out.write(binh(10))            # ZDATA at 0
for i in range(4096):
    out.write(sub(os.urandom(1024), 0x69))  # ZCRCG
out.flush()
time.sleep(0.5)
open("hostile.done", "w").close()
)";
    fs::create_directories(dir.path + "/h");
    long hostile_peak = peak_kib_until("exec:python3 hostile.py; sleep 30", dir.path + "/h", dir.path,
                                       [&] { return fs::exists(dir.path + "/hostile.done"); });
    ASSERT_GT(hostile_peak, 0) << "the hostile sender did not end";
    std::error_code ec;
    EXPECT_GE(fs::file_size(dir.path + "/h/huge.part", ec), 1u << 20) << "the file of 2^40 bytes was not taken";
    EXPECT_LT(hostile_peak, peak[0] + 1024) << "KiB at the peak: hostile " << hostile_peak << ", 1 MiB " << peak[0];
    std::printf("peak resident memory with a hostile sender: %ld KiB\n", hostile_peak);
}

}  // namespace
