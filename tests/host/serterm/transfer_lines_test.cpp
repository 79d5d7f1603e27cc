// File transfers in serterm over the lines other than exec: and tcp:, each
// against lrzsz on a far end the test starts: a device (a socat
// pseudo-terminal pair at 115200), telnet (inetutils' telnetd running a
// script in place of a login), RFC 2217 (ser2net serving a socat
// pseudo-terminal pair) and ssh (OpenSSH's server). The far end runs one
// script of steps: a ZMODEM batch download of the sample files (empty, one
// byte, a megabyte of random bytes, every byte value under a name with
// spaces and non-ASCII letters), then a ZMODEM upload of each; the device
// line adds YMODEM and XMODEM both ways. Each file arrives equal with its
// time, lrzsz ends with status 0, and the modeled screen after each transfer
// is cell for cell what it was before it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/serterm/terminal_host.h"
#include "host/terminal/machine_frame.h"
#include "tests/host/serterm/host_rig.h"
#include "tests/host/serterm/transfer/sample_files.h"
#include "tests/support/loopback.h"
#include "tests/support/peer_process.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::serterm::LineAddress;
using host::serterm::TerminalHost;
using test_support::poll_until;
using test_support::run;
using test_support::slurp;

const std::string peers = SOURCE_DIR "/tests/host/serterm/peers/";
constexpr const char* menu_key = "\x1d";  // Ctrl+]
constexpr time_t file_time = 1300000000;
const std::string every_name = "every byte \xc3\xa9t\xc3\xa9.bin";  // "été": CP437 82h, typed as a key

std::string sh_quoted(const std::string& s) { return "'" + s + "'"; }

// One transfer: what the far end runs, and how serterm takes part.
struct Step {
    enum Kind { download_by_itself, upload, receive } kind;
    const char* keys;        // after the menu key (upload, receive)
    std::string far;         // run in the far end's folder
    std::vector<std::string> files;
    const char* ask = "";    // what the receiver shows before an upload
};

std::vector<Step> zmodem_steps(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& n : names) all += " " + sh_quoted(n);
    std::vector<Step> steps = {{Step::download_by_itself, "", "sz -q" + all, names}};
    for (const std::string& n : names) steps.push_back({Step::upload, "u", "rz -q", {n}, "B01"});
    return steps;
}

class TransferLines : public test_support::HostRig {
protected:
    void SetUp() override {
        HostRig::SetUp();
        if (run("command -v sz >/dev/null && command -v rz >/dev/null") != 0)
            GTEST_SKIP() << "lrzsz is not installed (scripts/setup.sh)";
        fs::create_directories(far);
        fs::create_directories(downloads);
        test_support::write_file(far + "/empty", "", file_time);
        test_support::write_file(far + "/one", "x", file_time);
        test_support::write_file(far + "/random.bin", test_support::random_bytes(1 << 20, 31), file_time);
        test_support::write_file(far + "/" + every_name, test_support::every_byte_value(8), file_time);
        options.download_dir = downloads;
        settings(std::string("\x00\x01\x00\x03", 4));  // COM1 at 115200, 8N1
    }
    // The far end's script: steps, each after the test's go-ahead (a "g"),
    // lrzsz's statuses to a file; uploads arrive in a folder of the step's
    // own (in/N). A download that starts by itself first shows "rz\r", as sz
    // does, so that sz's own leaves the screen as it was.
    std::string write_script(const std::vector<Step>& steps) {
        std::string s = "#!/bin/sh\ncd " + sh_quoted(far) + " || exit 1\n"
                        "stty -echo -icanon min 1 time 0 2>/dev/null\n"
                        "go() { head -c 1 >/dev/null; }\n"
                        "go\n";
        for (size_t i = 0; i < steps.size(); ++i) {
            s += "printf '\\033[2J\\033[Hstep " + std::to_string(i + 1) + "\\r\\n'\n";
            if (steps[i].kind == Step::download_by_itself) s += "printf 'rz\\r'; go\n";
            std::string in = "in/" + std::to_string(i + 1);
            if (steps[i].kind == Step::upload) s += "mkdir -p " + in + "\n";
            s += "(" + std::string(steps[i].kind == Step::upload ? "cd " + in + " && " : "") + steps[i].far +
                 ") 2>>far.log; echo $? >> statuses\ngo\n";
        }
        s += "printf 'all done\\r\\n'\nexec cat >/dev/null\n";
        std::string path = far + "/far.sh";
        std::ofstream(path) << s;
        chmod(path.c_str(), 0755);
        return path;
    }
    std::vector<uint8_t> cells(TerminalHost& h) {
        auto f = host::frame_of(h.machine());
        return {f.cells.begin(), f.cells.end()};
    }
    bool shown(TerminalHost& h, const std::string& text) {
        for (uint8_t r = 0; r < 24; ++r)
            if (row(h.machine(), r).find(text) != std::string::npos) return true;
        return false;
    }
    // Steps until what has come is on the screen and the line is quiet.
    bool settle(TerminalHost& h) {
        for (int quiet = 0; quiet < 3;) {
            if (!step_until(h, [&] { return h.drained(); }, 10s)) return false;
            auto before = h.bytes_from_line();
            h.step(20);
            quiet = h.bytes_from_line() == before && h.drained() ? quiet + 1 : 0;
        }
        return true;
    }
    std::string status(TerminalHost& h) { return h.menu().status_text(); }

    // Runs the steps on a line whose far end has started the script; checks
    // every file, every status and every screen.
    void run_steps(TerminalHost& h, const std::vector<Step>& steps) {
        std::string error;
        ASSERT_TRUE(h.start(error)) << error;
        ASSERT_TRUE(step_until(h, [&] { return h.line_open(); }));
        type("g");
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + s.far);
            ASSERT_TRUE(step_until(h, [&] { return shown(h, "step " + std::to_string(i + 1)); }, 20s))
                << screen(h.machine()) << slurp(far + "/far.log") << slurp(dir / "socat.log");
            if (*s.ask) {
                ASSERT_TRUE(step_until(h, [&] { return shown(h, s.ask); }, 10s)) << screen(h.machine());
            }
            ASSERT_TRUE(settle(h));
            std::vector<uint8_t> before = cells(h);
            for (const auto& e : fs::directory_iterator(downloads)) fs::remove(e.path());
            if (s.kind == Step::download_by_itself) {
                type("g");
            } else {
                type(menu_key);
                type(s.keys);
                if (s.kind == Step::upload) type(far + "/" + s.files[0] + "\r");
                if (std::string(s.keys) == "X") type("saved.bin\r");
            }
            ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() != nullptr; }, 20s)) << status(h);
            ASSERT_TRUE(step_until(h, [&] { return h.line()->claimant() == nullptr; }, 30s)) << status(h);
            const bool down = s.kind != Step::upload;
            EXPECT_NE(status(h).find(down ? "received" : "sent"), std::string::npos) << status(h);
            ASSERT_TRUE(settle(h));
            EXPECT_TRUE(cells(h) == before) << "the screen changed\n" << screen(h.machine());
            type("g");
            ASSERT_TRUE(poll_until([&] { return slurp(far + "/statuses").size() >= 2 * (i + 1); }, 10000));
            for (const std::string& name : s.files) {
                std::string got = down ? downloads + "/" + (std::string(s.keys) == "X" ? "saved.bin" : name)
                                       : far + "/in/" + std::to_string(i + 1) + "/" + name;
                std::string sent = slurp(far + "/" + name);
                const bool xmodem = std::string(s.keys) == "x" || std::string(s.keys) == "X";
                if (xmodem)
                    while (sent.size() % 128) sent += '\x1a';  // XMODEM fills its last block, and has no time
                EXPECT_TRUE(slurp(got) == sent) << got;
                if (!xmodem) {
                    EXPECT_EQ(test_support::mtime_of(got), file_time) << got;
                }
            }
        }
        std::string statuses = slurp(far + "/statuses");
        EXPECT_EQ(statuses.find_first_not_of("0\n"), std::string::npos) << "lrzsz's statuses:\n" << statuses
                                                                            << slurp(far + "/far.log");
        ASSERT_TRUE(step_until(h, [&] { return shown(h, "all done"); }, 10s));
        press_f10(h);
    }

    // The far end runs the script on a pseudo-terminal of socat's, whose
    // other end is the pseudo-terminal at `link`.
    bool start_far_pty(const std::string& script, const std::string& link) {
        return pair.start({"socat", "PTY,raw,echo=0,link=" + link, "EXEC:sh " + script + ",pty,raw,echo=0,setsid,ctty"},
                          (dir / "socat.log").string()) &&
               poll_until([&] { return fs::exists(link); }, 10000);
    }

    std::string far = (dir / "far").string(), downloads = (dir / "downloads").string();
    std::vector<std::string> names = {"empty", "one", "random.bin", every_name};
    test_support::Peer pair, server;
};

TEST_F(TransferLines, DeviceAt115200) {
    if (run("command -v socat >/dev/null") != 0) GTEST_SKIP() << "socat is not installed (scripts/setup.sh)";
    std::vector<Step> steps = zmodem_steps(names);
    // YMODEM and XMODEM both ways (rb waits seconds over an empty file: none here).
    steps.push_back({Step::receive, "Y", "sb -q one " + sh_quoted(every_name), {"one", every_name}});
    steps.push_back({Step::upload, "y", "rb -q", {"random.bin"}, "C"});
    steps.push_back({Step::upload, "x", "rx -q -c " + sh_quoted(every_name), {every_name}, "C"});
    steps.push_back({Step::receive, "X", "sx -q " + sh_quoted(every_name), {every_name}});
    std::string device = (dir / "device").string();
    ASSERT_TRUE(start_far_pty(write_script(steps), device)) << slurp(dir / "socat.log");
    options.lines[0] = LineAddress{"device", device};
    TerminalHost h(options);
    run_steps(h, steps);
}

TEST_F(TransferLines, SerialPortServer) {
    if (run("command -v ser2net >/dev/null && command -v socat >/dev/null") != 0)
        GTEST_SKIP() << "ser2net or socat is not installed (scripts/setup.sh)";
    std::vector<Step> steps = zmodem_steps(names);
    std::string serial = (dir / "serial").string();
    ASSERT_TRUE(start_far_pty(write_script(steps), serial)) << slurp(dir / "socat.log");
    int port = test_support::free_port();
    std::ofstream(dir / "ser2net.yaml") << "connection: &com1\n"
                                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                                        << "  connector: serialdev," << serial << ",115200n81,local\n";
    ASSERT_TRUE(server.start({"ser2net", "-n", "-u", "-P", (dir / "ser2net.pid").string(), "-c",
                              (dir / "ser2net.yaml").string()},
                             (dir / "ser2net.log").string()));
    ASSERT_TRUE(test_support::listening(port)) << "ser2net does not listen on port " << port;
    options.lines[0] = LineAddress{"telnet", {}, {"127.0.0.1", std::to_string(port)}};
    TerminalHost h(options);
    run_steps(h, steps);
}

TEST_F(TransferLines, Telnet) {
    if (!fs::exists("/usr/sbin/telnetd")) GTEST_SKIP() << "inetutils-telnetd is not installed (scripts/setup.sh)";
    std::vector<Step> steps = zmodem_steps(names);
    std::string script = write_script(steps);
    // Run as root (as CI does), the server drops to nobody once it has its
    // connection: the far end's folder is then open to it.
    std::vector<std::string> argv = {"python3", peers + "accept_exec.py", (dir / "port").string()};
    if (geteuid() == 0 && run("command -v setpriv >/dev/null && id nobody >/dev/null 2>&1") == 0) {
        ASSERT_EQ(run("chmod 0755 " + dir.string() + " && chmod -R a+rwX " + sh_quoted(far)), 0);
        argv.insert(argv.end(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    argv.insert(argv.end(), {"/usr/sbin/telnetd", "--no-hostinfo", "-E", script});
    ASSERT_TRUE(server.start(argv, (dir / "telnetd.log").string()));
    std::string port;
    ASSERT_TRUE(poll_until([&] { return !(port = slurp(dir / "port")).empty(); }, 10000));
    options.lines[0] = LineAddress{"telnet", {}, {"127.0.0.1", port.substr(0, port.find('\n'))}};
    TerminalHost h(options);
    run_steps(h, steps);
}

TEST_F(TransferLines, Ssh) {
    if (run("command -v ssh-keygen >/dev/null && (command -v sshd || test -x /usr/sbin/sshd) >/dev/null") != 0)
        GTEST_SKIP() << "OpenSSH's server is not installed (scripts/setup.sh installs openssh-server)";
    std::string home = (dir / "home").string();
    fs::create_directories(home + "/.ssh");
    ASSERT_EQ(run("ssh-keygen -q -t ed25519 -N '' -C user -f " + home + "/.ssh/id_ed25519"), 0);
    fs::copy_file(home + "/.ssh/id_ed25519.pub", dir / "authorized_keys");
    int r = run(peers + "sshd_peer.sh " + dir.string());
    if (WEXITSTATUS(r) != 0) GTEST_SKIP() << "sshd does not start here: " << slurp(dir / "sshd.log");
    std::string port = slurp(dir / "sshd.port");
    port = port.substr(0, port.find('\n'));
    pid_t sshd = std::stoi(slurp(dir / "sshd.pid"));
    std::string key = slurp(dir / "host_ed25519.pub");
    std::ofstream(home + "/.ssh/known_hosts") << "[127.0.0.1]:" << port << " " << key.substr(0, key.rfind(' ')) << "\n";
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    passwd* pw = getpwuid(getuid());
    options.lines[0] = LineAddress{"ssh", pw ? pw->pw_name : "root", {"127.0.0.1", port}};
    std::vector<Step> steps = zmodem_steps(names);
    std::string script = write_script(steps);
    {
        TerminalHost h(options);
        // The script in place of the shell, typed once the shell is there.
        type("exec sh " + script + "\r");
        run_steps(h, steps);
    }
    setenv("HOME", saved_home.c_str(), 1);
    run("pkill -KILL -P " + std::to_string(sshd));
    kill(sshd, SIGKILL);
}

}  // namespace
