// serterm in a real terminal (tmux) when its line fails or it is told to stop:
// a device that goes away, a remote command that exits, a remote that floods
// the line without pause, signals in the middle of heavy output, and a remote
// that ignores SIGHUP.
// Each case checks how the program ended (exit status, the one line it leaves
// on the user's screen once the screen is back), that the user's terminal
// settings are as before, that the alternate screen has been left, and that no
// remote command is left running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/shell.h"
#include "tests/support/tmux_test.h"

namespace {

using namespace test_support;

// True while the process exists and is not a zombie (an orphan's zombie may
// wait for a reaper that never comes where the tests run).
bool running(pid_t pid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' && stat[paren + 2] != 'X';
}

// True once the process is gone (deadline 5 s); a process id of 0 never is.
bool gone(pid_t pid) {
    return pid > 0 && poll_until([&] { return !running(pid); }, 5000);
}

class LineFaults : public TmuxTest {
protected:
    void SetUp() override { start_tmux("serterm-faults"); }
    void TearDown() override {
        if (master >= 0) close(master);
        if (dir.empty()) return;
        if (pid_t peer = exists(dir + "/peer.pid") ? pid_in("peer.pid") : 0; peer > 0) kill(peer, SIGKILL);
        stop_tmux();
    }
    // The pane notes the terminal's settings, runs sersetup, then serterm (its
    // process id in serterm.pid) with this line, then the status and the settings again.
    void start(const std::string& line) {
        std::ofstream(dir + "/pane.sh") << "cd " << dir << "\n"
                                        << "stty -g > stty.before\n"
                                        << BIN_DIR "/sersetup 9600 1\n"
                                        << "sh -c 'echo $$ > serterm.pid; exec " BIN_DIR "/serterm --com1 \"$0\"' '"
                                        << line << "'\n"
                                        << "echo $? > status\n"
                                        << "stty -g > stty.after\n"
                                        << "touch done\n"
                                        << "sleep 60\n";
        ASSERT_EQ(run(tmux + "new-session -d -x 80 -y 25 'sh " + dir + "/pane.sh'"), 0);
    }
    // A remote command on an exec: line; it notes its process id in remote.pid.
    void start_remote(const std::string& script) {
        std::ofstream(dir + "/remote.sh") << "echo $$ > " << dir << "/remote.pid\n" << script;
        start("exec:sh " + dir + "/remote.sh");
    }
    std::string pane() { return output_of(tmux + "capture-pane -p -J -t 0"); }
    bool wait_for_text(const std::string& text) {
        return poll_until([&] { return pane().find(text) != std::string::npos; }, 10000);
    }
    bool wait_for_file(const std::string& name) {
        return poll_until([&] { return exists(dir + "/" + name); }, 10000);
    }
    pid_t pid_in(const std::string& name) {
        if (!wait_for_file(name)) return 0;
        std::string s;
        bool whole = poll_until([&] {
            s = slurp(dir + "/" + name);
            return !s.empty() && s.back() == '\n';
        }, 1000);
        return whole ? static_cast<pid_t>(std::stol(s)) : 0;
    }
    std::string serve(const std::string& text, const std::string& flags = "");
    void send_keys(const std::string& keys) { ASSERT_EQ(run(tmux + "send-keys -t 0 " + keys), 0); }

    // The program has ended with this status; the user's terminal is as it was.
    void expect_ended(const std::string& status) {
        ASSERT_TRUE(wait_for_file("done")) << pane();
        EXPECT_EQ(slurp(dir + "/status"), status + "\n");
        EXPECT_EQ(slurp(dir + "/stty.after"), slurp(dir + "/stty.before"));
        EXPECT_EQ(output_of(tmux + "display -p -t 0 '#{alternate_on} #{cursor_flag} #{wrap_flag}'"), "0 1 1\n");
        EXPECT_FALSE(exists(dir + "/TEMPFILE.VXO"));
    }
    // Lines of the user's own screen (not the alternate one) that serterm left.
    int count_messages(const std::string& text) {
        std::string p = pane();
        int n = 0;
        for (size_t at = p.find("serterm: "); at != std::string::npos; at = p.find("serterm: ", at + 1)) {
            size_t nl = p.find('\n', at);
            if (p.substr(at, nl - at).find(text) != std::string::npos) ++n;
        }
        return n;
    }

    int master = -1;
};

// A raw TCP server on a loopback port (tests/host/serterm/peers/tcp_peer.py) that
// sends text, with these flags; the line to it.
std::string LineFaults::serve(const std::string& text, const std::string& flags) {
    std::ofstream(dir + "/send.bin", std::ios::binary) << text;
    run("python3 " SOURCE_DIR "/tests/host/serterm/peers/tcp_peer.py " + dir + "/port " + dir + "/send.bin " + dir +
        "/recv.bin " + flags + " > " + dir + "/peer.log 2>&1 & echo $! > " + dir + "/peer.pid");
    if (!wait_for_file("port")) return {};
    std::string port = slurp(dir + "/port");
    return "tcp:127.0.0.1:" + port.substr(0, port.find('\n'));
}

TEST_F(LineFaults, ConnectionThatDropsKeepsTheScreenUntilF10) {
    std::string line = serve("last words of the server\r\n", "--close");
    start(line);
    ASSERT_TRUE(wait_for_text("last words of the server")) << pane();
    poll(nullptr, 0, 300);
    EXPECT_FALSE(exists(dir + "/done")) << "the program keeps the screen after the connection has gone";
    std::string title;
    EXPECT_TRUE(poll_until([&] {
        title = output_of(tmux + "display -p -t 0 '#{pane_title}'");
        return title == "COM1 " + line + ": connection closed by the remote host\n";
    }, 5000)) << title;
    send_keys("F10");
    expect_ended("0");
    EXPECT_EQ(count_messages(line + ": connection closed by the remote host"), 1) << pane();
}

TEST_F(LineFaults, HostThatCannotBeReachedIsOneLineBeforeTheScreen) {
    // A port that was just in use: nothing listens there now.
    std::string line = serve("", "--deadline 0");
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(gone(pid_in("peer.pid")));
    std::string port = line.substr(line.rfind(':') + 1);
    start(line);
    expect_ended("1");
    EXPECT_EQ(count_messages("COM1: cannot connect to 127.0.0.1 port " + port + ": Connection refused"), 1) << pane();
}

TEST_F(LineFaults, NameThatDoesNotResolveIsOneLineBeforeTheScreen) {
    start("telnet:no..such.host");  // refused by the resolver without asking any server
    expect_ended("1");
    EXPECT_EQ(count_messages("COM1: cannot connect to no..such.host port 23: Name or service not known"), 1) << pane();
}

TEST_F(LineFaults, ServerThatNeverReadsStillTakesF10) {
    std::string line = serve("type away\r\n", "--no-read --rcvbuf 4096");
    start(line);
    ASSERT_TRUE(wait_for_text("type away")) << pane();
    pid_t serterm = pid_in("serterm.pid");
    std::string keys(2000, 'x');
    for (int i = 0; i < 150; ++i) send_keys(keys);  // more than the connection holds
    send_keys("F10");
    expect_ended("0");
    EXPECT_TRUE(gone(serterm));
    EXPECT_EQ(count_messages(""), 0) << "a user's F10 is nothing to report: " << pane();
}

TEST_F(LineFaults, F10ClosesTheConnection) {
    std::string line = serve("hello\r\n");
    start(line);
    ASSERT_TRUE(wait_for_text("hello")) << pane();
    send_keys("F10");
    expect_ended("0");
    EXPECT_TRUE(wait_for_file("recv.bin.end")) << "the server saw the connection end";
}

TEST_F(LineFaults, DeviceThatGoesAwayKeepsTheScreenUntilF10) {
    // The device is the far side of a pseudo-terminal this test holds.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);  // no copy stays in tmux
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);
    start(device);
    ASSERT_TRUE(wait_for_text("[F10] to exit.")) << pane();
    std::string hello = "last words of the device\r\n";
    ASSERT_EQ(write(master, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    ASSERT_TRUE(wait_for_text("last words of the device")) << pane();
    close(master);  // the device is gone: reads of its line fail from now on
    master = -1;
    poll(nullptr, 0, 300);
    EXPECT_FALSE(exists(dir + "/done")) << "the program keeps the screen after the line has gone";
    EXPECT_NE(pane().find("last words of the device"), std::string::npos);
    send_keys("F10");
    expect_ended("0");
    EXPECT_EQ(count_messages(device + ": line hung up"), 1) << pane();
}

TEST_F(LineFaults, RemoteCommandThatExitsIsReportedAfterF10) {
    start_remote("echo remote says goodbye\nexit 3\n");
    ASSERT_TRUE(wait_for_text("remote says goodbye")) << pane();
    poll(nullptr, 0, 300);
    EXPECT_FALSE(exists(dir + "/done")) << "the screen stays after the remote has ended";
    send_keys("F10");
    expect_ended("0");
    EXPECT_EQ(count_messages("command ended with status 3"), 1) << pane();
    EXPECT_EQ(count_messages("goodbye"), 0);
}

TEST_F(LineFaults, FloodingRemoteStillTakesF10) {
    start_remote("exec yes flooding the line\n");
    pid_t remote = pid_in("remote.pid");
    ASSERT_TRUE(wait_for_text("flooding the line")) << pane();
    poll(nullptr, 0, 300);  // well into the flood
    send_keys("F10");
    expect_ended("0");
    EXPECT_EQ(count_messages(""), 0) << "a user's F10 is nothing to report: " << pane();
    EXPECT_TRUE(gone(remote)) << "the remote command is hung up on and ends";
}

TEST_F(LineFaults, UsersTerminalClosedUnderHeavyOutput) {
    start_remote("exec yes heavy output\n");
    pid_t serterm = pid_in("serterm.pid");
    pid_t remote = pid_in("remote.pid");
    ASSERT_GT(serterm, 0);
    ASSERT_TRUE(wait_for_text("heavy output")) << pane();
    poll(nullptr, 0, 200);
    ASSERT_EQ(run(tmux + "kill-server"), 0);  // the window is closed: its terminal hangs up
    EXPECT_TRUE(gone(serterm)) << "the program ends with its terminal";
    EXPECT_TRUE(gone(remote)) << "the remote command is hung up on and ends";
    EXPECT_FALSE(exists(dir + "/TEMPFILE.VXO"));
}

struct SignalCase {
    int signal;
    const char* name;
};

class SignalDuringOutput : public LineFaults, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalDuringOutput, EndsWithTheSignalAndTheTerminalBack) {
    const SignalCase& c = GetParam();
    start_remote("exec yes heavy output\n");
    pid_t serterm = pid_in("serterm.pid");
    pid_t remote = pid_in("remote.pid");
    ASSERT_GT(serterm, 0);
    ASSERT_TRUE(wait_for_text("heavy output")) << pane();
    poll(nullptr, 0, 200);
    ASSERT_EQ(kill(serterm, c.signal), 0);
    expect_ended(std::to_string(128 + c.signal));
    EXPECT_EQ(count_messages(std::string("ended by ") + c.name), 1) << pane();
    EXPECT_TRUE(gone(remote)) << "the remote command is hung up on and ends";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringOutput,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGHUP, "SIGHUP"},
                                           SignalCase{SIGUSR1, "SIGUSR1"}, SignalCase{SIGALRM, "SIGALRM"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A remote host that ignores SIGHUP and leaves a job running in a process
// group of its own is ended whole on every way out: nothing of it stays.
struct WayOut {
    const char* name;
    int signal;  // 0: F10
};

void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

class RemoteIgnoringHangup : public LineFaults, public ::testing::WithParamInterface<WayOut> {};

TEST_P(RemoteIgnoringHangup, NothingOfItIsLeftRunning) {
    const WayOut& c = GetParam();
    start_remote("set -m; trap '' HUP; sleep 1000 & echo $! > " + dir + "/job.pid\n"
                 "echo the remote is ready\n"
                 "exec sleep 1001\n");
    pid_t serterm = pid_in("serterm.pid");
    pid_t remote = pid_in("remote.pid");
    pid_t job = pid_in("job.pid");
    ASSERT_GT(serterm, 0);
    ASSERT_GT(remote, 0);
    ASSERT_GT(job, 0);
    ASSERT_TRUE(wait_for_text("the remote is ready")) << pane();
    if (c.signal) {
        ASSERT_EQ(kill(serterm, c.signal), 0);
        expect_ended(std::to_string(128 + c.signal));
    } else {
        send_keys("F10");
        expect_ended("0");
    }
    EXPECT_TRUE(gone(remote)) << "the remote command outlived the program";
    EXPECT_TRUE(gone(job)) << "the remote's job outlived the program";
    for (pid_t pid : {remote, job})
        if (!gone(pid)) kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, RemoteIgnoringHangup,
                         ::testing::Values(WayOut{"F10", 0}, WayOut{"SIGTERM", SIGTERM}, WayOut{"SIGUSR1", SIGUSR1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
