// serterm started without sersetup, end to end in tmux: --speed and --data
// write the settings record the program reads and deletes, a device runs at
// the speed asked for (921600 too, over a socat pseudo-terminal pair, as
// `stty -F` sees it), a settings file with divisor 0 is told in one line,
// and the entries of a hosts file each open their line.
#include <sys/wait.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/loopback.h"
#include "tests/support/shell.h"
#include "tests/support/tmux_test.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

bool have(const std::string& tool) { return run("command -v " + tool + " >/dev/null 2>&1") == 0; }

class TmuxStartSettings : public TmuxTest {
protected:
    void SetUp() override {
        start_tmux("serterm-start", " (serterm's speeds and hosts file)");
        if (dir.empty()) return;
        if (!have("socat")) GTEST_SKIP() << "socat is not installed (scripts/setup.sh installs it)";
        device = dir + "/ttyA";
        ASSERT_EQ(run("cd " + dir + " && (socat pty,link=ttyA,raw,echo=0 pty,link=ttyB,raw,echo=0 & echo $! > socat.pid)"),
                  0);
        ASSERT_TRUE(poll_until([&] { return exists(device) && exists(dir + "/ttyB"); }, 5000));
    }
    void TearDown() override {
        if (dir.empty()) return;
        if (exists(dir + "/sshd.pid")) run("pkill -KILL -P $(cat " + dir + "/sshd.pid)");
        run("cd " + dir + " && kill $(cat *.pid) 2>/dev/null");
        run(tmux + "kill-server >/dev/null 2>&1");
        stop_tmux();
    }
    // serterm with these arguments in a window of 80 x 25 in the scratch folder;
    // its status in `status` and its standard error in `err`, then `done`.
    void start(const std::string& args, const std::string& env = "") {
        run("rm -f " + dir + "/done " + dir + "/status");
        std::ofstream(dir + "/run.sh") << "cd " << dir << "\n"
                                       << env << " " BIN_DIR "/serterm " << args << " 2> err; echo $? > status\n"
                                       << "touch done\nsleep 60\n";
        session = "t" + std::to_string(++sessions);
        ASSERT_EQ(run(tmux + "new-session -d -s " + session + " -x 80 -y 25 'sh " + dir + "/run.sh'"), 0);
    }
    std::string title() {
        std::string t = output_of(tmux + "display -p -t " + session + " '#{pane_title}'");
        return t.empty() ? t : t.substr(0, t.size() - 1);
    }
    std::string pane() { return output_of(tmux + "capture-pane -p -t " + session); }
    bool wait_for_title(const std::string& text) {
        return poll_until([&] { return title().find(text) != std::string::npos; }, 10000);
    }
    std::string stty_speed(const std::string& path) { return output_of("stty -F " + path + " speed 2>&1"); }
    // F10, then the status serterm ended with.
    std::string end() {
        run(tmux + "send-keys -t " + session + " F10");
        if (!poll_until([&] { return exists(dir + "/done"); }, 10000)) return "still running";
        return slurp(dir + "/status");
    }

    std::string device;
    std::string session;  // the tmux session of the last start
    int sessions = 0;
};

TEST_F(TmuxStartSettings, SpeedAndDataOnTheCommandLineReachTheDevice) {
    struct Case {
        const char* args;
        const char* title;  // after the device path
        const char* stty;
    } cases[] = {
        {"--speed 2400", " 2400 8N1", "2400\n"},
        {"--speed 921600 --data 7E1", " 921600 7E1", "921600\n"},
        {"--speed 1500000 --data 8n2", " 1500000 8N2", "1500000\n"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(exists(dir + "/TEMPFILE.VXO"));
        start(std::string("--com1 ") + device + " " + c.args);
        EXPECT_TRUE(wait_for_title("COM1 " + device + c.title)) << c.args << ": " << title();
        EXPECT_EQ(stty_speed(device), c.stty) << c.args;
        EXPECT_FALSE(exists(dir + "/TEMPFILE.VXO")) << "the program read and deleted it";
        EXPECT_EQ(end(), "0\n") << c.args << ": " << slurp(dir + "/err");
        EXPECT_EQ(slurp(dir + "/err"), "") << c.args;
        EXPECT_FALSE(exists(dir + "/TEMPFILE.VXO")) << c.args;
    }
}

// What sersetup stores for a speed above 115200: divisor 0. The port keeps
// the speed it had, and one line says so.
TEST_F(TmuxStartSettings, DivisorZeroIsToldInOneLine) {
    ASSERT_EQ(run("cd " + dir + " && " BIN_DIR "/sersetup 921600 1"), 0);
    start("--com1 " + device);
    EXPECT_TRUE(wait_for_title("COM1 " + device + " 9600 8N1")) << title();
    EXPECT_EQ(end(), "0\n");
    EXPECT_EQ(slurp(dir + "/err"),
              "serterm: TEMPFILE.VXO holds divisor 0, which gives no speed: COM1 runs at 9600 bits per second, the "
              "speed the port had (serterm --speed BPS sets any speed)\n");
}

// A hosts file with a device, a telnet bulletin board, a serial port served
// over RFC 2217 (ser2net) and an ssh host (OpenSSH's server), each opened by
// name; the command line wins over an entry.
TEST_F(TmuxStartSettings, HostsFileEntriesOpenTheirLines) {
    std::ofstream(dir + "/welcome") << "Welcome to the board\r\n";
    ASSERT_EQ(run("cd " + dir + " && (python3 " SOURCE_DIR
                  "/tests/host/serterm/peers/tcp_peer.py bbs.port welcome bbs.recv --deadline 30 & echo $! > bbs.pid)"),
              0);
    ASSERT_TRUE(poll_until([&] { return exists(dir + "/bbs.port"); }, 10000));
    std::string bbs_port = slurp(dir + "/bbs.port");
    bbs_port.pop_back();
    bool ser2net = have("ser2net");
    int rfc_port = free_port();
    if (ser2net) {
        std::ofstream(dir + "/ser2net.yaml") << "connection: &com1\n"
                                             << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc_port << "\n"
                                             << "  connector: serialdev," << dir << "/ttyB,9600n81,local\n";
        ASSERT_EQ(run("cd " + dir + " && (ser2net -n -u -c ser2net.yaml >/dev/null 2>&1 & echo $! > ser2net.pid)"), 0);
        ASSERT_TRUE(listening(rfc_port));
    }
    // OpenSSH's server, the key to log in with and its host key known.
    bool sshd = run(SOURCE_DIR "/tests/host/serterm/peers/sshd_peer.sh " + dir + " >/dev/null 2>&1") == 0;
    std::string ssh_port = sshd ? slurp(dir + "/sshd.port") : "22\n";
    ssh_port.pop_back();
    if (sshd) {
        fs::create_directories(dir + "/home/.ssh");
        ASSERT_EQ(run("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/home/.ssh/id_ed25519 && cp " + dir +
                      "/home/.ssh/id_ed25519.pub " + dir + "/authorized_keys && echo \"[127.0.0.1]:" + ssh_port +
                      " $(cut -d' ' -f1,2 " + dir + "/host_ed25519.pub)\" > " + dir + "/home/.ssh/known_hosts"),
                  0);
    }
    fs::create_directories(dir + "/config/serterm");
    std::ofstream(dir + "/config/serterm/hosts.toml")
        << "[usb]\nline = \"" << device << "\"\nspeed = 2400\ndata = \"7E1\"\n\n"
        << "[bbs]\nline = \"telnet:127.0.0.1:" << bbs_port << "\"\nlog = \"bbs-%Y.log\"\n\n"
        << "[port]\nline = \"telnet:127.0.0.1:" << rfc_port << "\"\nspeed = 4800\n\n"
        << "[shell]\nline = \"ssh:127.0.0.1:" << ssh_port << "\"\n";
    std::string env = "XDG_CONFIG_HOME=" + dir + "/config HOME=" + dir + "/home";

    if (sshd) {
        start("shell", env);
        EXPECT_TRUE(wait_for_title("COM1 ssh:127.0.0.1:" + ssh_port)) << title() << slurp(dir + "/err");
        EXPECT_EQ(end(), "0\n") << slurp(dir + "/err");
    }

    start("usb", env);
    EXPECT_TRUE(wait_for_title("COM1 " + device + " 2400 7E1")) << title();
    EXPECT_EQ(stty_speed(device), "2400\n");
    EXPECT_EQ(end(), "0\n") << slurp(dir + "/err");

    start("--speed 19200 usb", env);  // the option wins
    EXPECT_TRUE(wait_for_title("COM1 " + device + " 19200 7E1")) << title();
    EXPECT_EQ(end(), "0\n") << slurp(dir + "/err");

    start("bbs", env);
    EXPECT_TRUE(poll_until([&] { return pane().find("Welcome to the board") != std::string::npos; }, 10000)) << pane();
    EXPECT_TRUE(wait_for_title("COM1 telnet:127.0.0.1:" + bbs_port)) << title();
    EXPECT_EQ(end(), "0\n") << slurp(dir + "/err");
    char year[8];
    std::time_t now = std::time(nullptr);
    std::strftime(year, sizeof year, "%Y", std::localtime(&now));
    EXPECT_NE(slurp(dir + "/bbs-" + year + ".log").find("Welcome to the board"), std::string::npos)
        << "the entry's log, its date field filled in";

    if (ser2net) {
        start("port", env);
        EXPECT_TRUE(wait_for_title("COM1 telnet:127.0.0.1:" + std::to_string(rfc_port))) << title();
        EXPECT_TRUE(poll_until([&] { return stty_speed(dir + "/ttyB") == "4800\n"; }, 10000))
            << stty_speed(dir + "/ttyB");
        EXPECT_EQ(end(), "0\n") << slurp(dir + "/err");
    }
    if (!ser2net || !sshd)
        GTEST_SKIP() << (ser2net ? "" : "ser2net is not installed: the RFC 2217 entry goes unchecked; ")
                     << (sshd ? "" : "OpenSSH's server did not start: the ssh entry went unchecked");
}

}  // namespace
