// serterm as a daily tool, end to end in tmux: the line's bytes kept in a log
// that condrv draws again, a recording that asciinema plays back to the same
// screen, a pty line found through a link of the user's choosing with its
// state in the window title, and a device that goes away and comes back
// (a pseudo-terminal pair that socat makes again at the same link).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/tmux_test.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

bool have(const std::string& tool) { return run("command -v " + tool + " >/dev/null 2>&1") == 0; }

class TmuxDailyUse : public TmuxTest {
protected:
    void SetUp() override { start_tmux("serterm-daily"); }
    void TearDown() override {
        if (dir.empty()) return;
        run(tmux + "kill-server >/dev/null 2>&1");
        if (socat_pid > 0) kill(socat_pid, SIGKILL);
        stop_tmux();
    }
    // The window `name` (80 x 25) runs sersetup, then serterm with these
    // arguments (its process id in serterm.pid), then notes its status and the terminal's settings.
    void start(const std::string& args, const std::string& name = "serterm") {
        std::ofstream(dir + "/" + name + ".sh") << "cd " << dir << "\n"
                                                << "stty -g > stty.before\n"
                                                << BIN_DIR "/sersetup 9600 1\n"
                                                << "echo $$ > serterm.pid\n"
                                                << "exec 3>&1; (exec " BIN_DIR "/serterm " << args
                                                << "); echo $? > status\n"
                                                << "stty -g > stty.after\n"
                                                << "touch done\n"
                                                << "sleep 60\n";
        window("sh " + dir + "/" + name + ".sh", name);
    }
    // A window of 80 x 25 named `name` running `command`.
    void window(const std::string& command, const std::string& name) {
        std::string where = first_window ? "new-session -d -s t -x 80 -y 25 -n " + name
                                         : "new-window -d -t t: -n " + name;
        first_window = false;
        ASSERT_EQ(run(tmux + where + " '" + command + "'"), 0);
    }
    std::string pane(const std::string& name = "serterm", const std::string& flags = "") {
        return output_of(tmux + "capture-pane -p " + flags + " -t t:" + name);
    }
    std::string title(const std::string& name = "serterm") {
        std::string t = output_of(tmux + "display -p -t t:" + name + " '#{pane_title}'");
        return t.empty() ? t : t.substr(0, t.size() - 1);
    }
    bool wait_for_text(const std::string& text, const std::string& name = "serterm") {
        return poll_until([&] { return pane(name).find(text) != std::string::npos; }, 10000);
    }
    bool wait_for_title(const std::string& text) {
        return poll_until([&] { return title().find(text) != std::string::npos; }, 10000);
    }
    bool wait_for_file(const std::string& name) {
        return poll_until([&] { return exists(dir + "/" + name); }, 10000);
    }
    void send_keys(const std::string& keys, const std::string& name = "serterm") {
        ASSERT_EQ(run(tmux + "send-keys -t t:" + name + " " + keys), 0);
    }
    void expect_ended(const std::string& status, const std::string& name = "serterm") {
        ASSERT_TRUE(wait_for_file("done")) << pane(name);
        EXPECT_EQ(slurp(dir + "/status"), status + "\n");
        EXPECT_EQ(slurp(dir + "/stty.after"), slurp(dir + "/stty.before"));
    }
    // A remote host that draws a screen of scrolled, coloured lines and a
    // few placed words, then waits; "drawn" says when it is all sent.
    std::string drawing_remote() {
        std::ofstream(dir + "/remote.sh")
            << "i=1; while [ $i -le 40 ]; do printf '\\033[3%dm\\033[4%dmline %d of the remote\\r\\n' $((i % 8)) "
               "$(((i / 8) % 8)) $i; i=$((i + 1)); done\n"
               "printf '\\033[0m\\033[5;10H\\033[1;33;44m placed in yellow on blue \\033[0m\\033[12;60H\\332\\304\\304\\277'\n"
               "printf '\\033[24;1H\\033[7mthe last row of the text area\\033[0m\\033[3;3Hdrawn'\n"
               "exec sleep 60\n";
        return "'exec:sh " + dir + "/remote.sh'";
    }

    bool first_window = true;
    pid_t socat_pid = -1;
};

// Every byte the line delivers is in the log, byte for byte: 1 MB of all
// byte values from a remote `cat` (its terminal set raw, so that the line
// carries the file unchanged).
TEST_F(TmuxDailyUse, LogHoldsEveryByteTheLineDelivered) {
    std::string data(1 << 20, '\0');
    std::mt19937 rng(17);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i < 256 ? i : rng());
    std::ofstream(dir + "/all-bytes", std::ios::binary) << data;
    start("--com1 'exec:stty raw -echo; exec cat " + dir + "/all-bytes' --log " + dir + "/line.log");
    ASSERT_TRUE(poll_until([&] { return exists(dir + "/line.log") && fs::file_size(dir + "/line.log") >= data.size(); },
                           30000))
        << (exists(dir + "/line.log") ? fs::file_size(dir + "/line.log") : 0) << " bytes logged";
    ASSERT_TRUE(wait_for_title("command ended with status 0")) << title();
    send_keys("F10");
    expect_ended("0");
    EXPECT_TRUE(slurp(dir + "/line.log") == data) << "the log differs from the file";
}

// A file-size limit is a write error like a full disk: the session goes on,
// and at the end one line names the file, with status 1.
TEST_F(TmuxDailyUse, FileSizeLimitEndsTheFileNotTheSession) {
    std::ofstream(dir + "/remote.sh") << "head -c 12000 /dev/zero | tr '\\0' a; printf 'sent'; exec sleep 60\n";
    struct Case {
        const char* option;
        const char* file;
    } cases[] = {{"--log", "line.log"}, {"--record", "screen.cast"}};
    for (const Case& c : cases) {
        std::string name = std::string(c.option + 2);
        fs::remove(dir + "/done");
        // 8 blocks of 512 bytes: the remote sends three times that.
        std::ofstream(dir + "/" + name + ".sh")
            << "cd " << dir << "\n" << BIN_DIR "/sersetup 9600 1\n"
            << "ulimit -f 8\n"
            << BIN_DIR "/serterm --com1 'exec:sh remote.sh' " << c.option << " " << c.file << " 2> err\n"
            << "echo $? > status\ntouch done\nsleep 60\n";
        window("sh " + dir + "/" + name + ".sh", name);
        ASSERT_TRUE(wait_for_text("sent", name)) << c.option << ": " << pane(name) << slurp(dir + "/err");
        send_keys("F10", name);
        ASSERT_TRUE(wait_for_file("done")) << c.option << ": " << pane(name);
        EXPECT_EQ(slurp(dir + "/status"), "1\n") << c.option;
        EXPECT_EQ(slurp(dir + "/err"), "serterm: " + std::string(c.option) + " " + c.file + ": File too large\n")
            << c.option;
    }
}

// condrv draws the log again: the text area serterm showed, row for row.
// --log-append adds a second session to the same log.
TEST_F(TmuxDailyUse, CondrvDrawsTheLoggedTextAreaAsSertermShowedIt) {
    start("--com1 " + drawing_remote() + " --log " + dir + "/line.log --log-append");
    ASSERT_TRUE(wait_for_text("drawn")) << pane();
    poll(nullptr, 0, 200);
    std::vector<std::string> shown = lines_of(pane());
    send_keys("F10");
    expect_ended("0");
    std::vector<std::string> drawn =
        lines_of(output_of(BIN_DIR "/condrv --rows 24 --raw --format text " + dir + "/line.log"));
    ASSERT_GE(shown.size(), 24u);
    ASSERT_EQ(drawn.size(), 24u);
    auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
    for (size_t r = 0; r < 24; ++r) EXPECT_EQ(trimmed(drawn[r]), trimmed(shown[r])) << "row " << r;
    EXPECT_EQ(shown[24].rfind("[F10] to exit.", 0), 0u) << "the status line is serterm's, not the line's";

    size_t once = fs::file_size(dir + "/line.log");
    fs::remove(dir + "/done");
    start("--com1 'exec:printf again' --log " + dir + "/line.log --log-append", "second");
    ASSERT_TRUE(wait_for_text("again", "second")) << pane("second");
    send_keys("F10", "second");
    expect_ended("0", "second");
    EXPECT_EQ(fs::file_size(dir + "/line.log"), once + 5);
}

// The recording plays back, in a fresh pane of the same size, to the screen
// serterm showed, colours and all.
TEST_F(TmuxDailyUse, RecordingPlaysBackToTheSameScreen) {
    if (!have("asciinema")) GTEST_SKIP() << "asciinema is not installed (scripts/setup.sh installs it)";
    start("--com1 " + drawing_remote() + " --record " + dir + "/session.cast");
    ASSERT_TRUE(wait_for_text("drawn")) << pane();
    poll(nullptr, 0, 200);
    std::string shown = pane("serterm", "-e");
    send_keys("F10");
    expect_ended("0");
    window("asciinema cat " + dir + "/session.cast; echo $? > " + dir + "/cat.status; exec sleep 60", "replay");
    ASSERT_TRUE(poll_until([&] { return !slurp(dir + "/cat.status").empty(); }, 10000)) << pane("replay");
    EXPECT_EQ(slurp(dir + "/cat.status"), "0\n") << "asciinema cat took the file";
    EXPECT_EQ(pane("replay", "-e"), shown);
}

// A pty line's far end is found through the link; the title names it; the
// link goes with the program, by F10 and by a signal alike.
TEST_F(TmuxDailyUse, PtyLinkLeadsToTheLineAndTheTitleNamesIt) {
    std::string link = dir + "/my-line";
    start("--com1 pty --pty-link " + link);
    ASSERT_TRUE(poll_until([&] { return fs::is_symlink(fs::symlink_status(link)); }, 10000));
    std::string far = fs::read_symlink(link).string();
    EXPECT_EQ(far.rfind("/dev/pts/", 0), 0u) << far;
    ASSERT_TRUE(wait_for_title("COM1 pty " + far)) << title();
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << strerror(errno);
    std::string hello = "hello through the link\r\n";
    ASSERT_EQ(write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    ASSERT_TRUE(wait_for_text("hello through the link")) << pane();
    send_keys("x");
    char got = 0;
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ASSERT_EQ(read(fd, &got, 1), 1);
    EXPECT_EQ(got, 'x');
    close(fd);
    send_keys("F10");
    expect_ended("0");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link))) << "the link is removed at the end";

    // Ended by a signal: the link goes too.
    fs::remove(dir + "/done");
    start("--com1 pty --pty-link " + link, "second");
    ASSERT_TRUE(poll_until([&] { return fs::is_symlink(fs::symlink_status(link)); }, 10000));
    ASSERT_TRUE(wait_for_text("[F10] to exit.", "second")) << pane("second");
    run("pkill -TERM -P $(cat " + dir + "/serterm.pid) -x serterm");
    expect_ended(std::to_string(128 + SIGTERM), "second");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link))) << "the link is removed by the signal's handler";
}

// --reconnect: socat makes a pseudo-terminal pair with a fixed link; serterm
// takes the link as its device. socat is killed (the device goes away) and
// started again at the same link: the session goes on, the title says what
// happens, and bytes sent afterwards are shown.
TEST_F(TmuxDailyUse, ReconnectResumesWhenTheDeviceComesBack) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed (scripts/setup.sh installs it)";
    std::string device = dir + "/ttyV0", fifo = dir + "/to-device";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int to_device = open(fifo.c_str(), O_RDWR);  // held open: socat never sees the end of it
    ASSERT_GE(to_device, 0);
    auto start_socat = [&] {
        socat_pid = fork();
        if (socat_pid == 0) {
            int in = open(fifo.c_str(), O_RDONLY), out = open("/dev/null", O_WRONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execlp("socat", "socat", ("pty,link=" + device + ",raw,echo=0").c_str(), "STDIO", nullptr);
            _exit(127);
        }
        return poll_until([&] { return fs::is_symlink(fs::symlink_status(device)); }, 5000);
    };
    auto send = [&](const std::string& s) {
        ASSERT_EQ(write(to_device, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    };
    ASSERT_TRUE(start_socat());
    start("--com1 " + device + " --reconnect");
    ASSERT_TRUE(wait_for_title("COM1 " + device + " 9600 8N1")) << title();
    send("before the device went away\r\n");
    ASSERT_TRUE(wait_for_text("before the device went away")) << pane();

    kill(socat_pid, SIGTERM);
    waitpid(socat_pid, nullptr, 0);
    socat_pid = -1;
    ASSERT_TRUE(wait_for_title("waiting for " + device)) << title();
    poll(nullptr, 0, 500);
    EXPECT_FALSE(exists(dir + "/done")) << "serterm keeps running while the device is away";

    ASSERT_TRUE(start_socat());
    ASSERT_TRUE(poll_until([&] { return title() == "COM1 " + device + " 9600 8N1"; }, 10000)) << title();
    send("after it came back\r\n");
    ASSERT_TRUE(wait_for_text("after it came back")) << pane();
    EXPECT_NE(pane().find("before the device went away"), std::string::npos) << "the screen stayed";
    send_keys("F10");
    expect_ended("0");
    close(to_device);
}

}  // namespace
