// File transfers inside serterm, against lrzsz on real lines: a ZMODEM
// download that starts by itself on exec: and on tcp:, uploads and receives
// from the menu, Esc and F10 during a transfer. The modeled screen after a
// transfer is what the same session without the protocol's bytes leaves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/terminal/machine_frame.h"
#include "host/serterm/terminal_host.h"
#include "tests/host/serterm/transfer/peer_pump.h"
#include "tests/host/serterm/host_rig.h"

namespace {

using namespace host::serterm;
using host::ScreenFrame;
using host::frame_of;
using test_support::HostRig;

constexpr const char* menu_key = "\x1d";  // Ctrl+]
constexpr const char* f10 = "\x1b[21~";

std::string frame_row(const ScreenFrame& f, uint16_t r) {
    std::string s;
    for (uint16_t c = 0; c < f.cols; ++c) s.push_back(static_cast<char>(f.cells[(size_t{r} * f.cols + c) * 2]));
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

class TransferHost : public HostRig {
protected:
    void SetUp() override {
        HostRig::SetUp();
        options.download_dir = to.path;
    }
    // The status row as the user sees it.
    std::string status(TerminalHost& h) { return frame_row(h.frame(), 24); }
    // Runs a session on command until its line has ended and the host has
    // drained it; the modeled screen's cells then.
    std::vector<uint8_t> session(TerminalHost& h, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::string error;
        EXPECT_TRUE(h.start(error)) << error;
        EXPECT_TRUE(step_until(h, [&] { return !h.line_open() && h.drained() && !h.line()->claimant(); }, limit));
        auto f = frame_of(h.machine());
        return {f.cells.begin(), f.cells.end()};
    }
    test_support::ScratchDir from, to;
};

TEST_F(TransferHost, DownloadStartsByItselfAndLeavesTheScreenAsItWas) {
    std::string bytes = test_support::random_bytes(1 << 20, 21) + test_support::every_byte_value(16);
    test_support::write_file(from.path + "/got it.bin", bytes, 1200000000);
    options.lines[0] = LineAddress{"exec", "printf 'before\\r\\n'; cd " + shell_quoted(from.path) +
                                               " && sz -q 'got it.bin'; printf 'after\\r\\n'"};
    std::vector<uint8_t> with_transfer;
    {
        TerminalHost h(options);
        with_transfer = session(h);
        EXPECT_EQ(row(h.machine(), 0), "before");
        EXPECT_EQ(row(h.machine(), 1), "after");  // over sz's "rz\r"
        EXPECT_EQ(status(h).rfind("ZMODEM download: received got it.bin (1052672 bytes)", 0), 0u) << status(h);
    }
    EXPECT_TRUE(test_support::slurp(to.path + "/got it.bin") == bytes);
    EXPECT_EQ(test_support::mtime_of(to.path + "/got it.bin"), 1200000000);

    // The same session with no file sent: sz's "rz\r" and the rest, but no protocol.
    options.lines[0] = LineAddress{"exec", "printf 'before\\r\\n'; printf 'rz\\r'; printf 'after\\r\\n'"};
    TerminalHost plain(options);
    std::vector<uint8_t> without = session(plain);
    EXPECT_TRUE(without == with_transfer) << "the protocol's bytes reached the screen";
}

// Processor seconds this process has used (user and system).
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(TransferHost, ASenderThatStopsMidFileCostsNoProcessorTime) {
    test_support::write_file(from.path + "/big.bin", test_support::random_bytes(2 << 20, 24));
    // sz's data stops after 300 reads of at most 1 KiB (dd ends, sz dies on
    // the broken pipe); the line stays open.
    options.lines[0] = LineAddress{"exec", "cd " + shell_quoted(from.path) +
                                               " && sz -q big.bin | { dd bs=1k count=300 status=none; exec sleep 30; }"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; }));
    // Until nothing more has come for half a second.
    uint64_t seen = 0;
    auto quiet_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(step_until(h, [&] {
        if (h.line()->received() != seen) seen = h.line()->received(), quiet_since = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(500);
    }));
    ASSERT_NE(h.line()->claimant(), nullptr) << "the download waits for the rest";
    // The receiver's timeout is a deadline the host's wait ends at, not a
    // reason to wake before it.
    std::optional<LineClock::time_point> deadline = h.line()->deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_GT(*deadline, LineClock::now());
    EXPECT_LE(*deadline, LineClock::now() + std::chrono::seconds(10));
    // Two seconds of waiting: the host sleeps in its wait.
    double before = cpu_seconds();
    int steps = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2); std::chrono::steady_clock::now() < end;) {
        ASSERT_EQ(h.step(1000), StepResult::running);
        ++steps;
    }
    EXPECT_LT(cpu_seconds() - before, 0.2) << "processor seconds in 2 s of waiting for the sender";
    EXPECT_LT(steps, 100) << "turns in 2 s of waiting for the sender";
    EXPECT_NE(h.line()->claimant(), nullptr);
    press_f10(h);
}

TEST_F(TransferHost, DownloadOverTcp) {
    test_support::write_file(from.path + "/net.bin", test_support::random_bytes(300000, 22));
    // A server on an ephemeral port that runs sz on the connection it takes.
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    pid_t sz = fork();
    if (sz == 0) {
        int c = accept(server, nullptr, nullptr);
        dup2(c, 0);
        dup2(c, 1);
        if (chdir(from.path.c_str()) != 0) _exit(126);
        execlp("sz", "sz", "-q", "net.bin", nullptr);
        _exit(127);
    }
    close(server);
    LineAddress tcp{"tcp", ""};
    std::string error;
    ASSERT_TRUE(parse_line_address("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), tcp, error)) << error;
    options.lines[0] = tcp;
    TerminalHost h(options);
    session(h);
    EXPECT_EQ(status(h).rfind("ZMODEM download: received net.bin", 0), 0u) << status(h);
    int st = 0;
    waitpid(sz, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(test_support::slurp(to.path + "/net.bin") == test_support::slurp(from.path + "/net.bin"));
}

TEST_F(TransferHost, UploadsAndReceivesFromTheMenu) {
    struct Case {
        const char* keys;      // after the menu key
        const char* far_end;   // run in the far folder
        const char* got;       // the file that arrives there, or in the download folder
        bool download;
    };
    test_support::write_file(from.path + "/up.bin", test_support::every_byte_value(40) + "end", 1100000000);
    const std::string up = from.path + "/up.bin";
    const Case cases[] = {
        // The receivers start first, as a user starts them, and the keys
        // come once their first ask is on the screen.
        {"u", "rz -q", "up.bin", false},
        {"y", "rb -q", "up.bin", false},
        {"x", "rx -q -c up.bin", "up.bin", false},
        {"Y", "sb -q up.bin", "up.bin", true},
        {"X", "sx -q up.bin", "saved.bin", true},
    };
    for (const Case& c : cases) {
        test_support::ScratchDir far, downloads;
        const std::string& sent = up;
        test_support::write_file(far.path + "/up.bin", test_support::slurp(sent), 1100000000);
        options.download_dir = downloads.path;
        std::filesystem::create_directory(far.path + "/in");
        options.lines[0] = LineAddress{"exec", "cd " + shell_quoted(c.download ? far.path : far.path + "/in") + " && " +
                                                   c.far_end + "; sleep 30"};
        TerminalHost h(options);
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        ASSERT_TRUE(step_until(h, [&] { return h.line_open(); }));
        if (!c.download) {
            // rz's ZRINIT header, or the 'C' of rb and rx.
            const char* ask = c.keys[0] == 'u' ? "B01" : "C";
            ASSERT_TRUE(step_until(h, [&] {
                for (uint8_t r = 0; r < 24; ++r)
                    if (row(h.machine(), r).find(ask) != std::string::npos) return true;
                return false;
            })) << c.keys;
        }
        type(menu_key);
        type(c.keys);
        if (c.keys[0] == 'X') type("saved.bin\r");
        else if (c.keys[0] != 'Y') type(sent + "\r");
        ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; })) << c.keys << ": " << status(h);
        ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() == nullptr; }, std::chrono::seconds(60)))
            << c.keys << ": " << h.menu().status_text();
        EXPECT_NE(status(h).find(c.download ? "received" : "sent"), std::string::npos) << c.keys << ": " << status(h);
        std::string got = c.download ? downloads.path + "/" + c.got : far.path + "/in/" + c.got;
        std::string expected = test_support::slurp(sent);
        if (c.keys[0] == 'x' || c.keys[0] == 'X')
            while (expected.size() % 128) expected += '\x1a';  // XMODEM fills its last block
        EXPECT_TRUE(test_support::slurp(got) == expected) << c.keys << ": " << got;
        type(f10);
        EXPECT_EQ(step_until_stopped(h), StepResult::program_ended);
    }
}

TEST_F(TransferHost, EscCancelsAndTheSessionGoesOnF10Ends) {
    test_support::write_file(from.path + "/big.bin", test_support::random_bytes(8 << 20, 23));
    // sz's output through a pipe that lets about a megabyte a second go, so
    // that the transfer is under way when the key comes.
    const std::string slowly =
        " | python3 -c 'import sys, time\n"
        "while True:\n"
        "    d = sys.stdin.buffer.read1(4096)\n"
        "    if not d: break\n"
        "    sys.stdout.buffer.write(d); sys.stdout.buffer.flush(); time.sleep(0.004)'";
    for (bool with_f10 : {false, true}) {
        test_support::ScratchDir downloads;
        options.download_dir = downloads.path;
        // sz's status is said once the filter has passed on all that sz wrote
        // (said beside it, the file's bytes still in the pipe could scroll it
        // off), on a row of its own (the cursor is wherever those bytes left
        // it, and a row's end would split the words).
        options.lines[0] = LineAddress{"exec", "cd " + shell_quoted(from.path) + " && { sz -q big.bin; echo $? > status; }" +
                                                   slowly + "; printf '\\r\\nstatus %s\\r\\n' \"$(cat status)\"; sleep 30"};
        TerminalHost h(options);
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; }));
        ASSERT_TRUE(step_until(h, [&] { return status(h).find("ZMODEM download big.bin") == 0; })) << status(h);
        if (with_f10) {
            type(f10);
            EXPECT_EQ(step_until_stopped(h), StepResult::program_ended);
            continue;
        }
        type("\x1b");
        ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() == nullptr; }));
        // The whole summary (the status row shows what fits).
        std::string summary = h.menu().status_text();
        EXPECT_EQ(summary.rfind("ZMODEM download: cancelled: big.bin at ", 0), 0u) << summary;
        EXPECT_NE(summary.find("partial file kept"), std::string::npos) << summary;
        // sz was told: it ends with an error, which its shell says on the screen.
        ASSERT_TRUE(step_until(h, [&] {
            for (uint8_t r = 0; r < 24; ++r)
                if (row(h.machine(), r).find("status 1") != std::string::npos) return true;
            return false;
        }, std::chrono::seconds(20)));
        EXPECT_TRUE(std::filesystem::exists(downloads.path + "/big.bin.part"));
        EXPECT_FALSE(std::filesystem::exists(downloads.path + "/big.bin"));
        type(f10);
        EXPECT_EQ(step_until_stopped(h), StepResult::program_ended);
    }
}

TEST_F(TransferHost, AMissingDownloadFolderIsOneLine) {
    options.download_dir = to.path + "/nowhere";
    options.lines[0] = LineAddress{"exec", "true"};
    TerminalHost h(options);
    std::string error;
    EXPECT_FALSE(h.start(error));
    EXPECT_EQ(error, "serterm: --download-dir " + to.path + "/nowhere: No such file or directory");
}

TEST_F(TransferHost, AFullDiskEndsTheDownloadWithOneLineAndTheSessionGoesOn) {
    // A real file system that fills up: a tmpfs of 256 KiB as the download
    // folder (mounting needs root, as CI runs).
    const std::string disk = to.path + "/small";
    std::filesystem::create_directory(disk);
    if (test_support::run("mount -t tmpfs -o size=256k tmpfs " + shell_quoted(disk) + " 2>/dev/null") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    struct Unmount {
        std::string at;
        ~Unmount() { test_support::run("umount -l " + shell_quoted(at)); }
    } unmount{disk};
    test_support::write_file(from.path + "/big.bin", test_support::random_bytes(1 << 20, 24));
    options.download_dir = disk;
    options.lines[0] = LineAddress{"exec", "cd " + shell_quoted(from.path) + " && { sz -q big.bin; s=$?; echo; echo \"status $s\"; }; sleep 30"};
    TerminalHost h(options);
    std::string error;
    ASSERT_TRUE(h.start(error)) << error;
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; }));
    ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() == nullptr; }));
    std::string summary = h.menu().status_text();
    EXPECT_EQ(summary.rfind("ZMODEM download: failed: cannot write big.bin.part: the disk is full", 0), 0u) << summary;
    EXPECT_EQ(summary.find('\n'), std::string::npos) << summary;
    EXPECT_EQ(status(h).rfind("ZMODEM download: failed", 0), 0u) << status(h);
    // sz was told: it ends with an error, which its shell says on a row of
    // its own (sz's bytes still in flight went to the screen before it).
    std::string said;
    ASSERT_TRUE(step_until(h, [&] {
        for (uint8_t r = 0; r < 24 && said.empty(); ++r)
            if (size_t at = row(h.machine(), r).find("status "); at != std::string::npos) said = row(h.machine(), r).substr(at);
        return !said.empty();
    }, std::chrono::seconds(20))) << screen(h.machine());
    EXPECT_NE(said, "status 0");
    EXPECT_TRUE(std::filesystem::exists(disk + "/big.bin.part"));
    EXPECT_FALSE(std::filesystem::exists(disk + "/big.bin"));
    // The session goes on: the line is open and the program still runs.
    EXPECT_TRUE(h.line_open());
    type(f10);
    EXPECT_EQ(step_until_stopped(h), StepResult::program_ended);
}

}  // namespace
