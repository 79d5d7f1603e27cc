// ssh: lines against OpenSSH's server, started by the test on a loopback
// port with a config, host key and authorized keys of its own
// (peers/sshd_peer.sh). The terminal runs in-process (TerminalHost), so each
// check reads the modeled screen's cells. The ssh folder is HOME/.ssh of a
// home the test makes; known_hosts there decides which server keys are
// taken, and the program run as a whole shows what is refused and why.
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/serterm/line/ssh.h"
#include "host/serterm/line/ssh_connection.h"
#include "host/serterm/terminal_host.h"
#include "tests/host/serterm/host_rig.h"
#include "tests/support/loopback.h"
#include "tests/support/peer_process.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::serterm::LineAddress;
using host::serterm::StepResult;
using host::serterm::TerminalHost;
using test_support::output_of;
using test_support::poll_until;
using test_support::run;
using test_support::slurp;

const std::string peers = SOURCE_DIR "/tests/host/serterm/peers/";

std::string first_line(std::string s) { return s.substr(0, s.find('\n')); }

class SshLines : public test_support::HostRig {
protected:
    void SetUp() override {
        HostRig::SetUp();
        if (run("command -v ssh-keygen >/dev/null && (command -v sshd || test -x /usr/sbin/sshd) >/dev/null") != 0)
            GTEST_SKIP() << "OpenSSH's server is not installed (scripts/setup.sh installs openssh-server)";
        home = (dir / "home").string();
        fs::create_directories(home + "/.ssh");
        ASSERT_EQ(run("ssh-keygen -q -t ed25519 -N '' -C user -f " + home + "/.ssh/id_ed25519"), 0);
        fs::copy_file(home + "/.ssh/id_ed25519.pub", dir / "authorized_keys");
        saved_home = getenv("HOME") ? getenv("HOME") : "";
        if (const char* a = getenv("SSH_AUTH_SOCK")) saved_agent = a;
        setenv("HOME", home.c_str(), 1);
        unsetenv("SSH_AUTH_SOCK");
        int r = run(peers + "sshd_peer.sh " + dir.string());
        if (WEXITSTATUS(r) == 77) GTEST_SKIP() << "OpenSSH's server is not installed";
        ASSERT_EQ(r, 0) << slurp(dir / "sshd.log");
        port = first_line(slurp(dir / "sshd.port"));
        sshd_pid = std::stoi(slurp(dir / "sshd.pid"));
        passwd* pw = getpwuid(getuid());
        user = pw ? pw->pw_name : "root";
        address = LineAddress{"ssh", user, {"127.0.0.1", port}};
        options.lines[0] = address;  // opened as open_line does: new host keys refused
    }
    void TearDown() override {
        stop_server();
        agent.stop();
        if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
        if (!saved_agent.empty()) setenv("SSH_AUTH_SOCK", saved_agent.c_str(), 1);
        HostRig::TearDown();
    }
    // Ends sshd and the sessions it serves.
    void stop_server() {
        if (sshd_pid <= 0) return;
        run("pkill -KILL -P " + std::to_string(sshd_pid));
        kill(sshd_pid, SIGKILL);
        waitpid(sshd_pid, nullptr, 0);
        sshd_pid = -1;
    }
    // The server's key in known_hosts, as OpenSSH writes it.
    void know_server_key(const std::string& key_file = "host_ed25519.pub") {
        std::string key = first_line(slurp(dir / key_file));
        key = key.substr(0, key.rfind(' '));  // without its comment
        std::ofstream(home + "/.ssh/known_hosts") << "[127.0.0.1]:" << port << " " << key << "\n";
    }
    // A row of the text area (of `rows`) that is exactly text.
    static bool has_row(pc::Machine& m, const std::string& text, int rows = 24) {
        for (int r = 0; r < rows; ++r)
            if (row(m, static_cast<uint8_t>(r)) == text) return true;
        return false;
    }
    // The program itself, before the screen is taken: standard input is not a
    // terminal, and it has no controlling terminal to ask a password on.
    struct Outcome {
        int status;
        std::string err;
    };
    Outcome serterm(const std::string& args, const std::string& at_port = "") {
        int r = run("cd " + dir.string() + " && HOME=" + home + " setsid -w timeout 20 " BIN_DIR "/serterm --com1 ssh:" + user +
                    "@127.0.0.1:" + (at_port.empty() ? port : at_port) + " " + args + " < /dev/null > /dev/null 2> err");
        return {WEXITSTATUS(r), slurp(dir / "err")};
    }
    // Logs in and waits for the shell's first prompt to settle.
    void log_in(TerminalHost& h) {
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        type("echo logged; echo i''n\r");
        ASSERT_TRUE(step_until(h, [&] { return has_row(h.machine(), "in"); }, 20s)) << screen(h.machine());
    }

    std::string home, port, user, saved_home, saved_agent;
    LineAddress address;
    pid_t sshd_pid = -1;
    test_support::Peer agent;
};

// Login by the key in HOME/.ssh, the server's key found in a hashed
// known_hosts; the pseudo-terminal is ansi, 80 columns and the text area's
// rows, and follows a change of them; every byte value is drawn in its cell;
// a typed line arrives whole. (The shell is told to print words it was not
// typed with, so that its echo of the command is never taken for them.)
TEST_F(SshLines, KeyLoginOnAnAnsiTerminalOfTheTextArea) {
    know_server_key();
    ASSERT_EQ(run("ssh-keygen -q -H -f " + home + "/.ssh/known_hosts 2>/dev/null"), 0);
    ASSERT_EQ(slurp(home + "/.ssh/known_hosts").rfind("|1|", 0), 0u) << "the entry is hashed";
    TerminalHost h(options);
    log_in(h);
    pc::Machine& m = h.machine();
    EXPECT_EQ(h.title(), "COM1 ssh:" + user + "@127.0.0.1:" + port);

    type("clear; echo $TERM; stty size\r");
    ASSERT_TRUE(step_until(h, [&] { return has_row(m, "24 80"); }, 10s)) << screen(m);
    EXPECT_TRUE(has_row(m, "ansi")) << screen(m);

    m.set_bios_data_byte(0x84, 42);  // 43 rows: 42 above the status line
    h.step(0);
    type("clear; stty size\r");
    ASSERT_TRUE(step_until(h, [&] { return has_row(m, "42 80", 42); }, 10s)) << screen(m);
    m.set_bios_data_byte(0x84, 24);
    h.step(0);

    std::ofstream(dir / "glyphs.bin", std::ios::binary) << test_support::all_glyphs(10);
    type("clear; stty raw -echo; cat " + (dir / "glyphs.bin").string() + "; stty sane; echo dr''awn\r");
    ASSERT_TRUE(step_until(h, [&] { return has_row(m, "drawn"); }, 10s)) << screen(m);
    test_support::expect_all_glyphs(m, 10);

    // Typed once the shell reads the line (not while its line editor still
    // holds the terminal, which would take the line as typed ahead).
    std::string typed;
    for (int v = 0x20; v < 0x7F; ++v) typed += static_cast<char>(v);
    type("clear; echo rea''dy; IFS= read -r x; printf %s \"$x\" > " + (dir / "typed").string() + "; echo sa''ved\r");
    ASSERT_TRUE(step_until(h, [&] { return has_row(m, "ready"); }, 10s)) << screen(m);
    type(typed + "\r");
    ASSERT_TRUE(step_until(h, [&] { return has_row(m, "saved"); }, 10s)) << screen(m);
    EXPECT_EQ(slurp(dir / "typed"), typed);
    press_f10(h);
}

// Login by an agent the test starts, with no key in HOME/.ssh.
TEST_F(SshLines, AgentLogin) {
    know_server_key();
    fs::rename(home + "/.ssh/id_ed25519", dir / "agent_key");
    fs::remove(home + "/.ssh/id_ed25519.pub");
    std::string sock = (dir / "agent.sock").string();
    ASSERT_TRUE(agent.start({"ssh-agent", "-D", "-a", sock}));
    ASSERT_TRUE(poll_until([&] { return fs::exists(sock); }, 5000));
    ASSERT_EQ(run("SSH_AUTH_SOCK=" + sock + " ssh-add -q " + (dir / "agent_key").string() + " 2>/dev/null"), 0);

    {
        TerminalHost h(options);
        std::string error;
        EXPECT_FALSE(h.start(error)) << "no key and no agent";
        EXPECT_NE(error.find("authentication as " + user + " failed (the server takes publickey"), std::string::npos)
            << error;
    }
    setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
    TerminalHost h(options);
    log_in(h);
    press_f10(h);
}

// Login by a key given with --identity, kept outside HOME/.ssh.
TEST_F(SshLines, IdentityFileLogin) {
    know_server_key();
    fs::rename(home + "/.ssh/id_ed25519", dir / "work_key");
    fs::rename(home + "/.ssh/id_ed25519.pub", dir / "work_key.pub");
    std::string key = (dir / "work_key").string();
    options.open_line = [key](const LineAddress& a, host::serterm::LineFormat, const host::serterm::ExecOptions& exec,
                              std::string& error) {
        host::serterm::SshOptions ssh;
        ssh.identity = key;
        ssh.cols = exec.cols;
        ssh.rows = exec.rows;
        return host::serterm::open_ssh_line(a, ssh, error);
    };
    TerminalHost h(options);
    log_in(h);
    press_f10(h);

    Outcome missing = serterm("--identity " + (dir / "no_such_key").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "serterm: COM1: --identity " + (dir / "no_such_key").string() + ": No such file or directory\n");
}

// A server key known_hosts lacks: the program refuses it (status 1, the
// fingerprint, the option); accepted with --accept-new-host-key, it is in
// known_hosts and the next login needs nothing more. A changed key is refused
// even then.
TEST_F(SshLines, HostKeysUnknownAcceptedAndChanged) {
    std::string fingerprint = output_of("ssh-keygen -l -f " + (dir / "host_ed25519.pub").string());
    fingerprint = fingerprint.substr(fingerprint.find("SHA256:"));
    fingerprint = fingerprint.substr(0, fingerprint.find(' '));

    Outcome unknown = serterm("");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "serterm: COM1: ssh:" + user + "@127.0.0.1:" + port + ": the server's ssh-ed25519 key " +
                               fingerprint + " is not known (not in " + home +
                               "/.ssh/known_hosts); if that is the server's key, run serterm again with "
                               "--accept-new-host-key to add it\n");
    EXPECT_FALSE(fs::exists(home + "/.ssh/known_hosts"));

    {
        host::serterm::SshOptions accepting;
        accepting.accept_new_host_key = true;
        std::string error;
        EXPECT_TRUE(host::serterm::SshConnection::open({user, {"127.0.0.1", port}}, accepting, error)) << error;
    }
    std::string known = slurp(home + "/.ssh/known_hosts");
    EXPECT_EQ(known.rfind("[127.0.0.1]:" + port + " ssh-ed25519 ", 0), 0u) << known;
    {
        TerminalHost h(options);
        log_in(h);
        press_f10(h);
    }

    ASSERT_EQ(run("ssh-keygen -q -t ed25519 -N '' -f " + (dir / "other_key").string()), 0);
    know_server_key("other_key.pub");
    known = slurp(home + "/.ssh/known_hosts");
    for (const char* args : {"", "--accept-new-host-key"}) {
        Outcome changed = serterm(args);
        EXPECT_EQ(changed.status, 1) << args;
        EXPECT_NE(changed.err.find("the host key has CHANGED: the server's ssh-ed25519 key " + fingerprint), std::string::npos)
            << changed.err;
        EXPECT_NE(changed.err.find("Refused"), std::string::npos) << changed.err;
    }
    EXPECT_EQ(slurp(home + "/.ssh/known_hosts"), known) << "known_hosts is left as it was";
}

// The resident memory of this process, in KiB.
long resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A flood of 16 MB from the shell: memory stays where it was after the
// first megabytes, whatever comes (the line is read only as fast as the UART
// takes it, and what the server sends waits in its window). The same with
// 100 MB through the whole program: bench/serterm_ssh_flood.sh.
TEST_F(SshLines, MemoryStaysFlatUnderAFlood) {
    know_server_key();
    TerminalHost h(options);
    log_in(h);
    type("stty raw -echo; head -c 16000000 /dev/zero | tr '\\0' x; stty sane; echo; echo flo''oded\r");
    ASSERT_TRUE(step_until(h, [&] { return h.bytes_from_line() > 4'000'000; }, 30s));
    long warm = resident_kib();
    long most = warm;
    ASSERT_TRUE(step_until(h, [&] {
        most = std::max(most, resident_kib());
        return has_row(h.machine(), "flooded");
    }, 60s)) << h.bytes_from_line();
    EXPECT_GT(h.bytes_from_line(), 16'000'000u);
#if !defined(__SANITIZE_ADDRESS__)  // which keeps freed memory aside, so that its size says nothing here
    EXPECT_LT(most - warm, 4096) << "KiB more after " << h.bytes_from_line() << " bytes";
#else
    (void)warm;
#endif
    press_f10(h);
}

// A port nobody listens on, and a login the server refuses: one line and
// status 1 before the screen is taken.
TEST_F(SshLines, RefusedConnectionAndLoginAreOneLine) {
    know_server_key();
    std::string closed = std::to_string(test_support::free_port());
    Outcome refused = serterm("", closed);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "serterm: COM1: ssh:" + user + "@127.0.0.1:" + closed + ": cannot connect to 127.0.0.1 port " +
                               closed + ": Connection refused\n");
    fs::remove(dir / "authorized_keys");
    Outcome denied = serterm("");
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.err, "serterm: COM1: ssh:" + user + "@127.0.0.1:" + port + ": authentication as " + user +
                              " failed (the server takes publickey; no terminal to ask a password on)\n");
}

// The server goes away mid-session: the screen stays, and the title says so.
// With --reconnect, the session is made again once the server is back.
TEST_F(SshLines, ServerStoppedMidSessionIsInTheTitleAndComesBack) {
    know_server_key();
    for (bool reconnect : {false, true}) {
        options.reconnect = reconnect;
        TerminalHost h(options);
        log_in(h);
        stop_server();
        ASSERT_TRUE(step_until(h, [&] { return !h.line_open(); }, 10s));
        std::string line = "COM1 ssh:" + user + "@127.0.0.1:" + port;
        EXPECT_EQ(h.title(), reconnect ? line + ": waiting for 127.0.0.1:" + port
                                       : line + ": connection lost (Socket error: disconnected)");
        EXPECT_TRUE(has_row(h.machine(), "in")) << "the screen stays";
        ASSERT_EQ(run(peers + "sshd_peer.sh " + dir.string() + " host_ed25519 " + port), 0) << slurp(dir / "sshd.log");
        sshd_pid = std::stoi(slurp(dir / "sshd.pid"));
        if (reconnect) {
            ASSERT_TRUE(step_until(h, [&] { return h.line_open(); }, 10s)) << h.title();
            EXPECT_EQ(h.title(), line);
            type("clear; echo ba''ck\r");
            ASSERT_TRUE(step_until(h, [&] { return has_row(h.machine(), "back"); }, 10s)) << screen(h.machine());
            EXPECT_EQ(h.reconnects(), 1u);
        }
        press_f10(h);
    }
}

}  // namespace
